#include "lights/reminder.h"

#include "game/game_memory_map.h"
#include "platform/gdi_selection.h"

namespace {

// Product first, then a division that truncates toward zero, in 32-bit signed
// arithmetic; the product wraps as a 32-bit one would rather than overflow.
std::int32_t scaled(std::int32_t size, std::int32_t numerator, std::int32_t denominator) {
    auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(size) * static_cast<std::uint32_t>(numerator));
    return product / denominator;
}

}  // namespace

std::uint32_t reminderInterval(const Settings& settings) {
    switch (static_cast<ReminderMode>(settings.reminderMode)) {
    case ReminderMode::Visual: return VisualReminderIntervalMs;
    case ReminderMode::Audible: return AudibleReminderIntervalMs;
    default: return 0;
    }
}

ReminderDot computeReminderDot(std::int32_t width, std::int32_t height, bool compact) {
    if (compact) return {scaled(width, 49, 100), scaled(height, 73, 100), 10, 10};
    return {scaled(width, 192, 1152), scaled(height, 820, 928), 20, 20};
}

bool isViewMode3(const GameLink& link) {
    std::uint8_t mode = 0;
    return readGameMemory(link, ViewModeAddress, &mode, 1) && mode == CompactViewMode;
}

bool remindsWithDot(const Settings& settings) {
    return settings.reminderMode == static_cast<std::int8_t>(ReminderMode::Visual);
}

// A window that gives no client rectangle has just gone away (the next poll
// ends Beamlatch), and a minimised one has an empty client area: either way
// the dot keeps its place rather than jump to the corner computed from
// nothing, where it would be painted after a restore until the next poll.
void placeReminderDot(const GameLink& link, ReminderDot& dot) {
    Rect client{};
    if (!platform().GetClientRect(link.window, client)) return;
    if (client.right <= client.left || client.bottom <= client.top) return;
    bool compact = isViewMode3(link);
    dot = computeReminderDot(client.right - client.left, client.bottom - client.top, compact);
}

// Each tick stands alone: its own device context, pen and brush, all given
// back before it returns.
void reminderTick(const ReminderDot& dot, Hwnd gameWindow, const Settings& settings, const StatusWindow& status) {
    if (!remindsWithDot(settings)) {
        playResourceSound(status, IDW_REMINDER);
        return;
    }
    if (gameWindow == nullptr) return;
    Platform& os = platform();
    Hdc dc = os.GetDC(gameWindow);
    if (dc == nullptr) return;
    {
        GdiSelection pen(dc, os.CreatePen(PsSolid, 0, ReminderOutlineColour));
        GdiSelection brush(dc, os.CreateSolidBrush(ReminderFillColour));
        os.Ellipse(dc, dot.x, dot.y, dot.x + dot.width, dot.y + dot.height);
    }
    os.ReleaseDC(gameWindow, dc);
}
