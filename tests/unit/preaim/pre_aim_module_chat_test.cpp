// The ".prefire" chat command on the simulated server in the test process, its lines said
// through the command service's chat dispatch as a player says them: every sub-command in test
// order with its usage text or reply (the English bundle loaded), the start requests it hands to
// the coordinator (the payload of a route, a map, automatic practice, after a preview start, with
// no map known, with a name no map can have), the target mode and Bot AI changes, the bot glow
// with its proxies, the alive bot indexes in lines of at most 180 characters, who may do what
// (a second human is refused in his own chat, his ordinary chat and bare words pass, he may read
// the status), lines of bots and stale senders, and a stop from inside the handler.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "sdk/entity_system.h"
#include "training/services/training_bot_glow_service.h"
#include "training/session/start_training_payload.h"
#include "ui/center_html_service.h"
#include "unit/golden_file.h"
#include "unit/preaim/pre_aim_module_flow_fixture.h"
#include "unit/sim_menu_panel.h"

namespace vorelix::preaim {
namespace {

constexpr std::string_view kChatTestRefusal = "Only the training player can do that.";
constexpr std::string_view kChatTestInvalidMap = "Prefire map name is invalid.";

class PreAimChatCommandTest : public PreAimFlowTest {
  protected:
    void SetUp() override {
        PreAimFlowTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const std::string bundle = testing::ReadWholeFile(VORELIX_ENGLISH_BUNDLE);
        std::string error;
        ASSERT_TRUE(others_.localizer.StoreBundle("en", bundle, error)) << error;
        // Pages open on the centre panel, where the test reads their titles.
        ASSERT_NO_FATAL_FAILURE(
            testing::PrepareSimMenuPanel(center_, others_, interfaces_, *engine_));
        // The glow's proxies follow their bot through the entity input service Load prepares.
        PrepareEntityInput();
        if (HasFatalFailure()) {
            return;
        }
        others_.glow.Prepare(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), lifecycle_,
                             *entitySystem_, others_.entityInput, players_);
        ASSERT_TRUE(others_.glow.IsReady()) << others_.glow.LastError();
        module_->SetModuleCallbacks(
            [this](const training::StartTrainingPayload& payload, std::string&) {
                requests_.push_back(payload);
                return true;
            },
            [this](std::string& stop_error) {
                ++stops_;
                if (!stopRefusal_.empty()) {
                    stop_error = stopRefusal_;
                    return false;
                }
                module_->Stop(training::TrainingStopReason::kAppRequested);
                return true;
            });
    }

    void TearDown() override {
        module_.reset();
        others_.glow.Reset();
        others_.menus.Reset();
        center_.Reset();
        PreAimFlowTest::TearDown();
    }

    // "alpha" in full mode (4 targets) with its training player Pia on CT.
    void StartAlpha() {
        pia_ = StartWithPlayer(FlowPayload("alpha"));
        ASSERT_TRUE(module_->RuntimeStatus().sessionActive);
    }

    // What Pia was told in chat while she said `text`.
    using PreAimFlowTest::Replies;
    PreAimSimLines Replies(std::string_view text) { return Replies(pia_, text, pia_); }

    // The title of the menu open on `player`'s panel, "none" without one.
    std::string MenuTitle(const players::PlayerRef& player) const {
        constexpr std::string_view kHead = "<font class='fontSize-m' color='#FFFFFF'>";
        const std::string& html = center_.Slot(player.slot).html;
        if (!others_.menus.IsOpen(player.slot) || !html.starts_with(kHead)) {
            return "none";
        }
        return html.substr(kHead.size(), html.find('<', kHead.size()) - kHead.size());
    }

    // A page history for the training player: the main page, then the Bot AI page through its
    // item (one tick later), so that his back key would return to the main page.
    void OpenBotAiPageThroughTheMain() {
        std::string error;
        ASSERT_TRUE(PreAimModuleAccess::OpenMenuPage(*module_, pia_, PreAimMenuPage::kMain,
                                                     "page:bot_ai", error))
            << error;
        ASSERT_TRUE(others_.menus.Select(pia_.slot, error)) << error;
        Tick();
        ASSERT_EQ(MenuTitle(pia_), "Bot AI");
    }

    // The live entities the glow service made of its proxies' designer name.
    std::size_t GlowProxies() {
        std::size_t count = 0;
        for (const std::uint32_t handle : engine_->Entities().Handles()) {
            const auto* instance =
                static_cast<const sdk::EntityInstance*>(engine_->Entities().Find(handle));
            const char* designer = instance->identity->designerName;
            if (designer != nullptr &&
                designer == training::TrainingBotGlowService::kProxyDesigner) {
                ++count;
            }
        }
        return count;
    }

    // A second human, on the spectators.
    players::PlayerRef JoinSecondHuman() {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_->Server().Connect("Sam", false, &slot, error)) << error;
        EXPECT_TRUE(engine_->Server().SetTeam(slot, 1, error)) << error;
        return {slot, players_.BeginSession(slot, engine_->Server().Client(slot)->steamId, false)};
    }

    ui::CenterHtmlService center_;
    players::PlayerRef pia_;
    std::vector<training::StartTrainingPayload> requests_;
    std::size_t stops_ = 0;
    std::string stopRefusal_;
};

// One row's start request: its map, route and automatic practice.
struct PreAimChatCommandTestRequest {
    std::string map;
    std::optional<std::string> route;
    bool autoPractice = false;
};

TEST_F(PreAimChatCommandTest, WithoutASessionEveryLinePasses) {
    const players::PlayerRef player = JoinSpawned("Pia", false, 3);
    for (const std::string_view text : {".prefire", "!pf status", "/preaim stop", "pf", "hello"}) {
        EXPECT_FALSE(Say(player, text)) << text;
    }
    StartAlpha();
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(Say(pia_, ".prefire status"));
    EXPECT_TRUE(ChatOf(player).empty());
    EXPECT_TRUE(ChatOf(pia_).empty());
    EXPECT_TRUE(requests_.empty());
}

// Every row in test order as the training player says it: what he is told, what is asked of
// the coordinator, and the menu page open for him afterwards. A row without its argument, and an
// unknown one, only opens a page, and starts its history afresh: with the Bot AI page opened
// through the main page before it, his back key closes the row's page instead of returning.
TEST_F(PreAimChatCommandTest, EachSubCommandAnswersWithItsReplyOrUsageOrRequest) {
    std::filesystem::create_directories(scenes_ / "prefire" / "de_mirage");
    std::ofstream(scenes_ / "prefire" / "de_mirage" / "delta.txt")
        << "1 1\n0 0 0 0 0 0\n7 0 0 0 0 0\n8 0 0 0 0 0\n";
    StartAlpha();
    constexpr std::string_view kMain = "Prefire training";
    const std::string routes_of_dust2 = std::string(kMain) + " - de_dust2";
    const std::string routes_of_mirage = std::string(kMain) + " - de_mirage";
    const struct {
        std::string_view text;
        PreAimSimLines replies;
        std::optional<PreAimChatCommandTestRequest> request;
        std::string_view page = {};  // the title of the page the row opens
    } cases[] = {
        {".prefire", {}, std::nullopt, kMain},
        {"pf", {}, std::nullopt, kMain},
        {"!PF menu", {}, std::nullopt, kMain},
        {"/preaim open", {}, std::nullopt, kMain},
        {".prefire 0", {}, std::nullopt, kMain},
        {".prefire 1", {}, PreAimChatCommandTestRequest{"de_dust2", "1", false}},
        {".prefire 4096", {}, PreAimChatCommandTestRequest{"de_dust2", "4096", false}},
        {".prefire 4097", {}, std::nullopt, kMain},
        {".prefire AUTO", {}, PreAimChatCommandTestRequest{"de_dust2", std::nullopt, true}},
        {".prefire prac", {}, std::nullopt, routes_of_dust2},
        {".prefire prac 2", {}, PreAimChatCommandTestRequest{"de_dust2", "2", false}},
        {".prefire prac two", {"Usage: .prefire prac <route number>"}, std::nullopt},
        {".prefire map", {}, std::nullopt, "Prefire maps"},
        {".prefire map mirage", {}, std::nullopt, routes_of_mirage},
        {".prefire map mirage later",
         {"Usage: .prefire map <map> [auto|route number]"},
         std::nullopt},
        {".prefire map de_a+b", {std::string(kChatTestInvalidMap)}, std::nullopt},
        {".prefire map de_a+b 2", {std::string(kChatTestInvalidMap)}, std::nullopt},
        {".prefire map nuke Auto", {}, PreAimChatCommandTestRequest{"de_nuke", std::nullopt, true}},
        {".prefire df", {}, std::nullopt, "Player rule"},
        {".prefire df 6", {"Usage: .prefire df <0-5>"}, std::nullopt},
        {".prefire Rule 4", {"Prefire training player rule updated: D4."}, std::nullopt},
        {".prefire mode", {}, std::nullopt, "Target mode"},
        {".prefire mode sometimes", {"Usage: .prefire mode <full|rand>"}, std::nullopt},
        {".prefire mode RAND", {"Prefire training target mode updated: Random."}, std::nullopt},
        {".prefire mode 1", {"Prefire training target mode updated: Full."}, std::nullopt},
        {".prefire ai", {}, std::nullopt, "Bot AI"},
        {".prefire ai 4", {"Usage: .prefire ai <0-3>"}, std::nullopt},
        {".prefire bot", {}, std::nullopt, "Bot weapon"},
        {".prefire bot MP5 SD", {"Usage: .prefire bot <random|weapon|0-18>"}, std::nullopt},
        {".prefire bw M4A4", {"Usage: .prefire bot <random|weapon|0-18>"}, std::nullopt},
        {".prefire weapon mp5sd", {"Prefire training Bot weapon updated: mp5sd."}, std::nullopt},
        {".prefire g maybe", {"Usage: .prefire g [on|off]"}, std::nullopt},
        {".prefire status", {"Prefire training: alpha 0/4"}, std::nullopt},
        {".prefire HELP",
         {".prefire [auto|prac|map|df|mode|ai|bot|i|g|status|stop]"},
         std::nullopt},
        {".prefire bogus", {}, std::nullopt, kMain},
        // The words after the eighth are ignored; those before count.
        {".prefire df 3 a b c d e f g h",
         {"Prefire training player rule updated: D3."},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.page.empty()) {
            OpenBotAiPageThroughTheMain();
        }
        requests_.clear();
        EXPECT_EQ(Replies(c.text), c.replies);
        ASSERT_EQ(requests_.size(), c.request.has_value() ? 1U : 0U);
        if (c.request.has_value()) {
            EXPECT_EQ(requests_[0].map, c.request->map);
            EXPECT_EQ(requests_[0].targetId, c.request->route);
            EXPECT_EQ(requests_[0].autoPractice, c.request->autoPractice);
        }
        EXPECT_EQ(MenuTitle(pia_), c.page.empty() ? "none" : c.page);
        if (!c.page.empty()) {
            std::string error;
            EXPECT_TRUE(module_->MenuBack(pia_.slot, error)) << error;
            EXPECT_EQ(MenuTitle(pia_), "none") << "the history before the row is gone";
        }
    }
    EXPECT_EQ(Word("playerRule"), "3");
    EXPECT_EQ(Word("trainingMode"), "1");
    EXPECT_EQ(Word("botWeapon"), "12") << "mp5sd";
    EXPECT_EQ(stops_, 0U);
    EXPECT_TRUE(module_->RuntimeStatus().sessionActive);
}

// The start payload: the kept one copied with source "native-menu", the typed map lowered with
// "de_" in front, the route as text and the settings the player chose.
TEST_F(PreAimChatCommandTest, AMapWithARouteAsksForThatRouteWithTheCurrentSettings) {
    StartAlpha();
    for (const std::string_view text : {".prefire df 4", ".prefire bot ak47"}) {
        ASSERT_TRUE(Say(pia_, text)) << text;
    }
    requests_.clear();
    EXPECT_TRUE(Replies("!PF MAP Mirage 3").empty());
    ASSERT_EQ(requests_.size(), 1U);
    const training::StartTrainingPayload& request = requests_[0];
    EXPECT_EQ(request.module, "PreAim");
    EXPECT_EQ(request.map, "de_mirage");
    EXPECT_EQ(request.locale, "en");
    EXPECT_EQ(request.source, "native-menu");
    EXPECT_EQ(request.scenarioSource, "local") << "kept from the running payload";
    EXPECT_FALSE(request.scenarioId.has_value());
    EXPECT_EQ(request.targetId, "3");
    EXPECT_EQ(request.autoPractice, false);
    EXPECT_EQ(request.trainingMode, 1);
    EXPECT_EQ(request.playerRule, 4);
    EXPECT_EQ(request.botAiDifficulty, 1);
    EXPECT_EQ(request.botWeapon, 2);

    // The name alone is the map the routes page lists; a name no map can have reaches nothing.
    EXPECT_TRUE(Replies(".prefire map Mirage").empty());
    EXPECT_EQ(PreAimModuleAccess::SessionMapName(*module_), "de_mirage");
    EXPECT_EQ(Replies(".prefire map de_a+b"), PreAimSimLines{std::string(kChatTestInvalidMap)});
    EXPECT_EQ(Replies(".prefire map ../x 1"), PreAimSimLines{std::string(kChatTestInvalidMap)});
    EXPECT_EQ(PreAimModuleAccess::SessionMapName(*module_), "de_mirage");
    EXPECT_TRUE(Replies(".prefire prac").empty());
    EXPECT_EQ(PreAimModuleAccess::SessionMapName(*module_), "de_dust2") << "the module's map";
    EXPECT_EQ(requests_.size(), 1U);
}

TEST_F(PreAimChatCommandTest, StartRequestsAfterAPreviewWithoutAMapAndOfARandomRoute) {
    // After a preview of the scene editor's scenes the official scenes are asked for again.
    training::StartTrainingPayload preview = FlowPayload("alpha");
    preview.editorPreview = true;
    preview.editorSceneDirectory = scenes_;
    preview.scenarioId = "alpha";
    pia_ = StartWithPlayer(preview);
    ASSERT_TRUE(module_->RuntimeStatus().sessionActive);
    EXPECT_TRUE(Replies(".prefire 2").empty());
    ASSERT_EQ(requests_.size(), 1U);
    EXPECT_EQ(requests_[0].scenarioSource, "official");
    EXPECT_FALSE(requests_[0].editorPreview);
    EXPECT_TRUE(requests_[0].editorSceneDirectory.empty());
    EXPECT_FALSE(requests_[0].scenarioId.has_value());

    // A random route: no route, automatic practice.
    std::string error;
    EXPECT_TRUE(PreAimModuleAccess::RequestRandomRoute(*module_, "de_inferno", error)) << error;
    ASSERT_EQ(requests_.size(), 2U);
    EXPECT_EQ(requests_[1].map, "de_inferno");
    EXPECT_FALSE(requests_[1].targetId.has_value());
    EXPECT_EQ(requests_[1].autoPractice, true);
    EXPECT_FALSE(PreAimModuleAccess::RequestRandomRoute(*module_, "", error));
    EXPECT_EQ(error, "Prefire random route request requires a map.");

    // No map known: nothing is asked.
    PreAimModuleAccess::ForgetMapName(*module_);
    EXPECT_EQ(Replies(".prefire 3"), PreAimSimLines{"Prefire training request is incomplete."});
    EXPECT_EQ(Replies(".prefire auto"), PreAimSimLines{"Prefire training request is incomplete."});
    EXPECT_EQ(requests_.size(), 2U);
}

TEST_F(PreAimChatCommandTest, ABotAiLevelAsksForItsTreeASecondLater) {
    StartAlpha();
    const std::size_t mark = CommandMark();
    EXPECT_EQ(Replies(".prefire BotAI 3"),
              PreAimSimLines{"Prefire training Bot AI updated: level 3."});
    EXPECT_EQ(Word("botAi"), "3");
    Wall(1100);
    const PreAimSimLines commands = CommandsSince(mark);
    EXPECT_NE(std::find(commands.begin(), commands.end(),
                        "mp_bot_ai_bt \"scripts/ai/_v/20/preaim/trees/preaim_expert.kv3\""),
              commands.end());
}

TEST_F(PreAimChatCommandTest, TheGlowPutsTwoProxiesOnEachBotAndTheBareWordTogglesIt) {
    StartAlpha();
    ManagedBot("b1");
    ManagedBot("b2");
    ASSERT_EQ(GlowProxies(), 0U);

    EXPECT_EQ(Replies(".prefire g on"), PreAimSimLines{"Prefire Bot glow: on."});
    EXPECT_EQ(others_.glow.CountOwnerGlows(PreAimModule::kBotGlowOwner), 2U);
    EXPECT_EQ(GlowProxies(), 4U);

    EXPECT_EQ(Replies(".prefire g"), PreAimSimLines{"Prefire Bot glow: off."});
    EXPECT_EQ(others_.glow.CountOwnerGlows(PreAimModule::kBotGlowOwner), 0U);
    for (const ManagedBotBinding& binding : PreAimModuleAccess::ManagedBots(*module_)) {
        EXPECT_FALSE(binding.glowApplied);
        EXPECT_EQ(binding.glowPawn, -1);
    }
    EXPECT_EQ(Replies(".prefire glow"), PreAimSimLines{"Prefire Bot glow: on."});

    // A service that is not ready says why; turning off needs none.
    others_.glow.Reset();
    const PreAimSimLines refused = Replies(".prefire g 1");
    ASSERT_EQ(refused.size(), 1U);
    EXPECT_EQ(refused[0], others_.glow.LastError().empty()
                              ? std::string("Prefire Bot glow service is not ready.")
                              : others_.glow.LastError());
    EXPECT_EQ(Replies(".prefire g off"), PreAimSimLines{"Prefire Bot glow: off."});
}

TEST_F(PreAimChatCommandTest, AliveBotIndexesComeInLinesOfAtMost180Characters) {
    StartAlpha();
    EXPECT_EQ(Replies(".prefire i"), PreAimSimLines{"Prefire alive Bot indexes: none."});

    const players::PlayerRef first = ManagedBot("b1");
    ManagedBot("b2");
    std::vector<ManagedBotBinding>& bindings = PreAimModuleAccess::ManagedBots(*module_);
    ASSERT_EQ(bindings.size(), 2U);
    const std::string expected =
        "Prefire alive Bot indexes: " + std::to_string(bindings[0].targetIndex + 1) + ", " +
        std::to_string(bindings[1].targetIndex + 1);
    EXPECT_EQ(Replies(".prefire bots"), PreAimSimLines{expected});

    // A dead bot is left out; a second human may ask and is answered in his own chat.
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(first.slot, error)) << error;
    const players::PlayerRef sam = JoinSecondHuman();
    EXPECT_EQ(Replies(sam, ".prefire idx", sam),
              PreAimSimLines{"Prefire alive Bot indexes: " +
                             std::to_string(bindings[1].targetIndex + 1)});

    // Forty numbers of four digits (the live bot's binding forty times): 25 fill a line to 175
    // characters, the 26th would make 181.
    const players::PlayerIdentity live = bindings[1].bot;
    bindings.clear();
    for (std::uint64_t target = 999; target < 1039; ++target) {
        ManagedBotBinding& binding = bindings.emplace_back();
        binding.bot = live;
        binding.targetIndex = target;
    }
    const PreAimSimLines lines = Replies(".prefire indexes");
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].size(), 175U);
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 180U);
        ASSERT_TRUE(line.starts_with("Prefire alive Bot indexes: ")) << line;
        joined += (joined.empty() ? "" : ", ") + line.substr(27);
    }
    std::string numbers;
    for (std::uint64_t number = 1000; number <= 1039; ++number) {
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
    }
    EXPECT_EQ(joined, numbers);
}

// Only the training player changes the session; anyone else is refused in his own chat, may
// read, and keeps his ordinary chat. Lines of bots and of stale senders are taken and dropped.
TEST_F(PreAimChatCommandTest, OnlyTheTrainingPlayerChangesTheSession) {
    others_.diagnostics.enabled = true;
    StartAlpha();
    ManagedBot("b1");
    const players::PlayerRef sam = JoinSecondHuman();
    const std::string menu_map = PreAimModuleAccess::SessionMapName(*module_);
    const std::string status = "Prefire training: alpha 0/4";
    const PreAimSimLines refusal = {std::string(kChatTestRefusal)};
    const struct {
        std::string_view text;
        bool taken;
        PreAimSimLines replies;
        bool page = false;  // a page asked for, refused by the menu: one surface failure
    } cases[] = {
        {".prefire stop", true, refusal},
        {"!pf exit", true, refusal},
        {".prefire 2", true, refusal},
        {".prefire auto", true, refusal},
        {".prefire prac 2", true, refusal},
        {".prefire map nuke 2", true, refusal},
        {".prefire map de_a+b 2", true, refusal},
        {".prefire df 5", true, refusal},
        {".prefire mode full", true, refusal},
        {".prefire ai 3", true, refusal},
        {".prefire bot ak47", true, refusal},
        {".prefire g", true, refusal},
        {".prefire g on", true, refusal},
        {"hello", false, {}},
        {"pf", false, {}},
        {"prefire stop", false, {}},
        {"preaim status", false, {}},
        {".prefire status", true, {status}},
        {".prefire help", true, {".prefire [auto|prac|map|df|mode|ai|bot|i|g|status|stop]"}},
        {".prefire", true, {}, true},
        {".prefire map", true, {}, true},
        {".prefire map mirage", true, {}, true},
        {".prefire prac", true, {}, true},
        {".prefire df", true, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::size_t pia_before = ChatOf(pia_).size();
        const std::size_t before = ChatOf(sam).size();
        const std::size_t failures = LogWith("operation=surface-failure").size();
        EXPECT_EQ(Say(sam, c.text), c.taken);
        EXPECT_EQ(LogWith("operation=surface-failure").size(), failures + (c.page ? 1 : 0));
        PreAimSimLines told = ChatOf(sam);
        told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(told, c.replies);
        EXPECT_EQ(ChatOf(pia_).size(), pia_before) << "nothing reaches the training player";
    }
    EXPECT_TRUE(module_->RuntimeStatus().sessionActive);
    EXPECT_EQ(stops_, 0U);
    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(PreAimModuleAccess::SessionMapName(*module_), menu_map);
    EXPECT_EQ(Word("playerRule"), "2");
    EXPECT_EQ(Word("botAi"), "1");
    EXPECT_EQ(Word("botWeapon"), "0");
    EXPECT_EQ(others_.glow.CountOwnerGlows(PreAimModule::kBotGlowOwner), 0U);

    // The training player's bare word is his command.
    EXPECT_EQ(Replies("PF status"), PreAimSimLines{status});

    // A bot's line and a line of a sender no longer current are taken and change nothing.
    const players::PlayerRef bot = JoinSpawned("b9", true, 2);
    const players::PlayerRef stale{pia_.slot, pia_.sessionId + 100};
    const std::size_t pia_before = ChatOf(pia_).size();
    const std::size_t failures = LogWith("operation=surface-failure").size();
    for (const players::PlayerRef& speaker : {bot, stale}) {
        EXPECT_TRUE(Say(speaker, ".prefire stop"));
        EXPECT_TRUE(Say(speaker, ".prefire status"));
    }
    EXPECT_EQ(LogWith("operation=surface-failure").size(), failures + 4);
    EXPECT_TRUE(ChatOf(bot).empty());
    EXPECT_EQ(ChatOf(pia_).size(), pia_before);
    EXPECT_EQ(stops_, 0U);
    EXPECT_TRUE(module_->RuntimeStatus().sessionActive);
}

// The stop callback stops the module while its chat handler runs; a refused stop says why.
TEST_F(PreAimChatCommandTest, AStopFromTheChatEndsTheSessionFromInsideTheHandler) {
    StartAlpha();
    ManagedBot("b1");
    stopRefusal_ = "No training session is active.";
    EXPECT_EQ(Replies(".prefire stop"), PreAimSimLines{stopRefusal_});
    EXPECT_TRUE(module_->RuntimeStatus().sessionActive);

    stopRefusal_.clear();
    EXPECT_TRUE(Replies(".prefire EXIT").empty());
    EXPECT_EQ(stops_, 2U);
    EXPECT_FALSE(module_->RuntimeStatus().sessionActive);
    EXPECT_FALSE(Say(pia_, ".prefire status")) << "the handler went with the session";
    Tick();
    Wall(100);
}

}  // namespace
}  // namespace vorelix::preaim
