/*
 * Decodes a compiled resource file into typed entries, and decodes extended dialog templates from
 * an entry's bytes. A private little-endian Reader walks a byte vector with a cursor and a sticky
 * ok flag. Any read past the end clears ok and yields zero from then on, so callers read a whole
 * structure and check ok once. readResFile copies each entry's data, findResource picks an entry
 * by type and ordinal name, and parseDialogTemplateEx reads a header, an optional font block and a
 * counted list of items.
 */
#include "tests/res_file.h"

#include <fstream>
#include <iterator>

namespace {

// Holds a reference to the bytes, so the vector must outlive the Reader.
struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t pos = 0;
    bool ok = true;

    // Once a check fails, ok stays false and every later call returns false, even for n of 0.
    bool has(std::size_t n) {
        if (pos + n > bytes.size()) ok = false;
        return ok;
    }
    std::uint16_t u16() {
        if (!has(2)) return 0;
        // Low byte first: bytes 0x34, 0x12 give 0x1234.
        std::uint16_t v = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        pos += 2;
        return v;
    }
    std::uint32_t u32() {
        // Low word first, so four bytes come out little-endian; if only the first half fits, the
        // second reads as 0.
        std::uint32_t lo = u16();
        std::uint32_t hi = u16();
        return lo | (hi << 16);
    }
    std::uint8_t u8() {
        if (!has(1)) return 0;
        return bytes[pos++];
    }
    // A zero-terminated UTF-16 string, kept as 8-bit text (the resources use ASCII only).
    std::string wideString() {
        std::string text;
        // Stops at the zero terminator, which is consumed, or when a read fails; only the low byte
        // of each code unit is kept.
        for (std::uint16_t c = u16(); ok && c != 0; c = u16()) text.push_back(static_cast<char>(c));
        return text;
    }
    ResName nameOrOrdinal() {
        ResName name;
        if (!has(2)) return name;
        // Peeks without moving pos: 0xFFFF marks an ordinal that follows, anything else is the
        // first unit of a string.
        std::uint16_t first = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        if (first == 0xFFFF) {
            pos += 2;
            name.ordinal = u16();
        } else {
            name.text = wideString();
        }
        return name;
    }
    // Moves pos only and leaves ok alone, so it can step past the end without failing.
    void alignTo4(std::size_t origin = 0) {
        while ((pos - origin) % 4 != 0) pos++;
    }
};

}  // namespace

ResName ordinalName(std::uint16_t id) { return ResName{id, {}}; }
ResName stringName(const std::string& text) { return ResName{std::nullopt, text}; }

std::vector<ResEntry> readResFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<ResEntry> entries;
    Reader r{bytes};
    while (r.ok && r.pos + 8 <= bytes.size()) {
        std::size_t start = r.pos;
        std::uint32_t dataSize = r.u32();
        std::uint32_t headerSize = r.u32();
        ResEntry entry;
        entry.type = r.nameOrOrdinal();
        entry.name = r.nameOrOrdinal();
        // Type and name vary in length, so the fixed fields after them start at the next 4-byte
        // boundary from the file start.
        r.alignTo4();
        r.u32();  // data version
        r.u16();  // memory flags
        entry.language = r.u16();
        // Jumps to the data by the declared header size, so any header fields past the language
        // are skipped unread.
        r.pos = start + headerSize;
        // A truncated header or data discards every entry, not just the partial one.
        if (!r.ok || !r.has(dataSize)) return {};
        entry.data.assign(bytes.begin() + static_cast<long>(r.pos), bytes.begin() + static_cast<long>(r.pos + dataSize));
        r.pos += dataSize;
        // The next header starts on a 4-byte boundary: data of 6 bytes ending at 46 puts it at 48.
        r.alignTo4();
        // The file opens with an empty entry that marks it as 32-bit.
        if (dataSize != 0 || headerSize != 32) entries.push_back(std::move(entry));
    }
    return entries;
}

// First match in file order; string names never match because their ordinal is empty.
const ResEntry* findResource(const std::vector<ResEntry>& entries, const ResName& type, std::uint16_t id) {
    for (const ResEntry& e : entries)
        if (e.type == type && e.name.ordinal == id) return &e;
    return nullptr;
}

std::optional<DialogTemplateEx> parseDialogTemplateEx(const std::vector<std::uint8_t>& data) {
    Reader r{data};
    DialogTemplateEx dlg;
    // The || short-circuits, so the second word is read only when the first is 1.
    if (r.u16() != 1 || r.u16() != 0xFFFF) return std::nullopt;
    dlg.helpId = r.u32();
    dlg.exStyle = r.u32();
    dlg.style = r.u32();
    std::uint16_t count = r.u16();
    dlg.x = static_cast<std::int16_t>(r.u16());
    dlg.y = static_cast<std::int16_t>(r.u16());
    dlg.cx = static_cast<std::int16_t>(r.u16());
    dlg.cy = static_cast<std::int16_t>(r.u16());
    dlg.menu = r.nameOrOrdinal();
    dlg.windowClass = r.nameOrOrdinal();
    dlg.title = r.wideString();
    constexpr std::uint32_t DsSetFont = 0x40, DsShellFont = 0x48;
    if ((dlg.style & DsSetFont) || (dlg.style & DsShellFont) == DsShellFont) {
        dlg.pointSize = r.u16();
        dlg.weight = r.u16();
        dlg.italic = r.u8();
        dlg.charset = r.u8();
        dlg.typeface = r.wideString();
    }
    // Each item starts on a 4-byte boundary counted from the start of data; a failed read ends the
    // loop and the check below rejects the template.
    for (std::uint16_t i = 0; i < count && r.ok; ++i) {
        r.alignTo4();
        DialogItem item;
        item.helpId = r.u32();
        item.exStyle = r.u32();
        item.style = r.u32();
        item.x = static_cast<std::int16_t>(r.u16());
        item.y = static_cast<std::int16_t>(r.u16());
        item.cx = static_cast<std::int16_t>(r.u16());
        item.cy = static_cast<std::int16_t>(r.u16());
        item.id = r.u32();
        item.windowClass = r.nameOrOrdinal();
        item.title = r.nameOrOrdinal();
        // Creation data of this many bytes follows the item; it is skipped, not kept.
        std::uint16_t extra = r.u16();
        r.pos += extra;
        dlg.items.push_back(item);
    }
    if (!r.ok) return std::nullopt;
    return dlg;
}
