// The settings record: everything Beamlatch remembers between runs, held
// byte for byte as the options file stores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/platform.h"

// The kinds of reminder while the lights are on. Each place that serves them
// names every kind: reminderInterval and reminderTick (lights/) switch over
// them with no default, which does not build without a case for each
// (-Werror=switch); the dialog has a radio button for each.
enum class ReminderMode : std::int8_t {
    Visual = 0,   // a dot painted into the game window every 10 ms
    Audible = 1,  // a tone every 5000 ms
    None = 2,
};
// Every kind, once; the options file's byte holds one of them. A kind added to
// the enum goes here too: settings.cpp does not build until it does.
constexpr ReminderMode ReminderModes[] = {ReminderMode::Visual, ReminderMode::Audible, ReminderMode::None};
constexpr std::size_t ReminderModeCount = std::size(ReminderModes);
// The kind of a fresh options file, and of one whose byte names no kind.
constexpr ReminderMode DefaultReminderMode = ReminderMode::Visual;

// 56 bytes, little-endian, no gaps: the options file is this record.
struct Settings {
    std::uint32_t hotkeyKeyData;     // lParam of the hotkey's WM_KEYUP
    std::uint32_t hotkeyVirtualKey;  // wParam of the same WM_KEYUP
    WindowPlacement placement;       // the status window's placement
    std::int8_t reminderMode;        // a ReminderMode value
    std::uint8_t reserved[3];        // never assigned; kept as the file has them
};
static_assert(sizeof(Settings) == 56, "the options file holds 56 bytes");
static_assert(offsetof(Settings, hotkeyKeyData) == 0, "layout of the options file");
static_assert(offsetof(Settings, hotkeyVirtualKey) == 4, "layout of the options file");
static_assert(offsetof(Settings, placement) == 8, "layout of the options file");
static_assert(offsetof(Settings, reminderMode) == 52, "layout of the options file");
static_assert(offsetof(Settings, reserved) == 53, "layout of the options file");

constexpr const char* OptionsFileName = "Beamlatch.opt";

// What the settings module knows of the options file beyond the record.
struct OptionsFileState {
    // The file exists but could not be read at start (another program holds
    // it, no access, a failing disk): the defaults then in use must not
    // replace it, unless the user confirms settings in the dialog.
    bool unread = false;
};

void loadSettings(Settings& record, OptionsFileState& file);
// Writes the record whole, unless the options file was left unread.
void saveSettings(const Settings& record, const OptionsFileState& file);

// The record's kind of reminder; a byte that names none (never after a load)
// gives the default kind.
ReminderMode reminderModeOf(const Settings& record);
