#include "settings/settings.h"

#include <cstring>

#include "settings/hotkey.h"

// The record is copied to and from the file as it lies in memory; every
// target Beamlatch builds for is little-endian, as the file is.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the options file is little-endian; this target is not"
#endif

namespace {

// A kind added to ReminderMode stops the build here until ReminderModes lists
// it: this switch has no default (-Werror=switch), and the assertion below
// wants every kind it names in the list, once, and nothing else.
constexpr bool namesAKind(ReminderMode mode) {
    switch (mode) {
    case ReminderMode::Visual:
    case ReminderMode::Audible:
    case ReminderMode::None:
        return true;
    }
    return false;
}
static_assert(
    [] {
        for (int value = -128; value < 128; ++value) {
            auto mode = static_cast<ReminderMode>(value);
            std::size_t listed = 0;
            for (ReminderMode kind : ReminderModes) listed += kind == mode ? 1 : 0;
            if (listed != (namesAKind(mode) ? 1u : 0u)) return false;
        }
        return true;
    }(),
    "ReminderModes lists every kind of reminder, once");

bool isReminderMode(std::int8_t value) {
    for (ReminderMode kind : ReminderModes)
        if (value == static_cast<std::int8_t>(kind)) return true;
    return false;
}

constexpr std::uint32_t RecordSize = sizeof(Settings);
// In the options file's folder, so that the replace is a rename on one volume.
constexpr const char* OptionsTempFileName = "Beamlatch.opt.tmp";
// Where the old file waits while a replace by moves puts the new one in.
constexpr const char* OptionsAsideFileName = "Beamlatch.opt.old";
// Key-up data of Backspace: repeat count 1, scan code 0x0E, previous-state and transition bits.
constexpr std::uint32_t DefaultHotkeyKeyData = 0xC00E0001u;

// Owned by no window: a modal box disables its owner, and the desktop as
// owner would take every window with it.
void showError(const char* text) { platform().MessageBoxA(nullptr, text, "Error", MbOk); }

constexpr WindowPlacement DefaultPlacement{sizeof(WindowPlacement), 0, SwShowNormal, {65535, 65535}, {65535, 65535},
                                           {3, 3, 41, 60}};

void applyDefaultHotkey(Settings& record) {
    record.hotkeyKeyData = DefaultHotkeyKeyData;
    record.hotkeyVirtualKey = VkBack;
}

// Every field but `reserved`, which only a file read ever brings in.
void applyDefaults(Settings& record) {
    applyDefaultHotkey(record);
    record.placement = DefaultPlacement;
    record.reminderMode = static_cast<std::int8_t>(DefaultReminderMode);
}

// A window with no size, one larger than all screens together (its close
// button out of reach, on top of the game), or a hidden one cannot be reached
// to be moved or closed, and would be saved back as it is. A window off every
// screen is left to the system, which moves it on when it places it.
bool placementCanShowWindow(const WindowPlacement& placement) {
    if (placement.showCmd != SwShowNormal && placement.showCmd != SwShowMinimized &&
        placement.showCmd != SwShowMaximized)
        return false;
    const Rect& normal = placement.rcNormalPosition;
    std::int64_t width = std::int64_t{normal.right} - normal.left;
    std::int64_t height = std::int64_t{normal.bottom} - normal.top;
    if (width <= 0 || height <= 0) return false;
    Platform& os = platform();
    int screenWidth = os.GetSystemMetrics(SmCxVirtualScreen);
    int screenHeight = os.GetSystemMetrics(SmCyVirtualScreen);
    // A system that cannot tell its screen size gives no reason to doubt the file.
    if (screenWidth <= 0 || screenHeight <= 0) return true;
    return width <= screenWidth && height <= screenHeight;
}

// Windows 95, 98 and Me have no MoveFileExA, and their MoveFileA does not
// replace a file: the old file steps aside until the new one is in, and comes
// back if the new one cannot go in. Whatever fails, a readable file with the
// old settings is left, in its place or aside, where the load finds it; once
// the new one is in, the caller deletes the old one.
bool replaceByMoves(bool oldFileThere) {
    Platform& os = platform();
    if (oldFileThere) {
        // One left aside by a replace cut short is older than the options file beside it.
        os.DeleteFileA(OptionsAsideFileName);
        if (!os.MoveFileA(OptionsFileName, OptionsAsideFileName)) return false;
    }
    if (!os.MoveFileA(OptionsTempFileName, OptionsFileName)) {
        if (oldFileThere) os.MoveFileA(OptionsAsideFileName, OptionsFileName);
        return false;
    }
    return true;
}

// The temporary file in place of the options file, in one step where the system can.
bool replaceOptionsFile(bool oldFileThere) {
    Platform& os = platform();
    if (os.MoveFileExA(OptionsTempFileName, OptionsFileName, MovefileReplaceExisting | MovefileWriteThrough))
        return true;
    return os.GetLastError() == ErrorCallNotImplemented && replaceByMoves(oldFileThere);
}

// The options file, or where it is missing the old one a replace cut short left aside.
Handle openOptionsFile() {
    Platform& os = platform();
    Handle file = os.CreateFileA(OptionsFileName, GenericRead, FileShareRead, OpenExisting, 0);
    if (file != invalidHandleValue() || os.GetLastError() != ErrorFileNotFound) return file;
    return os.CreateFileA(OptionsAsideFileName, GenericRead, FileShareRead, OpenExisting, 0);
}

}  // namespace

void loadSettings(Settings& record, OptionsFileState& state) {
    Platform& os = platform();
    Handle file = openOptionsFile();
    if (file == invalidHandleValue()) {
        std::uint32_t error = os.GetLastError();
        // A missing file is a first run; any other refusal leaves a file of the user's unseen.
        state.unread = error != ErrorFileNotFound && error != ErrorPathNotFound;
        applyDefaults(record);
        return;
    }
    // Read aside, so that a short read cannot leave part of the file in the record.
    unsigned char image[RecordSize];
    std::uint32_t bytesRead = 0;
    // A short file read whole is a damaged one, replaced at the end; a read
    // that failed says nothing of what the file holds, whatever it moved.
    bool read = os.ReadFile(file, image, RecordSize, &bytesRead);
    state.unread = !read;
    if (read && bytesRead == RecordSize) {
        std::memcpy(&record, image, RecordSize);
    } else {
        showError("Incorrect number of bytes read. Defaults used.");
        applyDefaults(record);
    }
    os.CloseHandle(file);
    if (!isReminderMode(record.reminderMode)) record.reminderMode = static_cast<std::int8_t>(DefaultReminderMode);
    // A hotkey no key or button has (the code 0, a value past the keys that
    // names no button, a button without its key data) would switch nothing.
    if (!hotkeyUsable(record)) applyDefaultHotkey(record);
    // A file from another machine or monitor layout must not trap the window.
    if (!placementCanShowWindow(record.placement)) record.placement = DefaultPlacement;
}

// Written beside the options file and swapped in whole, so that a short write,
// a full disk or a crash part-way leaves the previous file as it was.
void saveSettings(const Settings& record, const OptionsFileState& state) {
    if (state.unread) return;
    Platform& os = platform();
    // A read-only options file is the user's wish to keep it; not every system's
    // replace honours that, so it is asked here.
    std::uint32_t attributes = os.GetFileAttributesA(OptionsFileName);
    if (attributes != InvalidFileAttributes && (attributes & FileAttributeReadonly)) {
        showError("Unable to save settings.");
        return;
    }
    Handle file = os.CreateFileA(OptionsTempFileName, GenericWrite, 0, CreateAlways, 0);
    if (file == invalidHandleValue()) {
        showError("Unable to save settings.");
        return;
    }
    std::uint32_t bytesWritten = 0;
    os.WriteFile(file, &record, RecordSize, &bytesWritten);
    if (bytesWritten != RecordSize) {
        os.CloseHandle(file);
        os.DeleteFileA(OptionsTempFileName);
        showError("Incorrect number of bytes written.");
        return;
    }
    // Only bytes known to be on the disk may replace the old file.
    bool flushed = os.FlushFileBuffers(file);
    os.CloseHandle(file);
    if (flushed && replaceOptionsFile(attributes != InvalidFileAttributes)) {
        // One left aside (by a replace cut short here, or on another system the
        // folder came from) is older than the file now in place, and the load
        // would read it if the player deleted that file to go back to the defaults.
        os.DeleteFileA(OptionsAsideFileName);
        return;
    }
    os.DeleteFileA(OptionsTempFileName);
    showError("Unable to save settings.");
}

ReminderMode reminderModeOf(const Settings& record) {
    return isReminderMode(record.reminderMode) ? static_cast<ReminderMode>(record.reminderMode) : DefaultReminderMode;
}
