// Reads a compiled Win32 resource file (.res) and the dialog templates in it,
// so the tests can check what the real executable will carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A resource type or name: an ordinal, or a string when `ordinal` is empty.
struct ResName {
    std::optional<std::uint16_t> ordinal;
    std::string text;
    bool operator==(const ResName& other) const { return ordinal == other.ordinal && text == other.text; }
};

struct ResEntry {
    ResName type;
    ResName name;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> data;
};

// Standard ordinal resource types.
constexpr std::uint16_t RtIcon = 3;
constexpr std::uint16_t RtDialog = 5;
constexpr std::uint16_t RtGroupIcon = 14;
constexpr std::uint16_t RtVersion = 16;

// All entries of a .res file; empty on a malformed or missing file.
std::vector<ResEntry> readResFile(const std::string& path);

// The entry with this type and ordinal name, or nullptr.
const ResEntry* findResource(const std::vector<ResEntry>& entries, const ResName& type, std::uint16_t id);
ResName ordinalName(std::uint16_t id);
ResName stringName(const std::string& text);

struct DialogItem {
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint32_t id = 0;
    ResName windowClass;  // ordinal 0x80 button, 0x82 static, ...
    ResName title;        // text, or an ordinal such as an icon id
};

struct DialogTemplateEx {
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    ResName menu;
    ResName windowClass;
    std::string title;
    std::uint16_t pointSize = 0;
    std::uint16_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t charset = 0;
    std::string typeface;
    std::vector<DialogItem> items;
};

// Parses an extended dialog template (DIALOGEX); empty when it is not one.
std::optional<DialogTemplateEx> parseDialogTemplateEx(const std::vector<std::uint8_t>& data);

// Readable names in test failures.
#include <ostream>
inline void PrintTo(const ResName& name, std::ostream* out) {
    if (name.ordinal) *out << "#" << *name.ordinal;
    else *out << '"' << name.text << '"';
}
