// Where the supported game keeps what Beamlatch reads and writes. The one
// test that writes the addresses out: every other builds the lines it expects
// from the constants (readOf, writeOf), so a slip in one is caught here.
#include <cstring>

#include "tests/beamlatch_test.h"

namespace {

TEST(GameMemoryMap, IsTheMapOfVersion03H3) {
    EXPECT_EQ(std::memcmp(SupportedVersionText, "0.3H3 ", VersionTextSize), 0);
    const struct {
        const char* name;
        GameAddress address;
        std::size_t size;
        GameAddress wantAddress;
        std::size_t wantSize;
    } locations[] = {
        {"version text", VersionTextAddress, VersionTextSize, 0x5A8BAE, 6},
        {"message slot", MessageSlotAddress, MessageSlotSize, 0x5D7A58, 64},
        {"input gate", InputGateAddress, 1, 0x70A138, 1},
        {"key-state table", KeyStateTableAddress, KeyStateTableSize, 0x7F2A00, 256},
        {"light key binding", LightKeyBindingAddress, 1, 0x89BF20, 1},
        {"view mode", ViewModeAddress, 1, 0x89D708, 1},
    };
    for (const auto& l : locations) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(l.address, l.wantAddress);
        EXPECT_EQ(l.size, l.wantSize);
    }
    EXPECT_EQ(InputGateOpen, 0);
    EXPECT_EQ(CompactViewMode, 3);
    // The record's lines as docs/design.md shows them.
    EXPECT_EQ(readOf(KeyStateTableAddress + 'L', 1), "ReadProcessMemory(0x7F2A4C, 1)");
    EXPECT_EQ(writeOf(MessageSlotAddress, MessageSlotSize), "WriteProcessMemory(0x5D7A58, 64)");
}

}  // namespace
