// Key names as an English Windows keyboard layout gives them, by scan code
// and extended-key flag (bits 16-23 and 24 of the key data).
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "tests/fake_platform.h"

namespace {

// Builds the name table on the first call and hands back that same table on every later call, so
// the loops below run once per test program; each key is a pair of scan code and extended flag, so
// one scan code can carry two names.
const std::map<std::pair<int, bool>, std::string>& keyNames() {
    static const std::map<std::pair<int, bool>, std::string> names = [] {
        std::map<std::pair<int, bool>, std::string> n;
        // Both helpers assign through the map, so a later entry for the same key would replace an
        // earlier one; the scan codes given here do not overlap.
        auto plain = [&](int scan, const char* name) { n[{scan, false}] = name; };
        auto extended = [&](int scan, const char* name) { n[{scan, true}] = name; };
        plain(0x01, "Esc");
        const char* digits = "1234567890";
        // The digits run from scan code 0x02 ("1") to 0x0B ("0"); the temporary string lives until
        // the assignment has copied it into the map.
        for (int i = 0; i < 10; ++i) plain(0x02 + i, std::string(1, digits[i]).c_str());
        plain(0x0C, "-");
        plain(0x0D, "=");
        plain(0x0E, "Backspace");
        plain(0x0F, "Tab");
        const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        // Each row's letters take consecutive scan codes from its start: 'Q' is 0x10 and 'P' 0x19,
        // 'A' 0x1E and 'L' 0x26, 'Z' 0x2C and 'M' 0x32.
        const int rowStart[] = {0x10, 0x1E, 0x2C};
        for (int r = 0; r < 3; ++r)
            for (int i = 0; rows[r][i]; ++i) plain(rowStart[r] + i, std::string(1, rows[r][i]).c_str());
        plain(0x1A, "[");
        plain(0x1B, "]");
        plain(0x1C, "Enter");
        extended(0x1C, "Num Enter");
        plain(0x1D, "Ctrl");
        extended(0x1D, "Right Ctrl");
        plain(0x27, ";");
        plain(0x28, "'");
        plain(0x29, "`");
        plain(0x2A, "Shift");
        plain(0x2B, "\\");
        plain(0x33, ",");
        plain(0x34, ".");
        plain(0x35, "/");
        extended(0x35, "Num /");
        plain(0x36, "Right Shift");
        plain(0x37, "Num *");
        extended(0x37, "Prnt Scrn");
        plain(0x38, "Alt");
        extended(0x38, "Right Alt");
        plain(0x39, "Space");
        plain(0x3A, "Caps Lock");
        // F1 to F10 take 0x3B to 0x44; F11 and F12 lie apart, at 0x57 and 0x58.
        for (int i = 0; i < 10; ++i) plain(0x3B + i, ("F" + std::to_string(i + 1)).c_str());
        plain(0x45, "Pause");
        extended(0x45, "Num Lock");
        plain(0x46, "Scroll Lock");
        extended(0x46, "Break");
        // The keypad digits skip 0x4A and 0x4E, which hold the keypad's minus and plus.
        const std::pair<int, const char*> pad[] = {{0x47, "7"}, {0x48, "8"}, {0x49, "9"}, {0x4B, "4"}, {0x4C, "5"},
                                                   {0x4D, "6"}, {0x4F, "1"}, {0x50, "2"}, {0x51, "3"}, {0x52, "0"}};
        for (const auto& [scan, digit] : pad) plain(scan, (std::string("Num ") + digit).c_str());
        plain(0x4A, "Num -");
        plain(0x4E, "Num +");
        plain(0x53, "Num Del");
        // With the extended flag set, the keypad's scan codes name the separate navigation keys.
        extended(0x47, "Home");
        extended(0x48, "Up");
        extended(0x49, "Page Up");
        extended(0x4B, "Left");
        extended(0x4D, "Right");
        extended(0x4F, "End");
        extended(0x50, "Down");
        extended(0x51, "Page Down");
        extended(0x52, "Insert");
        extended(0x53, "Delete");
        plain(0x57, "F11");
        plain(0x58, "F12");
        // F13 to F23 take 0x64 to 0x6E; F24 lies apart, at 0x76.
        for (int i = 0; i < 11; ++i) plain(0x64 + i, ("F" + std::to_string(13 + i)).c_str());
        plain(0x76, "F24");
        extended(0x5B, "Left Windows");
        extended(0x5C, "Right Windows");
        extended(0x5D, "Application");
        return n;
    }();
    return names;
}

}  // namespace

int fakeKeyName(std::int32_t keyData, char* buffer, int size) {
    // A buffer of no room gets nothing written, not even a terminator.
    if (size <= 0) return 0;
    // For example, key data 0x011C0001 gives scan code 0x1C with the extended flag, which names
    // "Num Enter".
    int scan = (keyData >> 16) & 0xFF;
    bool extended = ((keyData >> 24) & 1) != 0;
    auto it = keyNames().find({scan, extended});
    // Windows promises nothing of the buffer when a key has no name: it is left as it was.
    if (it == keyNames().end()) return 0;
    // The name is cut to leave room for the terminator: "Backspace" in a buffer of 4 becomes
    // "Bac", and 3 is returned.
    int length = static_cast<int>(it->second.size());
    if (length > size - 1) length = size - 1;
    std::memcpy(buffer, it->second.data(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return length;
}

// The low bits hold the repeat count of 1; a key missing from the table gets 1 alone, with scan
// code 0 and no extended flag.
std::uint32_t fakeKeyDownData(WParam virtualKey) {
    static const std::map<WParam, std::pair<int, bool>> scanCodes = [] {
        std::map<WParam, std::pair<int, bool>> s = {
            {0x03, {0x46, true}},  {0x08, {0x0E, false}}, {0x09, {0x0F, false}}, {0x0D, {0x1C, false}},
            {0x10, {0x2A, false}}, {0x11, {0x1D, false}}, {0x12, {0x38, false}}, {0x1B, {0x01, false}},
            {0x20, {0x39, false}},
            {0x21, {0x49, true}},  {0x22, {0x51, true}},  {0x23, {0x4F, true}},  {0x24, {0x47, true}},
            {0x25, {0x4B, true}},  {0x26, {0x48, true}},  {0x27, {0x4D, true}},  {0x28, {0x50, true}},
            {0x2D, {0x52, true}},  {0x2E, {0x53, true}},  {0x7A, {0x57, false}}, {0x7B, {0x58, false}},
        };
        // '0' comes after '9' on the keyboard, so it takes 0x0B while '1' to '9' take 0x02 to
        // 0x0A.
        s['0'] = {0x0B, false};
        for (WParam digit = 1; digit <= 9; ++digit) s['0' + digit] = {0x01 + digit, false};
        const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        const int rowStart[] = {0x10, 0x1E, 0x2C};
        for (int r = 0; r < 3; ++r)
            for (int i = 0; rows[r][i]; ++i) s[static_cast<WParam>(rows[r][i])] = {rowStart[r] + i, false};
        for (int f = 0; f < 10; ++f) s[static_cast<WParam>(0x70 + f)] = {0x3B + f, false};  // F1 to F10
        return s;
    }();
    auto it = scanCodes.find(virtualKey);
    if (it == scanCodes.end()) return 1;
    // For example, Page Up (0x21) gives 1 | 0x49 << 16 | 1 << 24, which is 0x01490001.
    return 1u | static_cast<std::uint32_t>(it->second.first) << 16 | (it->second.second ? 1u << 24 : 0u);
}
