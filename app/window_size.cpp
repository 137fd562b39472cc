#include "app/window_size.h"

#include <algorithm>
#include <cstdint>

#include "resource_ids.h"

// The saved size is the one the window has always had at 96 DPI, where its
// client area holds the indicator's icon. Where the program sees a higher
// DPI (Windows XP, XP-style scaling, Wine; later Windows scale the whole
// window of a program without a DPI manifest) the system draws the icon, the
// dialog units and the caption larger but keeps the saved rectangle, which
// then cuts the icon: the window grows to hold the indicator controls whole
// and the icon with them, keeping its top-left corner, and never shrinks.
// A window with room for the icon keeps its size: under Wine, at 96 DPI, the
// dialog font makes the centred controls a few pixels wider than that room,
// all of it empty background.
WindowPlacement placementHoldingIndicator(Hwnd window, const WindowPlacement& saved) {
    Platform& os = platform();
    WindowPlacement shown = saved;
    // The frame and caption around the client area, as the system made them
    // for the template at this DPI, before the window takes its placement.
    Rect outer{}, client{};
    Rect indicator{0, 0, INDICATOR_SIZE_DLU, INDICATOR_SIZE_DLU};
    if (!os.GetWindowRect(window, outer) || !os.GetClientRect(window, client) || !os.MapDialogRect(window, indicator))
        return shown;
    std::int32_t frameWidth = (outer.right - outer.left) - client.right;
    std::int32_t frameHeight = (outer.bottom - outer.top) - client.bottom;
    std::int32_t iconWidth = os.GetSystemMetrics(SmCxIcon), iconHeight = os.GetSystemMetrics(SmCyIcon);
    std::int32_t neededWidth = std::max(indicator.right, iconWidth) + frameWidth;
    std::int32_t neededHeight = std::max(indicator.bottom, iconHeight) + frameHeight;
    // Measured by its far edges: the options file may hold a rectangle wider than 32 bits can say.
    Rect& normal = shown.rcNormalPosition;
    if (normal.left > INT32_MAX - neededWidth || normal.top > INT32_MAX - neededHeight) return shown;
    if (normal.right >= normal.left + frameWidth + iconWidth && normal.bottom >= normal.top + frameHeight + iconHeight)
        return shown;
    normal.right = std::max(normal.right, normal.left + neededWidth);
    normal.bottom = std::max(normal.bottom, normal.top + neededHeight);
    return shown;
}

// The growth belongs to this run's DPI: the options file keeps the size it
// gave, so the window is as small as ever back at 96 DPI, and a run at a
// higher DPI grows it from there again rather than from a size grown before.
void takeBackGrowth(WindowPlacement& placement, const StatusWindowSize& size) {
    const Rect& saved = size.saved;
    const Rect& shown = size.shown;
    // A few pixels each way, or none (and nothing changes).
    std::int32_t grewWidth = shown.right - saved.right, grewHeight = shown.bottom - saved.bottom;
    Rect& normal = placement.rcNormalPosition;
    // Sized by something else since: kept as it is.
    if (std::int64_t{normal.right} - normal.left != std::int64_t{shown.right} - shown.left ||
        std::int64_t{normal.bottom} - normal.top != std::int64_t{shown.bottom} - shown.top)
        return;
    normal.right -= grewWidth;
    normal.bottom -= grewHeight;
}
