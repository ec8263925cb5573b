/*
 * Pins two small training helpers with tables of inputs and answers: one derives the content root
 * from the path of the configuration file, the other decides whether the equipment panel counts as
 * open for a slot.
 */
#include "plugin/training/training_content_root.h"

#include <gtest/gtest.h>

namespace vorelix::plugin {
namespace {

TEST(TrainingContentRootTest, TheRootIsTheFolderAboveTheConfigurationFilesFolder) {
    struct Case {
        const char* configFile;
        const char* root;
    };
    // Two levels come off: /srv/vorelix/vorelix-bridge.json loses the file name, then the folder
    // vorelix, and leaves /srv. A path with too few levels gives an empty path.
    const Case cases[] = {
        {"/srv/game/addons/vorelix/vorelix-bridge.json", "/srv/game/addons"},
        {"/srv/vorelix/vorelix-bridge.json", "/srv"},
        {"/vorelix/vorelix-bridge.json", "/"},
        {"addons/vorelix/vorelix-bridge.json", "addons"},
        {"vorelix/vorelix-bridge.json", ""},
        {"vorelix-bridge.json", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrainingContentRoot(c.configFile), std::filesystem::path(c.root)) << c.configFile;
    }
}

TEST(TrainingContentRootTest, TheEquipmentPanelIsOpenForItsOwnerOrAnyoneButOnlyWhileOpen) {
    struct Case {
        bool open;
        int owner;
        int slot;
        bool answer;
    };
    // Slot -1 asks on behalf of anyone, so an open panel answers true. An owner of -1 does not
    // match slot 0, and a closed panel is refused even to its owner.
    const Case cases[] = {
        {true, 3, 3, true},   {true, 3, -1, true},  {true, 3, 4, false},
        {true, -1, 0, false}, {false, 3, 3, false}, {false, 3, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EquipmentPanelOpenFor(c.open, c.owner, c.slot), c.answer)
            << c.open << " owner=" << c.owner << " slot=" << c.slot;
    }
}

}  // namespace
}  // namespace vorelix::plugin
