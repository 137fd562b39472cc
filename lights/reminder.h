// The reminder while the lights are on: a dot painted into the game or a tone.
#pragma once

#include <cstdint>

#include "common/status_window.h"
#include "game/game_link.h"
#include "platform/platform.h"
#include "settings/settings.h"

// The dot's box in the game window's client coordinates. Placed at each
// switch-on and again on every poll while it shows, so that it follows the
// game's window (resized, minimised and restored) and view.
struct ReminderDot {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

constexpr ColorRef ReminderOutlineColour = 0x007F3F00;  // dark blue
constexpr ColorRef ReminderFillColour = 0x00FF7F00;     // azure

// The reminder's timer, on the status window: the switch starts it with the
// lights and stops it with them; the window stops it at every end too.
constexpr TimerId ReminderTimer = 3;
// How often the reminder runs while the lights are on, by reminder mode.
constexpr std::uint32_t VisualReminderIntervalMs = 10;
constexpr std::uint32_t AudibleReminderIntervalMs = 5000;
// The reminder timer's interval for the settings' kind of reminder; 0 under
// None, where no timer runs at all.
std::uint32_t reminderInterval(const Settings& settings);

// The dot for a client area of width x height: the compact layout when the
// game shows its compact view, the standard one otherwise. Not clamped.
ReminderDot computeReminderDot(std::int32_t width, std::int32_t height, bool compact);
// Whether the reminder is the dot, painted while the lights are on.
bool remindsWithDot(const Settings& settings);
// Places the dot by the game window's client area and view. A window that
// gives no client area, or an empty one, leaves the dot where it was.
void placeReminderDot(const GameLink& link, ReminderDot& dot);
// One tick of the reminder timer, while the lights are on: the dot into the
// game window (none when no window is known) or the tone, by the kind of
// reminder; each kind has its case.
void reminderTick(const ReminderDot& dot, Hwnd gameWindow, const Settings& settings, const StatusWindow& status);
