// The status window's dialog template as the executable carries it.
#include "resource_ids.h"
#include "tests/dialog_template_test.h"

namespace {

constexpr std::uint32_t WsPopup = 0x80000000u, WsCaption = 0x00C00000u, WsSysMenu = 0x00080000u;
constexpr std::uint32_t WsChild = 0x40000000u, WsVisible = 0x10000000u;
constexpr std::uint32_t DsSetForeground = 0x0200, DsSetFont = 0x0040, WsExToolWindow = 0x00000080;
constexpr std::uint32_t SsIcon = 0x0003, SsCenterImage = 0x0200;
constexpr std::uint16_t StaticClassAtom = 0x0082;

class MainWindowTemplate : public DialogTemplateTest {};

TEST_F(MainWindowTemplate, IsTheTinyTopmostToolWindowWithFourStackedIndicators) {
    ASSERT_NO_FATAL_FAILURE(load(IDD_MAIN_WINDOW));
    expectTheSharedFrame();
    EXPECT_EQ(dialog->style, WsPopup | WsCaption | WsSysMenu | DsSetForeground | DsSetFont);
    EXPECT_EQ(dialog->exStyle, WsExToolWindow);
    EXPECT_EQ(dialog->cx, 21);
    EXPECT_EQ(dialog->cy, 20);
    EXPECT_EQ(dialog->title, "");

    struct Expected {
        std::uint32_t id;
        std::uint16_t icon;
        std::uint32_t style;
    };
    const Expected expected[] = {
        {IDC_INDICATOR_LIGHTS_ON, IDI_LIGHTS_ON, WsChild | SsIcon},
        {IDC_INDICATOR_LIGHTS_OFF, IDI_LIGHTS_OFF, WsChild | SsIcon},
        {IDC_INDICATOR_WAITING, IDI_WAITING, WsChild | WsVisible | SsIcon | SsCenterImage},
        {IDC_INDICATOR_FOUND, IDI_FOUND, WsChild | SsIcon | SsCenterImage},
    };
    ASSERT_EQ(dialog->items.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const DialogItem& item = dialog->items[i];
        SCOPED_TRACE("control " + std::to_string(expected[i].id));
        EXPECT_EQ(item.id, expected[i].id);
        EXPECT_EQ(item.windowClass, ordinalName(StaticClassAtom));
        EXPECT_EQ(item.title, ordinalName(expected[i].icon));
        EXPECT_EQ(item.style, expected[i].style);
        EXPECT_EQ(item.x, 0);
        EXPECT_EQ(item.y, 0);
        EXPECT_EQ(item.cx, 20);
        EXPECT_EQ(item.cy, 20);
        // The icon each indicator names is in the file too.
        EXPECT_NE(findResource(resources, ordinalName(RtGroupIcon), expected[i].icon), nullptr);
    }
}

}  // namespace
