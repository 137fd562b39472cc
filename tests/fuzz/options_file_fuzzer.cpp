// libFuzzer target: loadSettings over any options file and any way its open
// or read can go wrong, then saveSettings and a second load.
//
// Input: three bytes that say how the file system behaves, then the file.
//   byte 0, bits 0-1  0 the file is there, 1 no file, 2 its open is refused,
//                     3 another process holds it open without sharing
//           bit 2     ReadFile reports a device error (after moving what it moved)
//           bit 3     a short read: ReadFile moves at most byte 1 bytes
//           bits 4-5  the virtual screen: 0 1920 x 1080, 1 a size the system
//                     cannot tell (0 x 0), 2 640 x 480, 3 65535 x 65535
//   byte 1            that limit
//   byte 2            what every byte of the record held before the load
//   the rest          the options file's content, any length
// Missing header bytes count as zero.
//
// After every input, or the fuzzer stops with the input that broke it:
//   - the loaded record holds a reminderMode that names a kind of reminder
//     (ReminderModes) and is exactly the expected one: the file's first 56
//     bytes (a mode that names no kind made the default's, a hotkey that is
//     neither a key's code, 1 to 255, nor a button's value with the key data
//     that says "button" made the default hotkey) when ReadFile moved 56
//     bytes, else the defaults with `reserved` as it was; a placement that
//     cannot show the window on that screen made the default;
//   - the read message came exactly when the file opened and fewer than 56
//     bytes arrived; no file handle is left open; loading changed no file;
//   - the next save writes a 56-byte file holding the record, with no message,
//     and loading that file gives the same 56 bytes again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/hotkey.h"
#include "settings/settings.h"
#include "tests/default_options.h"
#include "tests/fake_internal.h"
#include "tests/fake_platform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t RecordSize = sizeof(Settings);

constexpr std::size_t HotkeyOffset = 0;  // key data, then virtual key
constexpr std::size_t HotkeySize = 8;
constexpr std::size_t VirtualKeyOffset = 4;
constexpr std::size_t PlacementOffset = 8;
constexpr std::size_t PlacementSize = 44;
constexpr std::size_t ModeOffset = 52;

enum class FileState { There, Missing, OpenRefused, HeldByOther };

struct Case {
    FileState state;
    bool readFails;
    bool shortRead;
    std::uint8_t readLimit;
    std::uint8_t before;  // fill of the record before the load
    int screenWidth;
    int screenHeight;
    Bytes content;
};

Case decode(const std::uint8_t* data, std::size_t size) {
    auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    Case c;
    c.state = static_cast<FileState>(at(0) & 3);
    c.readFails = (at(0) & 4) != 0;
    c.shortRead = (at(0) & 8) != 0;
    c.readLimit = at(1);
    static constexpr int screens[4][2] = {{1920, 1080}, {0, 0}, {640, 480}, {65535, 65535}};
    c.screenWidth = screens[(at(0) >> 4) & 3][0];
    c.screenHeight = screens[(at(0) >> 4) & 3][1];
    c.before = at(2);
    if (size > 3) c.content.assign(data + 3, data + size);
    return c;
}

Bytes bytesOf(const Settings& record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return Bytes(p, p + RecordSize);
}

std::string hexOf(const Bytes& bytes) {
    std::string text;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        text += b;
    }
    return text;
}

bool namesAKindOfReminder(std::int8_t mode) {
    for (ReminderMode kind : ReminderModes)
        if (mode == static_cast<std::int8_t>(kind)) return true;
    return false;
}

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "options-file property broken: %s\n", what.c_str());
    std::abort();
}

void expectBytes(const Bytes& got, const Bytes& want, const char* what) {
    if (got != want) broken(std::string(what) + "\n  want " + hexOf(want) + "\n  got  " + hexOf(got));
}

// Whether a hotkey is a key's code, or one of the values buttonHotkeyCode
// gives a joystick and a button with the key data that says "button": the
// load's rule, written out from the encoding rather than from its check.
bool usableHotkey(std::uint32_t keyData, std::uint32_t virtualKey) {
    if (virtualKey >= 1 && virtualKey <= 255) return true;
    if (keyData != ButtonHotkeyKeyData) return false;
    for (std::uint32_t id = 0; id < ControllerIdCount; ++id)
        for (std::uint32_t button = 1; button <= ControllerButtonCount; ++button)
            if (buttonHotkeyCode(id, button) == virtualKey) return true;
    return false;
}

// What the rules give: the file's 56 bytes when ReadFile succeeded and moved
// all of them, else the defaults; `reserved` comes only from a full read. A
// hotkey no key or button has becomes the default hotkey, key data and all.
// The file's placement stays only when it shows the window: shown normal,
// minimised or maximised, with a normal rectangle of positive size that is no
// larger than the screen (when the system can tell its size).
Bytes expectedAfterLoad(const Case& c, bool taken) {
    Bytes record(RecordSize, c.before);
    if (taken) {
        std::memcpy(record.data(), c.content.data(), RecordSize);
        if (!namesAKindOfReminder(static_cast<std::int8_t>(record[ModeOffset])))
            record[ModeOffset] = DefaultOptionsBytes[ModeOffset];
        std::uint32_t keyData, virtualKey;
        std::memcpy(&keyData, record.data() + HotkeyOffset, sizeof keyData);
        std::memcpy(&virtualKey, record.data() + VirtualKeyOffset, sizeof virtualKey);
        if (!usableHotkey(keyData, virtualKey)) std::memcpy(record.data() + HotkeyOffset, DefaultOptionsBytes + HotkeyOffset, HotkeySize);
        auto field = [&](std::size_t offset) {
            std::int32_t value;
            std::memcpy(&value, record.data() + PlacementOffset + offset, sizeof value);
            return std::int64_t{value};
        };
        std::int64_t showCmd = field(8), width = field(36) - field(28), height = field(40) - field(32);
        bool shown = showCmd >= 1 && showCmd <= 3 && width > 0 && height > 0 &&
                     (c.screenWidth == 0 || (width <= c.screenWidth && height <= c.screenHeight));
        if (!shown) std::memcpy(record.data() + PlacementOffset, DefaultOptionsBytes + PlacementOffset, PlacementSize);
    } else {
        std::memcpy(record.data(), DefaultOptionsBytes, ModeOffset + 1);  // all but `reserved`
    }
    return record;
}

void expectNoOpenFile(const FakePlatform& fake, const char* when) {
    if (fake.openHandleCount(FakePlatform::HandleKind::File) != 0)
        broken(std::string("a file handle is left open ") + when);
}

void fuzzOne(const Case& c) {
    FakePlatform fake;
    installPlatform(&fake);
    if (c.state != FileState::Missing) fake.files[OptionsFileName].bytes = c.content;
    if (c.state == FileState::OpenRefused) fake.createFails.insert(OptionsFileName);
    if (c.state == FileState::HeldByOther) fake.files[OptionsFileName].lockedByOther = true;
    fake.readFails = c.readFails;
    fake.systemMetrics[SmCxVirtualScreen] = c.screenWidth;
    fake.systemMetrics[SmCyVirtualScreen] = c.screenHeight;
    if (c.shortRead) fake.readLimit = c.readLimit;
    const auto filesBefore = fake.files;

    Settings record;
    std::memset(&record, c.before, sizeof record);
    OptionsFileState file;
    loadSettings(record, file);

    const bool opened = c.state == FileState::There;
    std::size_t moved = opened ? std::min(c.content.size(), RecordSize) : 0;
    if (c.shortRead) moved = std::min<std::size_t>(moved, c.readLimit);

    if (!namesAKindOfReminder(record.reminderMode))
        broken("reminderMode " + std::to_string(record.reminderMode) + " after a load");
    const bool taken = opened && !c.readFails && moved == RecordSize;
    // A file that is there but could not be opened or read is the user's, unseen: no save replaces it.
    const bool unread = c.state == FileState::OpenRefused || c.state == FileState::HeldByOther ||
                        (opened && c.readFails);
    expectBytes(bytesOf(record), expectedAfterLoad(c, taken), "the loaded record");
    const std::size_t boxes = opened && !taken ? 1 : 0;
    if (fake.messageBoxes.size() != boxes)
        broken(std::to_string(fake.messageBoxes.size()) + " message boxes on a load, want " + std::to_string(boxes));
    if (boxes == 1 &&
        !(fake.messageBoxes[0] ==
          FakePlatform::MessageBoxCall{nullptr, "Incorrect number of bytes read. Defaults used.", "Error", MbOk}))
        broken("the read message is \"" + fake.messageBoxes[0].text + "\"");
    expectNoOpenFile(fake, "after a load");
    if (fake.files.size() != filesBefore.size() ||
        (c.state != FileState::Missing && fake.files[OptionsFileName].bytes != c.content))
        broken("loading changed the files");

    // The file system is well again; the next saving close.
    fake.createFails.clear();
    fake.readFails = false;
    fake.readLimit = UINT32_MAX;
    if (c.state != FileState::Missing) fake.files[OptionsFileName].lockedByOther = false;
    fake.messageBoxes.clear();
    const Bytes loaded = bytesOf(record);
    saveSettings(record, file);
    expectBytes(bytesOf(record), loaded, "the record after the save");
    if (!fake.messageBoxes.empty()) broken("the save showed \"" + fake.messageBoxes[0].text + "\"");
    if (unread) {
        if (fake.files.size() != 1) broken("the save of an unread file left " + std::to_string(fake.files.size()) + " files");
        expectBytes(fake.files[OptionsFileName].bytes, c.content, "the unread file after the save");
        expectNoOpenFile(fake, "after a save");
        installPlatform(nullptr);
        return;
    }
    if (fake.files.size() != 1) broken("the save left " + std::to_string(fake.files.size()) + " files");
    expectBytes(fake.files[OptionsFileName].bytes, loaded, "the saved file");
    expectNoOpenFile(fake, "after a save");

    Settings again;
    std::memset(&again, static_cast<std::uint8_t>(~c.before), sizeof again);
    loadSettings(again, file);
    expectBytes(bytesOf(again), loaded, "the record loaded from the saved file");
    if (!fake.messageBoxes.empty()) broken("loading the saved file showed \"" + fake.messageBoxes[0].text + "\"");
    expectNoOpenFile(fake, "after the second load");

    installPlatform(nullptr);
}

}  // namespace

void fake::reportMisuse(const std::string& what) { broken("misuse of the fake: " + what); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzOne(decode(data, size));
    return 0;
}
