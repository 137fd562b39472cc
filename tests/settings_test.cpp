// The settings record and its options file.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <tuple>
#include <vector>

#include "tests/beamlatch_test.h"
#include "tests/default_options.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes DefaultBytes(std::begin(DefaultOptionsBytes), std::end(DefaultOptionsBytes));

constexpr const char* OptionsFile = "Beamlatch.opt";
constexpr const char* TempFile = "Beamlatch.opt.tmp";
constexpr const char* AsideFile = "Beamlatch.opt.old";


Settings recordOf(const Bytes& bytes) {
    Settings record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

void putPlacement(Bytes& file, const WindowPlacement& placement) {
    std::memcpy(file.data() + offsetof(Settings, placement), &placement, sizeof placement);
}

// A file no default could be mistaken for: nearly every byte differs from its
// neighbours, the hotkey is D (its key data no key's), the mode is Audible,
// placement.length is not 44, the window sits on a monitor left of the main
// one, and the reserved bytes are set.
Bytes patternFile(std::size_t size = 56) {
    Bytes bytes(std::max<std::size_t>(size, 56));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i == 52 ? 1 : 0x40 + i);
    std::fill(bytes.begin() + 5, bytes.begin() + 8, 0);  // a key's code: 0x44
    WindowPlacement placement;
    std::memcpy(&placement, bytes.data() + offsetof(Settings, placement), sizeof placement);
    placement.showCmd = SwShowNormal;
    placement.rcNormalPosition = Rect{-300, 200, -262, 257};
    putPlacement(bytes, placement);
    bytes.resize(size);
    return bytes;
}

const WindowPlacement DefaultPlacement{44, 0, SwShowNormal, {65535, 65535}, {65535, 65535}, {3, 3, 41, 60}};

// Every field but `reserved` far from its default.
// What the record held before a load, none of it the defaults: the load must
// replace it whole, even where the checks after the read would pass it (a
// usable key, a reminder kind).
Settings garbageRecord() {
    Settings record;
    std::memset(&record, 0xA5, sizeof record);
    std::memset(record.reserved, 0, sizeof record.reserved);
    record.hotkeyVirtualKey = 0x41;
    record.reminderMode = static_cast<std::int8_t>(ReminderMode::Audible);
    return record;
}

class SettingsTest : public BeamlatchTest {
protected:
    std::vector<std::string> errorTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : fake.messageBoxes) {
            EXPECT_EQ(box.owner, nullptr);
            EXPECT_EQ(box.caption, "Error");
            EXPECT_EQ(box.type, MbOk);
            texts.push_back(box.text);
        }
        return texts;
    }
    using Texts = std::vector<std::string>;
    using Calls = std::vector<std::string>;
    // The calls that move or delete files.
    static Calls fileChanges(const FakePlatform& f) {
        Calls changes;
        for (const std::string& call : f.calls)
            if (call.rfind("Move", 0) == 0 || call.rfind("DeleteFileA", 0) == 0) changes.push_back(call);
        return changes;
    }
};

TEST_F(SettingsTest, DefaultsAreTheDocumentedBytes) {
    Settings record = garbageRecord();
    loadSettings(record, run.optionsFile);  // no file
    EXPECT_EQ(bytesOf(record), DefaultBytes);
}

TEST_F(SettingsTest, FileThatCannotBeOpenedGivesDefaultsSilently) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
    };
    const Case cases[] = {
        {"missing", [](FakePlatform&) {}},
        {"held by another process", [](FakePlatform& f) {
             f.files[OptionsFile].bytes = patternFile();
             f.files[OptionsFile].lockedByOther = true;
         }},
        {"no access", [](FakePlatform& f) {
             f.files[OptionsFile].bytes = patternFile();
             f.createFails.insert(OptionsFile);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        installPlatform(&fresh);
        c.arrange(fresh);
        auto before = fresh.files;
        Settings record = garbageRecord();
        loadSettings(record, run.optionsFile);
        EXPECT_EQ(bytesOf(record), DefaultBytes);
        EXPECT_TRUE(fresh.messageBoxes.empty());
        EXPECT_EQ(fresh.files.size(), before.size()) << "loading created a file";
        EXPECT_EQ(fresh.openHandleCount(FakePlatform::HandleKind::File), 0u);
        installPlatform(&fake);
    }
}

TEST_F(SettingsTest, ShortReadGivesDefaultsAfterTheReadMessage) {
    struct Case {
        std::string name;
        std::size_t fileSize;
        std::function<void(FakePlatform&)> arrange;
    };
    std::vector<Case> cases;
    for (std::size_t size : {0u, 1u, 30u, 55u})
        cases.push_back({"file of " + std::to_string(size) + " bytes", size, [](FakePlatform&) {}});
    cases.push_back({"56-byte file read short", 56, [](FakePlatform& f) { f.readLimit = 40; }});
    cases.push_back({"read fails", 56, [](FakePlatform& f) {
                         f.readFails = true;
                         f.readLimit = 0;
                     }});
    cases.push_back({"read fails part-way", 56, [](FakePlatform& f) {
                         f.readFails = true;
                         f.readLimit = 20;
                     }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        installPlatform(&fresh);
        fresh.files[OptionsFile].bytes = patternFile(c.fileSize);
        c.arrange(fresh);
        Settings record = garbageRecord();
        loadSettings(record, run.optionsFile);
        const char* message = "Incorrect number of bytes read. Defaults used.";
        EXPECT_EQ(fresh.messageBoxes, (FakePlatform::MessageBoxes{{nullptr, message, "Error", MbOk}}));
        EXPECT_EQ(bytesOf(record), DefaultBytes);
        EXPECT_EQ(fresh.files[OptionsFile].bytes, patternFile(c.fileSize)) << "the file changed";
        EXPECT_EQ(fresh.openHandleCount(FakePlatform::HandleKind::File), 0u);
        installPlatform(&fake);
    }
}

TEST_F(SettingsTest, FullFileWithAUsablePlacementIsTakenWhole) {
    for (std::size_t size : {56u, 57u, 200u}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        fake.files[OptionsFile].bytes = patternFile(size);
        Settings record = garbageRecord();
        loadSettings(record, run.optionsFile);
        EXPECT_TRUE(fake.messageBoxes.empty());
        EXPECT_EQ(bytesOf(record), patternFile(56));
        EXPECT_EQ(record.placement.length, 0x4B4A4948u);
        EXPECT_EQ(fake.openHandleCount(FakePlatform::HandleKind::File), 0u);
    }
}

TEST_F(SettingsTest, LoadOpensForReadingSharedForReadingOnly) {
    fake.files[OptionsFile].bytes = patternFile();
    loadSettings(run.settings, run.optionsFile);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"CreateFileA(Beamlatch.opt, 0x80000000, 0x1, 3, 0x0)",
                                                    "ReadFile(56)", "CloseHandle(file)", "GetSystemMetrics(78)",
                                                    "GetSystemMetrics(79)"}));
}

// A placement from another machine or monitor layout, or edited by hand, must
// not leave the status window out of reach; every placement that can show it
// is kept exactly as it is.
TEST_F(SettingsTest, PlacementThatCannotShowTheWindowGivesWayToTheDefault) {
    struct Case {
        const char* name;
        std::uint32_t showCmd;
        Rect normal;
        bool usable;
    };
    const Case cases[] = {
        {"normal", SwShowNormal, {200, 150, 238, 207}, true},
        {"minimised", SwShowMinimized, {200, 150, 238, 207}, true},
        {"maximised", SwShowMaximized, {200, 150, 238, 207}, true},
        {"one pixel", SwShowNormal, {10, 10, 11, 11}, true},
        {"as large as the virtual screen", SwShowNormal, {0, 0, 1920, 1080}, true},
        {"on a monitor left of the main one", SwShowNormal, {-1000, 100, -962, 157}, true},
        // Windows moves a window that would lie off every monitor onto one.
        {"off every monitor", SwShowNormal, {5000, 5000, 5038, 5057}, true},
        {"inverted", SwShowNormal, {300, 200, 200, 257}, false},
        {"no width", SwShowNormal, {300, 200, 300, 257}, false},
        {"upside down", SwShowNormal, {300, 257, 338, 200}, false},
        {"no height", SwShowNormal, {300, 200, 338, 200}, false},
        {"wider than the virtual screen", SwShowNormal, {0, 0, 1921, 100}, false},
        {"taller than the virtual screen", SwShowNormal, {0, 0, 100, 1081}, false},
        {"huge", SwShowNormal, {0, 0, 100000, 100000}, false},
        {"wider than 32 bits can say", SwShowNormal, {INT32_MIN, 0, INT32_MAX, 100}, false},
        {"hidden", SwHide, {200, 150, 238, 207}, false},
        {"SW_SHOW, which no placement records", SwShow, {200, 150, 238, 207}, false},
        {"show command out of range", 0xFFFFFFFFu, {200, 150, 238, 207}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = patternFile();
        WindowPlacement placement{44, 2, c.showCmd, {-32000, -32000}, {-1, -1}, c.normal};
        putPlacement(file, placement);
        fake.files[OptionsFile].bytes = file;
        Settings record = garbageRecord();
        loadSettings(record, run.optionsFile);
        Bytes expected = file;
        if (!c.usable) putPlacement(expected, DefaultPlacement);  // the rest of the record is kept
        EXPECT_EQ(bytesOf(record), expected);
        EXPECT_TRUE(fake.messageBoxes.empty());
    }
}

// Windows 95 and NT 4.0 know no virtual screen: GetSystemMetrics gives 0 for
// its size, and the saved placement stands on its own (a hidden or empty one
// still gives way).
TEST_F(SettingsTest, ASystemThatCannotTellItsScreenSizeKeepsTheSavedPlacement) {
    fake.systemMetrics.erase(SmCxVirtualScreen);
    fake.systemMetrics.erase(SmCyVirtualScreen);
    const std::pair<Rect, bool> cases[] = {
        {{200, 150, 238, 207}, true}, {{0, 0, 3000, 2000}, true}, {{300, 200, 300, 257}, false}};
    for (const auto& [normal, kept] : cases) {
        Bytes file = patternFile();
        putPlacement(file, WindowPlacement{44, 2, SwShowNormal, {-32000, -32000}, {-1, -1}, normal});
        fake.files[OptionsFile].bytes = file;
        Settings record = garbageRecord();
        loadSettings(record, run.optionsFile);
        Bytes expected = file;
        if (!kept) putPlacement(expected, DefaultPlacement);
        EXPECT_EQ(bytesOf(record), expected);
    }
}

// The window opens where it can be reached, and the next run opens it the same way.
TEST_F(SettingsTest, UnusablePlacementIsReplacedInTheSavedFileToo) {
    Bytes file = patternFile();
    putPlacement(file, WindowPlacement{44, 0, SwShowNormal, {-1, -1}, {-1, -1}, {0, 0, 100000, 100000}});
    fake.files[OptionsFile].bytes = file;
    Hwnd window = openStatusWindow();
    EXPECT_EQ(fake.window(window).placement.rcNormalPosition.right, 41);
    EXPECT_TRUE(fake.window(window).visible);
    closeWindow(window);
    Bytes expected = file;
    putPlacement(expected, DefaultPlacement);
    EXPECT_EQ(fake.files[OptionsFile].bytes, expected);

    Hwnd again = openStatusWindow();
    EXPECT_EQ(fake.window(again).placement.rcNormalPosition.right, 41);
    closeWindow(again);
    EXPECT_EQ(fake.files[OptionsFile].bytes, expected);
}

TEST_F(SettingsTest, ReminderModeOutOfRangeBecomesVisual) {
    const std::pair<std::uint8_t, std::int8_t> cases[] = {
        {0x00, 0}, {0x01, 1}, {0x02, 2}, {0x03, 0}, {0x7F, 0}, {0x80, 0}, {0xFF, 0},
    };
    for (auto [stored, loaded] : cases) {
        SCOPED_TRACE("stored mode byte " + std::to_string(stored));
        Bytes file = patternFile();
        file[52] = stored;
        fake.files[OptionsFile].bytes = file;
        Settings record{};
        loadSettings(record, run.optionsFile);
        EXPECT_EQ(record.reminderMode, loaded);
        Bytes expected = file;
        expected[52] = static_cast<std::uint8_t>(loaded);
        EXPECT_EQ(bytesOf(record), expected) << "the range check touched another byte";
    }
}

// A hotkey that no key or button has (the code 0, a value past the keys that
// names no button, a button without the key data that says so) gets the
// default hotkey, without a word, as an unknown mode gets the default mode.
// Every key's code is kept, whatever its key data, as before buttons.
TEST_F(SettingsTest, AHotkeyNoKeyOrButtonHasGivesTheDefaultHotkey) {
    struct Case {
        const char* name;
        std::uint32_t keyData, virtualKey;
        bool kept;
    };
    const std::uint32_t button = ButtonHotkeyKeyData;
    const Case cases[] = {
        {"no key at all", 0, 0, false},
        {"key data without a key", 0xC03F0001u, 0, false},
        {"Backspace without key data", 0, VkBack, true},
        {"the first key's code", 0, 0x01, true},
        {"the last key's code", 0xC0000001u, 0xFF, true},
        {"a key's code with a button's key data", button, 'D', true},
        {"a code past the keys", 0, 0x100, false},
        {"the largest code", 0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {"joystick 1 button 1", button, buttonHotkeyCode(0, 1), true},
        {"joystick 16 button 32", button, buttonHotkeyCode(15, 32), true},
        {"a button with a key's key data", 0xC00E0001u, buttonHotkeyCode(1, 12), false},
        {"a button with no key data", 0, buttonHotkeyCode(1, 12), false},
        {"a button with a key's code in its low byte", button, buttonHotkeyCode(1, 12) | VkBack, false},
        {"a button with 1 in its low byte", button, buttonHotkeyCode(1, 12) | 0x01, false},
        {"button 0", button, buttonHotkeyCode(1, 0), false},
        {"button 33", button, buttonHotkeyCode(1, 33), false},
        {"joystick 0", button, buttonHotkeyCode(0, 12) - 0x10000, false},
        {"joystick 17", button, buttonHotkeyCode(16, 12), false},
        {"a button with its top byte set", button, buttonHotkeyCode(1, 12) | 0x01000000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings inFile = recordOf(patternFile());
        inFile.hotkeyKeyData = c.keyData;
        inFile.hotkeyVirtualKey = c.virtualKey;
        fake.files[OptionsFile].bytes = bytesOf(inFile);
        Settings record = garbageRecord();
        loadSettings(record, run.optionsFile);
        Settings expected = inFile;
        if (!c.kept) {
            expected.hotkeyKeyData = recordOf(DefaultBytes).hotkeyKeyData;
            expected.hotkeyVirtualKey = recordOf(DefaultBytes).hotkeyVirtualKey;
        }
        EXPECT_EQ(bytesOf(record), bytesOf(expected)) << "only the hotkey is replaced";
        EXPECT_TRUE(fake.messageBoxes.empty());
    }

    // The file of the issue: every field default once loaded, and saved so.
    fake.files[OptionsFile].bytes = Bytes(56, 0);
    loadSettings(run.settings, run.optionsFile);
    EXPECT_EQ(bytesOf(run.settings), DefaultBytes);
    char name[HotkeyNameSize];
    nameHotkey(run.settings, name);
    EXPECT_STREQ(name, "Backspace");
    saveSettings(run.settings, run.optionsFile);
    EXPECT_EQ(fake.files[OptionsFile].bytes, DefaultBytes);
}

// A button as the options file keeps it, byte for byte as the players' README
// gives it: joystick 2 button 12 is loaded, named and saved back unchanged.
TEST_F(SettingsTest, AFileHoldingAButtonLoadsIt) {
    Bytes file = patternFile();
    const Bytes hotkey = {0x00, 0x00, 0x00, 0x1C, 0x00, 0x0C, 0x02, 0x00};
    std::copy(hotkey.begin(), hotkey.end(), file.begin());
    fake.files[OptionsFile].bytes = file;

    loadSettings(run.settings, run.optionsFile);

    EXPECT_EQ(bytesOf(run.settings), file);
    HotkeyButton button = hotkeyButton(run.settings);
    EXPECT_EQ(button.joystickId, 1u);
    EXPECT_EQ(button.button, 12u);
    char name[HotkeyNameSize];
    nameHotkey(run.settings, name);
    EXPECT_STREQ(name, "Joystick 2 button 12");
    EXPECT_EQ(fake.count("GetKeyNameTextA"), 0u) << "a button is no key to ask the system about";
    saveSettings(run.settings, run.optionsFile);
    EXPECT_EQ(fake.files[OptionsFile].bytes, file);
}

// Every button's name fits the name's buffer, and so the hotkey line the slot.
TEST_F(SettingsTest, ButtonsAreNamedByJoystickAndButtonFromOne) {
    const std::tuple<std::uint32_t, std::uint32_t, const char*> cases[] = {
        {0, 1, "Joystick 1 button 1"},
        {9, 7, "Joystick 10 button 7"},
        {15, 32, "Joystick 16 button 32"},
    };
    for (auto [id, number, expected] : cases) {
        Settings record{};
        chooseButtonHotkey(record, id, number);
        char name[HotkeyNameSize];
        std::memset(name, 'x', sizeof name);
        nameHotkey(record, name);
        EXPECT_STREQ(name, expected);
        EXPECT_EQ(std::count(std::begin(name), std::end(name), '\0'), HotkeyNameSize - std::strlen(expected))
            << "the rest of the buffer is zero";
    }
}

TEST_F(SettingsTest, SaveThenLoadReproducesTheRecord) {
    Settings saved = recordOf(patternFile());
    saveSettings(saved, run.optionsFile);
    EXPECT_TRUE(fake.messageBoxes.empty());
    EXPECT_EQ(fake.files[OptionsFile].bytes, patternFile()) << "the file is the record, byte for byte";
    EXPECT_EQ(fake.files.count(TempFile), 0u);
    Settings loaded{};
    loadSettings(loaded, run.optionsFile);
    EXPECT_EQ(bytesOf(loaded), bytesOf(saved));
}

TEST_F(SettingsTest, ReservedBytesSurviveLoadAndSave) {
    Bytes file = patternFile();
    file[53] = 0xDE;
    file[54] = 0xAD;
    file[55] = 0x01;
    fake.files[OptionsFile].bytes = file;
    loadSettings(run.settings, run.optionsFile);
    saveSettings(run.settings, run.optionsFile);
    EXPECT_EQ(fake.files[OptionsFile].bytes, file);
}

TEST_F(SettingsTest, LongFileIsCutTo56BytesByTheNextSave) {
    fake.files[OptionsFile].bytes = patternFile(100);
    loadSettings(run.settings, run.optionsFile);
    saveSettings(run.settings, run.optionsFile);
    EXPECT_EQ(fake.files[OptionsFile].bytes, patternFile(56));
}

// The new file is written and flushed beside the old one, which it then replaces in one step.
TEST_F(SettingsTest, SaveReplacesTheFileWithAFlushedTemporaryFile) {
    fake.files[OptionsFile].bytes = DefaultBytes;
    fake.files[TempFile].bytes = Bytes(7, 0xEE);  // left over from a run that crashed
    saveSettings(recordOf(patternFile()), run.optionsFile);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{
                              "GetFileAttributesA(Beamlatch.opt)",
                              "CreateFileA(Beamlatch.opt.tmp, 0x40000000, 0x0, 2, 0x0)",
                              "WriteFile(56)",
                              "FlushFileBuffers()",
                              "CloseHandle(file)",
                              "MoveFileExA(Beamlatch.opt.tmp, Beamlatch.opt, 0x9)",
                              "DeleteFileA(Beamlatch.opt.old)",
                          }));
    EXPECT_EQ(fake.files[OptionsFile].bytes, patternFile());
    EXPECT_EQ(fake.files.count(TempFile), 0u);
    EXPECT_TRUE(fake.messageBoxes.empty());
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFileWholeAndLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        bool oldFile;
        std::function<void(FakePlatform&)> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"temporary file cannot be created", true, [](FakePlatform& f) { f.createFails.insert(TempFile); },
         "Unable to save settings."},
        {"nothing written", true, [](FakePlatform& f) { f.writeLimit = 0; }, "Incorrect number of bytes written."},
        {"short write", true, [](FakePlatform& f) { f.writeLimit = 20; }, "Incorrect number of bytes written."},
        {"one byte short", true, [](FakePlatform& f) { f.writeLimit = 55; }, "Incorrect number of bytes written."},
        {"short write, no old file", false, [](FakePlatform& f) { f.writeLimit = 20; },
         "Incorrect number of bytes written."},
        {"flush fails", true, [](FakePlatform& f) { f.flushFails = true; }, "Unable to save settings."},
        {"read-only options file", true, [](FakePlatform& f) { f.files[OptionsFile].readOnly = true; },
         "Unable to save settings."},
        {"options file held by another process", true,
         [](FakePlatform& f) { f.files[OptionsFile].lockedByOther = true; }, "Unable to save settings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        installPlatform(&fresh);
        if (c.oldFile) fresh.files[OptionsFile].bytes = DefaultBytes;
        c.arrange(fresh);
        saveSettings(recordOf(patternFile()), run.optionsFile);
        EXPECT_EQ(fresh.messageBoxes, (FakePlatform::MessageBoxes{{nullptr, c.message, "Error", MbOk}}));
        if (c.oldFile)
            EXPECT_EQ(fresh.files[OptionsFile].bytes, DefaultBytes);
        else
            EXPECT_EQ(fresh.files.count(OptionsFile), 0u);
        EXPECT_EQ(fresh.files.count(TempFile), 0u);
        EXPECT_EQ(fresh.openHandleCount(FakePlatform::HandleKind::File), 0u);
        installPlatform(&fake);
    }
}

TEST_F(SettingsTest, ReadOnlyFileLoadsButIsNotOverwritten) {
    fake.files[OptionsFile].bytes = patternFile();
    fake.files[OptionsFile].readOnly = true;
    loadSettings(run.settings, run.optionsFile);
    EXPECT_EQ(bytesOf(run.settings), patternFile());
    run.settings.hotkeyVirtualKey = 0x74;
    saveSettings(run.settings, run.optionsFile);
    EXPECT_EQ(errorTexts(), Texts{"Unable to save settings."});
    EXPECT_EQ(fake.files[OptionsFile].bytes, patternFile());
    // Asked before anything is written: some systems' replace ignores the read-only flag.
    EXPECT_EQ(fake.count("CreateFileA(" + std::string(TempFile)), 0u);
    EXPECT_EQ(fake.count("MoveFileExA"), 0u);
}

// Windows 95, 98 and Me fail MoveFileExA with ERROR_CALL_NOT_IMPLEMENTED, and
// their MoveFileA does not replace a file: the old file steps aside until the
// new one is in, and only then goes.
TEST_F(SettingsTest, SaveWithoutMoveFileExReplacesTheFileByMoves) {
    const std::string FailedReplace = "MoveFileExA(Beamlatch.opt.tmp, Beamlatch.opt, 0x9)";
    const std::string SetAside = "MoveFileA(Beamlatch.opt, Beamlatch.opt.old)";
    const std::string MoveIn = "MoveFileA(Beamlatch.opt.tmp, Beamlatch.opt)";
    const std::string DeleteAside = "DeleteFileA(Beamlatch.opt.old)";
    struct Case {
        const char* name;
        bool oldFile;
        bool leftAside;  // by a replace cut short before
        Calls changes;
    };
    const Case cases[] = {
        {"an old file", true, false, {FailedReplace, DeleteAside, SetAside, MoveIn, DeleteAside}},
        {"the first save", false, false, {FailedReplace, MoveIn, DeleteAside}},
        {"an old file and an older one aside", true, true, {FailedReplace, DeleteAside, SetAside, MoveIn, DeleteAside}},
        // What the load read is in the new file before the one aside goes.
        {"only a file aside", false, true, {FailedReplace, MoveIn, DeleteAside}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        installPlatform(&fresh);
        fresh.missingFunctions.insert("MoveFileExA");
        if (c.oldFile) fresh.files[OptionsFile].bytes = DefaultBytes;
        if (c.leftAside) fresh.files[AsideFile].bytes = Bytes(56, 0xA5);

        saveSettings(recordOf(patternFile()), run.optionsFile);

        EXPECT_TRUE(fresh.messageBoxes.empty());
        EXPECT_EQ(fresh.files[OptionsFile].bytes, patternFile());
        EXPECT_EQ(fresh.files.count(TempFile), 0u);
        EXPECT_EQ(fresh.files.count(AsideFile), 0u);
        EXPECT_EQ(fileChanges(fresh), c.changes);
        installPlatform(&fake);
    }
}

// Whatever step fails, the player keeps a readable file with the old settings
// (put back, or aside where the next load finds it), and is told.
TEST_F(SettingsTest, FailedSaveWithoutMoveFileExKeepsTheOldFileReadable) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
        bool oldFileAside;  // rather than in its place
    };
    auto failing = [](std::vector<std::string> prefixes) {
        return [prefixes](FakePlatform& f) {
            f.failCall = [prefixes](const std::string& call) {
                for (const std::string& prefix : prefixes)
                    if (call.rfind(prefix, 0) == 0) return true;
                return false;
            };
        };
    };
    const Case cases[] = {
        {"the old file cannot step aside", failing({"MoveFileA(Beamlatch.opt, "}), false},
        {"the old file is held by another process", [](FakePlatform& f) { f.files[OptionsFile].lockedByOther = true; },
         false},
        {"an older file aside cannot be deleted",
         [](FakePlatform& f) {
             f.files[AsideFile].bytes = Bytes(56, 0xA5);
             f.files[AsideFile].readOnly = true;
         },
         false},
        {"the new file cannot move in", failing({"MoveFileA(Beamlatch.opt.tmp"}), false},
        {"the new file cannot move in nor the old one back",
         failing({"MoveFileA(Beamlatch.opt.tmp", "MoveFileA(Beamlatch.opt.old"}), true},
        {"read-only options file, which a rename would not respect",
         [](FakePlatform& f) { f.files[OptionsFile].readOnly = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        installPlatform(&fresh);
        fresh.missingFunctions.insert("MoveFileExA");
        fresh.files[OptionsFile].bytes = DefaultBytes;
        c.arrange(fresh);
        // The file aside, or nothing when there is none.
        auto asideBytes = [&] { return fresh.files.count(AsideFile) != 0 ? fresh.files[AsideFile].bytes : Bytes{}; };
        Bytes asideBefore = asideBytes();

        saveSettings(recordOf(patternFile()), run.optionsFile);

        EXPECT_EQ(fresh.messageBoxes,
                  (FakePlatform::MessageBoxes{{nullptr, "Unable to save settings.", "Error", MbOk}}));
        EXPECT_EQ(fresh.files.count(TempFile), 0u);
        EXPECT_EQ(fresh.openHandleCount(FakePlatform::HandleKind::File), 0u);
        if (c.oldFileAside) {
            EXPECT_EQ(fresh.files.count(OptionsFile), 0u);
            EXPECT_EQ(fresh.files[AsideFile].bytes, DefaultBytes);
        } else {
            EXPECT_EQ(fresh.files[OptionsFile].bytes, DefaultBytes);
            EXPECT_EQ(asideBytes(), asideBefore);
        }
        installPlatform(&fake);
    }
}

// A replace cut short (a failed move, a crash between the two moves) leaves the
// old file aside and none in its place: the next run reads that one, and its
// save puts a file back in place.
TEST_F(SettingsTest, OldFileSetAsideIsReadWhenTheOptionsFileIsMissing) {
    fake.missingFunctions.insert("MoveFileExA");
    fake.files[AsideFile].bytes = patternFile();
    fake.files[TempFile].bytes = Bytes(20, 0xEE);  // cut short too

    Settings record = garbageRecord();
    loadSettings(record, run.optionsFile);
    EXPECT_EQ(bytesOf(record), patternFile());
    EXPECT_TRUE(fake.messageBoxes.empty());
    EXPECT_EQ(fake.files.size(), 2u) << "loading changed the files";

    saveSettings(record, run.optionsFile);
    EXPECT_TRUE(fake.messageBoxes.empty());
    EXPECT_EQ(fake.files[OptionsFile].bytes, patternFile());
    EXPECT_EQ(fake.files.count(AsideFile), 0u);
    EXPECT_EQ(fake.files.count(TempFile), 0u);

    // With the options file back, one left aside is older and not read.
    fake.files[AsideFile].bytes = DefaultBytes;
    loadSettings(record, run.optionsFile);
    EXPECT_EQ(bytesOf(record), patternFile());
}

// A file aside comes from a replace cut short, or from a folder copied from a
// system that replaces by moves. Once a save has put a file in place, the one
// aside is older and goes: deleting Beamlatch.opt then gives the defaults, as
// the players' README says, not the settings of some earlier run.
TEST_F(SettingsTest, NothingAsideComesBackOnceASaveHasSucceeded) {
    struct Case {
        const char* name;
        bool replaceByMoves;  // Windows 95, 98 and Me
        bool optionsFile;     // beside the one aside
    };
    const Case cases[] = {
        {"Windows NT, a folder copied from Windows 98", false, true},
        {"Windows NT, only the file aside", false, false},
        {"Windows 98, a replace cut short before", true, true},
        {"Windows 98, only the file aside", true, false},
    };
    const Bytes older(56, 0x2A);  // an earlier run's settings
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        installPlatform(&fresh);
        if (c.replaceByMoves) fresh.missingFunctions.insert("MoveFileExA");
        if (c.optionsFile) fresh.files[OptionsFile].bytes = patternFile();
        fresh.files[AsideFile].bytes = older;

        Settings record = garbageRecord();
        loadSettings(record, run.optionsFile);
        saveSettings(record, run.optionsFile);
        ASSERT_TRUE(fresh.messageBoxes.empty());
        EXPECT_EQ(fresh.files.count(AsideFile), 0u);

        fresh.files.erase(OptionsFile);  // the player goes back to the defaults
        Settings again = garbageRecord();
        loadSettings(again, run.optionsFile);
        EXPECT_EQ(bytesOf(again), DefaultBytes);
        installPlatform(&fake);
    }
}

// The whole run: no file at start, the window moved, closed with no game about.
TEST_F(SettingsTest, FirstCloseCreatesTheFileWithDefaultsAndTheWindowPlacement) {
    Hwnd window = openStatusWindow();
    EXPECT_TRUE(fake.messageBoxes.empty());
    EXPECT_EQ(fake.files.count(OptionsFile), 0u);
    WindowPlacement moved{sizeof(WindowPlacement), 0, SwShowNormal, {-1, -1}, {-8, -8}, {800, 20, 838, 77}};
    fake.window(window).placement = moved;
    closeWindow(window);
    ASSERT_EQ(fake.files.count(OptionsFile), 1u);
    Settings expected = recordOf(DefaultBytes);
    expected.placement = moved;
    EXPECT_EQ(fake.files[OptionsFile].bytes, bytesOf(expected));
    EXPECT_TRUE(fake.messageBoxes.empty());
}

}  // namespace
