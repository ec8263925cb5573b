#include "plugin/menu/training_menu_command.h"

#include <gtest/gtest.h>

namespace vorelix::plugin::menu {
namespace {

TEST(TrainingMenuCommandTest, MatchesTheWordMenuInAnyCaseAfterAtMostOnePrefix) {
    const struct {
        const char* text;
        bool matches;
    } cases[] = {
        {".menu", true},
        {"!menu", true},
        {"/menu", true},
        {"menu", true},
        {".MENU", true},
        {"!MeNu", true},
        {"   .menu", true},
        {".menu please now", true},
        {"menu x", true},
        {".menu ", true},
        // Two prefixes, a longer or shorter word, a word split or glued to others.
        {"..menu", false},
        {"!.menu", false},
        {"./menu", false},
        {".menus", false},
        {"menus", false},
        {".men", false},
        {".me nu", false},
        {". menu", false},
        {".menu.", false},
        {"#menu", false},
        {"xmenu", false},
        // Only the blank ends the word or is skipped: a tab is part of the word.
        {".menu\tnow", false},
        {"\t.menu", false},
        {"", false},
        {".", false},
        {"   ", false},
        {"show menu", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsTrainingMenuCommand(c.text), c.matches) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace vorelix::plugin::menu
