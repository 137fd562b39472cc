// A dialog template as the executable carries it, read from the compiled
// resources, and the frame that Beamlatch's templates share.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/res_file.h"

class DialogTemplateTest : public ::testing::Test {
protected:
    // Dialog `id` from the resources, parsed: a fatal failure when it is
    // missing or not an extended template.
    void load(std::uint16_t id) {
        resources = readResFile(BEAMLATCH_RES_PATH);
        const ResEntry* entry = findResource(resources, ordinalName(RtDialog), id);
        ASSERT_NE(entry, nullptr) << "no dialog " << id << " in " << BEAMLATCH_RES_PATH;
        EXPECT_EQ(entry->language, EnglishUnitedKingdom);
        dialog = parseDialogTemplateEx(entry->data);
        ASSERT_TRUE(dialog.has_value()) << "not an extended dialog template";
    }
    // At 0,0 in its owner, no menu, the default dialog class, MS Sans Serif 8
    // in the default character set, and no help id or extended style on any control.
    void expectTheSharedFrame() {
        EXPECT_EQ(dialog->helpId, 0u);
        EXPECT_EQ(dialog->x, 0);
        EXPECT_EQ(dialog->y, 0);
        EXPECT_EQ(dialog->menu, stringName(""));
        EXPECT_EQ(dialog->windowClass, stringName(""));
        EXPECT_EQ(dialog->pointSize, 8);
        EXPECT_EQ(dialog->weight, 0);
        EXPECT_EQ(dialog->italic, 0);
        EXPECT_EQ(dialog->charset, 1);
        EXPECT_EQ(dialog->typeface, "MS Sans Serif");
        for (const DialogItem& item : dialog->items) {
            SCOPED_TRACE("control " + std::to_string(item.id));
            EXPECT_EQ(item.exStyle, 0u);
            EXPECT_EQ(item.helpId, 0u);
        }
    }

    static constexpr std::uint16_t EnglishUnitedKingdom = 0x0809;
    std::vector<ResEntry> resources;
    std::optional<DialogTemplateEx> dialog;
};
