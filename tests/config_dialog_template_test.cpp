// The configuration dialog as the executable carries it, read from the compiled resources.
#include <gtest/gtest.h>

#include "resource_ids.h"
#include "tests/res_file.h"

namespace {

constexpr std::uint16_t ButtonClass = 0x80;
constexpr std::uint16_t StaticClass = 0x82;
constexpr std::uint16_t EnglishUnitedKingdom = 0x0809;

struct ExpectedControl {
    std::uint32_t id;
    std::uint16_t windowClass;
    const char* caption;
    std::int16_t x, y, cx, cy;
    std::uint32_t style;
};

TEST(ConfigDialogTemplate, MatchesTheDialogUsersSee) {
    std::vector<ResEntry> entries = readResFile(BEAMLATCH_RES_PATH);
    const ResEntry* entry = findResource(entries, ordinalName(RtDialog), IDD_CONFIG_DIALOG);
    ASSERT_NE(entry, nullptr) << "no dialog " << IDD_CONFIG_DIALOG << " in " << BEAMLATCH_RES_PATH;
    EXPECT_EQ(entry->language, EnglishUnitedKingdom);

    std::optional<DialogTemplateEx> dialog = parseDialogTemplateEx(entry->data);
    ASSERT_TRUE(dialog.has_value()) << "not an extended dialog template";
    EXPECT_EQ(dialog->helpId, 0u);
    EXPECT_EQ(dialog->style, 0x80C00240u);  // popup, caption, no system menu, set-foreground, set-font
    EXPECT_EQ(dialog->exStyle, 0x00000080u);
    EXPECT_EQ(dialog->x, 0);
    EXPECT_EQ(dialog->y, 0);
    EXPECT_EQ(dialog->cx, 176);
    EXPECT_EQ(dialog->cy, 62);
    EXPECT_EQ(dialog->menu, stringName(""));
    EXPECT_EQ(dialog->windowClass, stringName(""));
    EXPECT_EQ(dialog->title, "Beamlatch configuration");
    EXPECT_EQ(dialog->pointSize, 8);
    EXPECT_EQ(dialog->weight, 0);
    EXPECT_EQ(dialog->italic, 0);
    EXPECT_EQ(dialog->charset, 1);
    EXPECT_EQ(dialog->typeface, "MS Sans Serif");

    // Template order is the tab order.
    const ExpectedControl expected[] = {
        {1, ButtonClass, "OK", 7, 41, 50, 14, 0x50010001},
        {2, ButtonClass, "Cancel", 63, 41, 50, 14, 0x50010000},
        {1004, ButtonClass, "Set hotkey", 119, 41, 50, 14, 0x50010000},
        {1002, ButtonClass, "Audible", 45, 21, 39, 10, 0x50030009},
        {1003, ButtonClass, "Visual", 91, 21, 35, 10, 0x50010009},
        {1005, ButtonClass, "None", 133, 21, 33, 10, 0x50010009},
        {1008, StaticClass, "Reminder:", 7, 21, 33, 8, 0x50000000},
        {1007, StaticClass, "Hotkey:", 7, 7, 26, 10, 0x50000000},
        {1006, StaticClass, "", 45, 7, 124, 10, 0x50000000},
    };
    ASSERT_EQ(dialog->items.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const DialogItem& item = dialog->items[i];
        const ExpectedControl& want = expected[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (" + want.caption + ")");
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(item.windowClass, ordinalName(want.windowClass));
        EXPECT_EQ(item.title, stringName(want.caption));
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_EQ(item.style, want.style);
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.helpId, 0u);
    }
}

}  // namespace
