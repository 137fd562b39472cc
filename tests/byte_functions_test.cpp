// The memory and string functions the Windows program supplies in place of a
// C runtime's, against the C library's own on the same bytes: where a copy
// overlaps, which of two bytes compares greater, what a fill writes.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/byte_functions.h"

namespace {

using namespace byte_functions;

std::string buffer() { return "abcdefghijklmnop"; }

struct Move {
    std::size_t from, to, size;
};

TEST(ByteFunctions, MoveGivesWhatMemmoveGivesForEveryOverlap) {
    const Move moves[] = {
        {0, 4, 8},   // the destination starts inside the source: copied from its end
        {4, 0, 8},   // the source starts inside the destination
        {0, 1, 15},  // one byte apart, the longest
        {1, 0, 15},
        {3, 3, 5},   // onto itself
        {0, 8, 8},   // side by side, no overlap
        {2, 9, 0},   // nothing
    };
    for (const Move& move : moves) {
        std::string expected = buffer(), moved = buffer();
        std::memmove(&expected[move.to], &expected[move.from], move.size);
        moveBytes(&moved[move.to], &moved[move.from], move.size);
        EXPECT_EQ(moved, expected) << "from " << move.from << " to " << move.to << ", " << move.size << " bytes";
    }
}

TEST(ByteFunctions, CopyAndFillTouchOnlyTheirBytes) {
    std::string copied = buffer();
    copyBytes(&copied[2], "XYZ", 3);
    EXPECT_EQ(copied, "abXYZfghijklmnop");
    copyBytes(&copied[0], "Q", 0);
    EXPECT_EQ(copied, "abXYZfghijklmnop");

    // As memset, the value is taken as an unsigned char.
    for (int value : {0x41, 0x141, -1}) {
        std::string expected = buffer(), filled = buffer();
        std::memset(&expected[5], value, 4);
        fillBytes(&filled[5], value, 4);
        EXPECT_EQ(filled, expected) << "value " << value;
    }
}

struct Comparison {
    const char* first;
    const char* second;
    std::size_t size;
};

TEST(ByteFunctions, CompareHasMemcmpsSign) {
    const Comparison comparisons[] = {
        {"abc", "abc", 3},
        {"abc", "abd", 3},    // the last byte decides
        {"abd", "abc", 3},
        {"\x80", "\x01", 1},  // bytes compare unsigned: 0x80 is the greater
        {"\x01", "\xff", 1},
        {"abX", "abY", 2},    // bytes past the size do not count
        {"x", "y", 0},
    };
    auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const Comparison& c : comparisons) {
        EXPECT_EQ(sign(compareBytes(c.first, c.second, c.size)), sign(std::memcmp(c.first, c.second, c.size)))
            << '"' << c.first << "\" and \"" << c.second << "\", " << c.size << " bytes";
    }
}

TEST(ByteFunctions, TextLengthStopsAtTheFirstZero) {
    EXPECT_EQ(textLength(""), 0u);
    EXPECT_EQ(textLength("Beamlatch.opt"), 13u);
    EXPECT_EQ(textLength("abc\0def"), 3u);
}

}  // namespace
