// The Nades lineup markers on the product plug-in: once the training player is usable every
// lineup spot of the desk's de_dust2 data stands in the world (a trigger on the spot, a grenade
// model, small models for a spot of several grenade types), the hint panel names the lineup she
// stands at, the equipment panel's pick arms her, and the stop takes the markers away. Without
// the scene node's scale in the Schema the grenade models cannot be made and each spot shows a
// world text label instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kHintTitle = R"( panel="NadesHintTitle" name="text" value="A smoke")";
constexpr std::string_view kHintUse =
    R"( panel="NadesHintUseText" name="text" value="Teleport & aim")";
constexpr std::string_view kGrenadeModel = " model=weapons/models/grenade/";

class NadesMarkersTest : public TrainingLinkTest {
  protected:
    explicit NadesMarkersTest(InstalledPluginOptions options = {})
        : TrainingLinkTest(std::move(options)) {}

    // The desk's de_dust2 lineups and the start aimed at the A smoke, until `line` was printed
    // (the usable player's hint panel, or the start's progress as the desk heard it).
    void StartAtTheASmokeUntil(std::string_view line) {
        Run("desk nades-data de_dust2.json\n"
            "desk start-training Nades de_dust2 \"targetId\":\"d2-a-smoke\"\n");
        ASSERT_TRUE(StepUntil([&] { return out_.str().find(line) != std::string::npos; }))
            << out_.str();
    }

    // The lines `command` printed that start with `prefix`.
    std::vector<std::string> PrintedLines(const std::string& command, std::string_view prefix) {
        std::istringstream printed(Printed(command));
        std::vector<std::string> lines;
        for (std::string line; std::getline(printed, line);) {
            if (line.starts_with(prefix)) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::vector<std::string> Entities(std::string_view designer) {
        return PrintedLines("entities " + std::string(designer), "[sim] entity handle=");
    }
    static std::size_t GrenadeModels(const std::vector<std::string>& props) {
        return static_cast<std::size_t>(std::count_if(
            props.begin(), props.end(),
            [](const std::string& line) { return line.find(kGrenadeModel) != std::string::npos; }));
    }
};

// Four spots: a smoke, a flashbang, a smoke and molotov, an HE, smoke and flashbang. Each gets a
// trigger and a grenade model; the last two get a small model per grenade type (2 and 3): 9
// grenade models in all, beside the map's 3 logo billboards.
TEST_F(NadesMarkersTest, TheUsablePlayerSeesEverySpotUntilTheStop) {
    ASSERT_NO_FATAL_FAILURE(StartAtTheASmokeUntil(kHintTitle));
    ASSERT_TRUE(StepUntil([&] { return out_.str().find(kHintUse) != std::string::npos; }))
        << out_.str();
    // Both are the custom HUD layout's dialog variables for her slot.
    const std::string hint = out_.str();
    for (const std::string_view shown : {kHintTitle, kHintUse}) {
        const std::size_t line = hint.rfind('\n', hint.find(shown)) + 1;
        EXPECT_TRUE(std::string_view(hint).substr(line).starts_with(
            "[sim] hud-layout dialog-variable entity="))
            << shown << "\n"
            << hint;
        EXPECT_NE(hint.substr(line, hint.find('\n', line) - line).find(" slot=0 "),
                  std::string::npos)
            << shown;
    }

    // The 4 spots' triggers beside the map's 4 spawn points'.
    EXPECT_EQ(Entities("trigger_multiple").size(), 8U);
    const std::vector<std::string> props = Entities("prop_dynamic");
    EXPECT_EQ(GrenadeModels(props), 9U) << ::testing::PrintToString(props);
    // Their scale in the scene node: the flashbang's and the other grenades' floating models, the
    // small ones, and the logo billboards and de_dust2's two command wall panels at 1.
    const std::vector<std::string> fields =
        PrintedLines("fields prop_dynamic", "[sim] field handle=");
    for (const auto& [shown, count] :
         std::initializer_list<std::pair<std::string_view, std::size_t>>{
             {" m_CBodyComponent.m_pSceneNode.m_flScale=3.97", 3},
             {" m_CBodyComponent.m_pSceneNode.m_flScale=3.67", 1},
             {" m_CBodyComponent.m_pSceneNode.m_flScale=0.64", 5},
             {" m_CBodyComponent.m_pSceneNode.m_flScale=1.00", 5},
             {" m_fadeMinDist=100.00", 9}}) {
        EXPECT_EQ(std::count_if(fields.begin(), fields.end(),
                                [&](const std::string& line) { return line.ends_with(shown); }),
                  static_cast<std::ptrdiff_t>(count))
            << shown;
    }

    Run("desk training-hotkey-action training.equipmentMenuToggle\n");
    static_cast<void>(HandledLines(Lines().size()));
    const std::size_t clicked = Lines().size();
    Run("hudclick 0 latest equipment_primary_1\nframes 1\n");
    EXPECT_EQ(
        LinesStartingWith("[VORELIX] equipment-hud ", clicked),
        std::vector<std::string>{"[VORELIX] equipment-hud equipped slot=0 weapon=weapon_m4a1"});

    Run("desk stop-training\nawait training-completed\nframes 4\n");
    EXPECT_EQ(Entities("trigger_multiple"), std::vector<std::string>{});
    EXPECT_EQ(GrenadeModels(Entities("prop_dynamic")), 0U);
}

InstalledPluginOptions WithoutSceneNodeScale() {
    InstalledPluginOptions options;
    EXPECT_TRUE(options.engine.schema.RemoveField("CGameSceneNode", "m_flScale"));
    return options;
}

class NadesMarkersWithoutScaleTest : public NadesMarkersTest {
  protected:
    NadesMarkersWithoutScaleTest() : NadesMarkersTest(WithoutSceneNodeScale()) {}
};

// vorelix_sim --without-field CGameSceneNode::m_flScale: no grenade model at all; each spot keeps
// its trigger and shows its label (the first lineup's short grenade name, with the count when
// the spot has several).
TEST_F(NadesMarkersWithoutScaleTest, EachSpotShowsALabelInsteadOfItsModels) {
    ASSERT_NO_FATAL_FAILURE(StartAtTheASmokeUntil(kHintTitle));
    // The command walls' texts out of the way.
    Run("say 0 .s\nframes 2\n");
    // The spots' beside the map's 4 spawn points' triggers and number labels.
    EXPECT_EQ(Entities("trigger_multiple").size(), 8U);
    EXPECT_EQ(GrenadeModels(Entities("prop_dynamic")), 0U);
    EXPECT_EQ(Entities("point_worldtext").size(), 8U);
    std::vector<std::string> labels;
    for (const std::string& line : PrintedLines("fields point_worldtext", "[sim] field handle=")) {
        if (const std::size_t at = line.find(" m_messageText="); at != std::string::npos) {
            labels.push_back(line.substr(at + 1));
        }
    }
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels,
              (std::vector<std::string>{R"(m_messageText="1")", R"(m_messageText="1")",
                                        R"(m_messageText="2")", R"(m_messageText="2")",
                                        R"(m_messageText="FL")", R"(m_messageText="HE x3")",
                                        R"(m_messageText="SMK x2")", R"(m_messageText="SMK")"}));
}

}  // namespace
}  // namespace vorelix::sim::testing
