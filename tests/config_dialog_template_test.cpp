// The configuration dialog as the executable carries it, read from the compiled resources.
#include "resource_ids.h"
#include "tests/dialog_template_test.h"

namespace {

// The ordinals a dialog template may carry in place of a class name for the system's button and
// static window classes.
constexpr std::uint16_t ButtonClass = 0x80;
constexpr std::uint16_t StaticClass = 0x82;

// One row of the expected table, compared field by field with the DialogItem read from the
// compiled template; positions and sizes are in dialog units.
struct ExpectedControl {
    std::uint32_t id;
    std::uint16_t windowClass;
    const char* caption;
    std::int16_t x, y, cx, cy;
    std::uint32_t style;
};

class ConfigDialogTemplate : public DialogTemplateTest {};

TEST_F(ConfigDialogTemplate, MatchesTheDialogUsersSee) {
    // Stops the test when the template cannot be loaded, since every later check reads from
    // dialog.
    ASSERT_NO_FATAL_FAILURE(load(IDD_CONFIG_DIALOG));
    expectTheSharedFrame();
    EXPECT_EQ(dialog->style, 0x80C00240u);  // popup, caption, no system menu, set-foreground, set-font
    EXPECT_EQ(dialog->exStyle, 0x00000080u);
    EXPECT_EQ(dialog->cx, 176);
    EXPECT_EQ(dialog->cy, 62);
    EXPECT_EQ(dialog->title, "Beamlatch configuration");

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
    // Asserted rather than expected, so the loop below never indexes past the items actually read.
    ASSERT_EQ(dialog->items.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const DialogItem& item = dialog->items[i];
        const ExpectedControl& want = expected[i];
        // Names the control's position and caption, so a failure points at its row in the table.
        SCOPED_TRACE("control " + std::to_string(i) + " (" + want.caption + ")");
        EXPECT_EQ(item.id, want.id);
        // The class is compared in its ordinal form and the caption in its string form.
        EXPECT_EQ(item.windowClass, ordinalName(want.windowClass));
        EXPECT_EQ(item.title, stringName(want.caption));
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_EQ(item.style, want.style);
    }
}

}  // namespace
