// The fake GDI: device contexts, pens, brushes and the ellipses drawn.
#include "tests/fake_platform.h"

#include "tests/fake_internal.h"

using fake::hex;
using fake::idOf;
using fake::messageName;

// ---- GDI.

bool FakePlatform::GetClientRect(Hwnd handle, Rect& rect) {
    record("GetClientRect(" + describe(handle) + ")");
    Window* w = find(handle);
    if (w == nullptr) return false;
    rect = clientArea(handle);
    return true;
}

// Each DC takes its id from the same nextId counter as pens and brushes, so DC and GDI object ids
// never collide, and a new DC starts with stockPen and stockBrush selected.
Hdc FakePlatform::GetDC(Hwnd handle) {
    bool fails = recordFallible("GetDC(" + describe(handle) + ")");
    // A scripted failure, the getDcFails switch or an unknown window all return null before an id
    // is used up.
    if (fails || getDcFails || find(handle) == nullptr) return nullptr;
    std::uintptr_t id = nextId++;
    openDcs.insert(id);
    dcs[id] = {stockPen, stockBrush};
    return reinterpret_cast<Hdc>(id);
}

int FakePlatform::ReleaseDC(Hwnd handle, Hdc dc) {
    record("ReleaseDC(" + describe(handle) + ")");
    // Only the first release of an open DC returns 1 and a second release returns 0. The dcs entry
    // is kept, so later drawing on a released DC is refused only by the openDcs check in Ellipse.
    return openDcs.erase(idOf(dc)) ? 1 : 0;
}

Hgdiobj FakePlatform::CreatePen(int style, int width, ColorRef color) {
    // Style and width appear only in the log; the stored object keeps just its kind and colour.
    record("CreatePen(" + std::to_string(style) + ", " + std::to_string(width) + ", " + hex(color) + ")");
    std::uintptr_t id = nextId++;
    gdiObjects[id] = {true, color};
    liveGdiObjects.insert(id);
    return reinterpret_cast<Hgdiobj>(id);
}

Hgdiobj FakePlatform::CreateSolidBrush(ColorRef color) {
    record("CreateSolidBrush(" + hex(color) + ")");
    std::uintptr_t id = nextId++;
    gdiObjects[id] = {false, color};
    liveGdiObjects.insert(id);
    return reinterpret_cast<Hgdiobj>(id);
}

Hgdiobj FakePlatform::SelectObject(Hdc dc, Hgdiobj object) {
    auto info = gdiObjects.find(idOf(object));
    // The object is looked up before recording so the log can name it as pen, brush or "?" for an
    // id this fake never created.
    bool fails = recordFallible(std::string("SelectObject(") +
                                (info == gdiObjects.end() ? "?" : info->second.isPen ? "pen" : "brush") + ")");
    auto state = dcs.find(idOf(dc));
    if (fails || state == dcs.end() || info == gdiObjects.end()) return nullptr;
    // Pens and brushes have separate slots, so selecting a brush leaves the selected pen alone and
    // returns the brush that was selected before.
    std::uintptr_t& slot = info->second.isPen ? state->second.pen : state->second.brush;
    std::uintptr_t previous = slot;
    slot = idOf(object);
    return reinterpret_cast<Hgdiobj>(previous);
}

bool FakePlatform::Ellipse(Hdc dc, int left, int top, int right, int bottom) {
    record("Ellipse(" + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(right) + ", " +
           std::to_string(bottom) + ")");
    auto state = dcs.find(idOf(dc));
    // The DC must still have a dcs entry and still be open.
    if (state == dcs.end() || !openDcs.count(idOf(dc))) return false;
    // Colours are copied from whatever is selected at the moment of drawing, so later selections
    // do not change ellipses already recorded.
    ellipses.push_back({Rect{left, top, right, bottom}, gdiObjects[state->second.pen].color,
                        gdiObjects[state->second.brush].color});
    return true;
}

bool FakePlatform::DeleteObject(Hgdiobj object) {
    record("DeleteObject()");
    // Only the live set is changed; the gdiObjects entry stays, so colours stay readable, and only
    // the first delete of a created object returns true.
    return liveGdiObjects.erase(idOf(object)) > 0;
}
