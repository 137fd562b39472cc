// A pen or brush selected into a device context for the length of a scope:
// on leaving it, the object it replaced goes back in, and it is deleted. Two
// in one scope leave in the reverse order, so each is deleted only once it is
// no longer selected.
#pragma once

#include "platform/platform.h"

struct GdiSelection {
    // `selected` may be none (its creation failed): it is still offered to the
    // device context, which gives nothing back, and nothing is put back.
    GdiSelection(Hdc into, Hgdiobj selected)
        : dc(into), object(selected), earlier(platform().SelectObject(into, selected)) {}
    ~GdiSelection() {
        Platform& os = platform();
        // A select that failed gave back nothing to put back and left ours
        // unselected: ours is deleted by its own handle either way.
        if (earlier != nullptr) os.SelectObject(dc, earlier);
        if (object != nullptr) os.DeleteObject(object);
    }
    GdiSelection(const GdiSelection&) = delete;
    GdiSelection& operator=(const GdiSelection&) = delete;

    Hdc dc;
    Hgdiobj object;
    Hgdiobj earlier;
};
