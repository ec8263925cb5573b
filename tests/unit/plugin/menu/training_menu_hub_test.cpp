/*
 * Drives the training menu hub through its public calls and reads the effects from callbacks the
 * fixture hands it. A selection, toggle or key press goes in; stops, starts and ended previews
 * land in a journal, printed text in a list of HUD lines, failures in the captured console, and
 * player lookups in a counter. The callbacks read fixture fields when they are called, so a test
 * changes the status, the running module or an error text between calls without preparing the hub
 * again. A key press counts only after the slot was bound to the router through the hub.
 */
#include "plugin/menu/training_menu_hub.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "plugin/menu/training_player_ownership.h"
#include "plugin/notices/training_notices.h"
#include "runtime/main_scheduler.h"
#include "training/services/training_equipment_hud.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_coordinator.h"
#include "training/session/training_menu_registry.h"
#include "training/session/training_module.h"
#include "ui/hud_service.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"
#include "unit/named_training_module.h"
#include "unit/plugin/console_capture.h"

namespace vorelix::plugin::menu {
namespace {

using testing::CapturedLines;
using testing::CapturePrintf;

// Nanoseconds in a millisecond: the hub takes its drain time in nanoseconds, so 1149 * kMs is 1149
// ms.
constexpr std::uint64_t kMs = 1'000'000;
// The scoreboard key's button (the menu key).
constexpr std::uint64_t kMenuButton = 0x200000000;

// A module that trains one player and counts its menu toggles.
class TrainingPlayerModule final : public vorelix::testing::NamedTrainingModule {
  public:
    // The name is what the hub puts into its own refusal sentence when the module gives none.
    TrainingPlayerModule() : NamedTrainingModule("SprayControl") {}
    // Builds the status afresh on each call, so a test can bind another player by assigning
    // trainingPlayer between two selections. The other status fields keep their defaults.
    training::TrainingPlayerStatus GetTrainingPlayerStatus() override {
        training::TrainingPlayerStatus status;
        status.player = trainingPlayer;
        return status;
    }

    // Left at its default it binds nobody, and then any human may stop or switch the training.
    players::PlayerIdentity trainingPlayer;
};

// One printed line. The text is an owned string because the callback receives only a view, which
// need not outlive the call.
struct HudLine {
    std::int32_t slot;
    std::uint32_t channel;
    std::string text;
};

// The hub over fake players, a fake HUD, a recording coordinator, a real menu registry and an
// unprepared menu service (its pages refuse to open, as without a centre HTML panel).
class TrainingMenuHubTest : public ::testing::Test {
  protected:
    // The callbacks capture the fixture itself rather than values, so the sessions can be filled
    // in after Prepare and still be seen by every later call.
    TrainingMenuHubTest() {
        // The captured console lines are not part of the fixture, so without this a test that
        // expects exactly one line could also count those of an earlier test.
        CapturedLines().clear();
        map.Start("de_mirage");
        status.activeMap = "de_mirage";
        // The first string is the key that a "module:" row, the start request and the console line
        // use.
        registry.Register({"PreAim", "Prefire"});
        registry.Register({"SprayControl", "Spray Control"});
        HubPlayers players;
        // The chat check receives an identity and the menu check a reference; both come down to
        // the same slot range, so the two ways in agree on who is human.
        players.isChatPlayer = [this](const players::PlayerIdentity& speaker) {
            return IsHuman(speaker.slot);
        };
        players.isMenuPlayer = [this](const players::PlayerRef& player) {
            return IsHuman(player.slot);
        };
        // Counting lookups makes an accepted key press visible although no page can open here.
        // Slots outside 0 to 63 throw from at(), and slots 8 to 63 are found too, as bots.
        players.find = [this](std::int32_t slot,
                              std::string&) -> std::optional<players::PlayerRef> {
            ++finds;
            return players::PlayerRef{slot, sessions.at(static_cast<std::size_t>(slot))};
        };
        // The copy captures the same fixture, so lookups made through either callback raise the
        // same counter.
        players.lookup = players.find;
        players.resolveEvent = [](std::int32_t) { return std::nullopt; };
        players.list = [](std::vector<players::PlayerRef>&, std::string&) { return true; };
        players.isValid = [](const players::PlayerRef&) { return true; };
        // The complement of the human check: slot 9 is a bot here, which the tests use for a
        // player who may not act.
        players.isBot = [this](const players::PlayerRef& player) { return !IsHuman(player.slot); };
        // Hands out the address of the slot's entry in pawns. PressMenuKey records buttons under
        // that same address, which is how a press finds its way back to the slot that was bound.
        players.movementServices = [this](const players::PlayerRef& player, void*& services,
                                          std::string&) {
            services = &pawns.at(static_cast<std::size_t>(player.slot));
            return true;
        };
        hub.Prepare({
            .menus = menus,
            .menuInput = router,
            .scheduler = scheduler,
            .map = map,
            .localizer = localizer,
            .menuRegistry = registry,
            .equipmentPanel = equipmentPanel,
            .notices = notices,
            .players = std::move(players),
            .playerEvents = {},
            .printHud =
                [this](std::uint32_t slot, std::uint32_t channel, std::string_view text) {
                    // Records the line and reports success, so no test here covers a HUD that
                    // refuses a line.
                    hud.push_back({static_cast<std::int32_t>(slot), channel, std::string(text)});
                    return true;
                },
            .coordinatorStatus = [this]() -> const training::TrainingCoordinatorStatus& {
                // Returns a reference to the fixture's status, so a map, locale or error code set
                // later in a test is seen by the hub.
                return status;
            },
            .activeModule = [this]() -> training::TrainingModule* { return activeModule; },
            .moduleSet = []() -> training::TrainingModuleSet* { return nullptr; },
            .endScenePreview = [this] { journal.emplace_back("end-preview"); },
            .stopTraining =
                [this](std::string& error) {
                    // The entry is written before the result is decided, so the journal shows a
                    // refused stop as well. An empty stopError means success.
                    journal.emplace_back("stop");
                    error = stopError;
                    return stopError.empty();
                },
            .startTraining =
                [this](const training::StartTrainingPayload& request, std::string& error) {
                    // Module, map and locale go into one string, so a single comparison checks the
                    // whole request, as in "start SprayControl de_mirage de".
                    journal.push_back("start " + request.module + " " + request.map + " " +
                                      request.locale);
                    error = startError;
                    return startError.empty();
                },
            .print = &CapturePrintf,
        });
        // Must follow map.Start above, so that the router is given the generation of the started
        // map.
        router.Reset(map.generation);
        // Gives each slot its own session that is never zero: slot 2 gets 102 and slot 3 gets 103.
        for (std::size_t slot = 0; slot < sessions.size(); ++slot) {
            sessions[slot] = 100 + slot;
        }
    }

    bool IsHuman(std::int32_t slot) const { return slot >= 0 && slot < 8; }

    // Takes the session as it is now, so a test that raises sessions[3] gets a reference to a
    // different player in the same slot.
    players::PlayerRef Player(std::int32_t slot) const {
        return {slot, sessions.at(static_cast<std::size_t>(slot))};
    }

    static ui::MenuSelection Row(std::int32_t slot, std::string item) {
        ui::MenuSelection selection;
        selection.slot = slot;
        selection.itemId = std::move(item);
        return selection;
    }

    // Keeps the printing order, so a test can rely on the last entry being the latest line of that
    // channel.
    std::vector<std::string> Texts(std::uint32_t channel) const {
        std::vector<std::string> texts;
        for (const HudLine& line : hud) {
            if (line.channel == channel) {
                texts.push_back(line.text);
            }
        }
        return texts;
    }

    // One press of the scoreboard key by the slot's pawn, drained at `now`.
    void PressMenuKey(std::int32_t slot, std::uint64_t now) {
        const void* pawn = &pawns.at(static_cast<std::size_t>(slot));
        // The second record reports no buttons at all, so the next press of the same pawn starts
        // from a released key and is not a key held down.
        router.RecordButtons(pawn, kMenuButton);
        router.RecordButtons(pawn, 0);
        hub.DrainInput(now);
    }

    ui::MenuService menus;
    ui::MenuInputRouter router;
    runtime::MainScheduler scheduler;
    MapLifecycleRecord map;
    i18n::Localizer localizer;
    training::TrainingMenuRegistry registry;
    training::TrainingEquipmentHud equipmentPanel;
    notices::TrainingNotices notices;
    training::TrainingCoordinatorStatus status;
    TrainingPlayerModule module;
    // Null means that no training runs; the console line of a failed switch then says "from=none".
    training::TrainingModule* activeModule = nullptr;
    std::array<std::uint64_t, 64> sessions{};
    // Only the addresses matter: each slot needs one of its own to serve as its pawn. The values
    // are not read.
    std::array<int, 64> pawns{};
    std::vector<HudLine> hud;
    std::vector<std::string> journal;
    // Empty means that the fake stop succeeds; any other text is returned as its error. startError
    // works the same way.
    std::string stopError;
    std::string startError;
    int finds = 0;
    // Declared last, so it is destroyed first, while everything its callbacks point at is still
    // alive.
    TrainingMenuHub hub;
};

// The returned bool tells whether the page stays open. Both "page:modules" cases expect true,
// because a switch page that fails to open must leave the player the root page he came from.
TEST_F(TrainingMenuHubTest, RootRowsOpenTheSwitchPageStopOrKeepTheMenuOpen) {
    struct Case {
        const char* name;
        const char* item;
        const char* activeMap;
        bool keepsOpen;
        std::vector<std::string> journal;
        std::vector<std::string> chat;
    };
    const Case cases[] = {
        {"modules without a map: the switch page refuses",
         "page:modules",
         "",
         true,
         {},
         {"Training module switch requires an active map."}},
        {"modules with a map: the page's own refusal reaches the chat",
         "page:modules",
         "de_mirage",
         true,
         {},
         {"Menu open requires a ready game-thread service, active map, and valid player slot."}},
        {"stop: the preview ends first",
         "stop",
         "de_mirage",
         false,
         {"end-preview", "stop"},
         {"training.menu.stopRequested"}},
        {"a disabled line keeps the menu", "current", "de_mirage", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one hub and fixture, so the records of the case before must go or the
        // exact comparisons below would fail.
        hud.clear();
        journal.clear();
        status.activeMap = c.activeMap;
        EXPECT_EQ(hub.HandleRootSelection(Row(2, c.item), Player(2)), c.keepsOpen);
        EXPECT_EQ(journal, c.journal);
        EXPECT_EQ(Texts(ui::HudService::kChatChannel), c.chat);
    }
}

TEST_F(TrainingMenuHubTest, AFailedStopTellsThePlayerAndTheConsole) {
    stopError = "Training stop refused.";
    // A failed stop closes the page just as a successful one does; the player learns of the
    // failure from the chat.
    EXPECT_FALSE(hub.HandleRootSelection(Row(2, "stop"), Player(2)));
    EXPECT_EQ(Texts(ui::HudService::kChatChannel),
              (std::vector<std::string>{"Training stop refused."}));
    ASSERT_EQ(CapturedLines().size(), 1U);
    EXPECT_EQ(CapturedLines()[0],
              "[VORELIX] training menu stop failed slot=2 error=Training stop refused.");
}

TEST_F(TrainingMenuHubTest, ASelectionActsOnlyForItsOwnHumanPlayer) {
    // Another slot's selection, or a player who is no longer a human, closes the page.
    EXPECT_FALSE(hub.HandleRootSelection(Row(3, "stop"), Player(2)));
    // Row and player agree on slot 9 here, so only the check for a human can refuse. In the call
    // above both slots are human and only the mismatch can.
    EXPECT_FALSE(hub.HandleRootSelection(Row(9, "stop"), Player(9)));
    EXPECT_FALSE(hub.HandleModuleSwitchSelection(Row(9, "module:PreAim"), Player(9)));
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(hud.empty());
}

TEST_F(TrainingMenuHubTest, OnlyTheTrainingPlayerMayStopOrSwitchARunningTraining) {
    // Copies session 103 into the identity, so later changes to sessions[3] do not reach the bound
    // player.
    module.trainingPlayer = {3, 3, sessions[3]};
    activeModule = &module;

    EXPECT_FALSE(hub.HandleRootSelection(Row(4, "stop"), Player(4)));
    EXPECT_FALSE(hub.HandleModuleSwitchSelection(Row(4, "module:PreAim"), Player(4)));
    EXPECT_TRUE(journal.empty());
    // One sentence for each of the two refused calls, the stop and the switch.
    EXPECT_EQ(Texts(ui::HudService::kChatChannel),
              (std::vector<std::string>(2, kOnlyTrainingPlayerText)));

    // The same slot with a later session is another player.
    hud.clear();
    // Player(3) now carries session 104 while the module still holds 103, so slot 3 is refused
    // although the slot number matches.
    sessions[3] += 1;
    EXPECT_FALSE(hub.HandleRootSelection(Row(3, "stop"), Player(3)));
    EXPECT_TRUE(journal.empty());

    // Back to 103: the same call now passes, which shows that the session alone caused the
    // refusal.
    sessions[3] -= 1;
    EXPECT_FALSE(hub.HandleRootSelection(Row(3, "stop"), Player(3)));
    EXPECT_EQ(journal, (std::vector<std::string>{"end-preview", "stop"}));

    // A module that trains nobody leaves the choice to anyone.
    journal.clear();
    module.trainingPlayer = {};
    EXPECT_FALSE(hub.HandleRootSelection(Row(4, "stop"), Player(4)));
    EXPECT_EQ(journal, (std::vector<std::string>{"end-preview", "stop"}));
}

// The row's key is matched in any case, but the request carries the registered spelling. Map and
// locale come from the coordinator's status. The expected texts are message keys, as the fixture
// gives its localizer no texts.
TEST_F(TrainingMenuHubTest, AModuleRowStartsThatModuleOnTheActiveMap) {
    status.locale = "de";
    EXPECT_FALSE(hub.HandleModuleSwitchSelection(Row(2, "module:sprayCONTROL"), Player(2)));
    EXPECT_EQ(journal, (std::vector<std::string>{"start SprayControl de_mirage de"}));
    EXPECT_EQ(Texts(ui::HudService::kChatChannel),
              (std::vector<std::string>{"training.menu.switch.requested"}));
    EXPECT_EQ(Texts(ui::HudService::kCentreChannel),
              (std::vector<std::string>{"training.menu.switch.center"}));
}

TEST_F(TrainingMenuHubTest, AFailedSwitchSaysWhyUnlessTheMapDataNoticeWill) {
    struct Case {
        const char* name;
        const char* errorCode;
        bool errorInChat;
    };
    const Case cases[] = {
        {"another failure", "TRAINING_START_FAILED", true},
        {"missing map data has its own notice", "TRAINING_MAP_DATA_MISSING", false},
    };
    startError = "Start refused.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hud.clear();
        CapturedLines().clear();
        // The fake start sets only the error text, so the code that decides about the chat line
        // has to be in the status beforehand.
        status.lastErrorCode = c.errorCode;
        EXPECT_FALSE(hub.HandleModuleSwitchSelection(Row(2, "module:PreAim"), Player(2)));
        const std::vector<std::string> chat = Texts(ui::HudService::kChatChannel);
        ASSERT_FALSE(chat.empty());
        // Only the last chat line is compared, so lines printed before the failure do not matter.
        EXPECT_EQ(chat.back() == "Start refused.", c.errorInChat);
        ASSERT_EQ(CapturedLines().size(), 1U);
        EXPECT_EQ(CapturedLines()[0],
                  "[VORELIX] training menu switch failed slot=2 from=none to=PreAim "
                  "map=de_mirage error=Start refused.");
    }
}

TEST_F(TrainingMenuHubTest, AnUnknownModuleRowStartsNothing) {
    EXPECT_FALSE(hub.HandleModuleSwitchSelection(Row(2, "module:DevBotPool"), Player(2)));
    EXPECT_TRUE(journal.empty());
    // Checks that the player is told something, without fixing the wording.
    ASSERT_EQ(Texts(ui::HudService::kChatChannel).size(), 1U);
    // "back" and the disabled lines keep the page.
    EXPECT_TRUE(hub.HandleModuleSwitchSelection(Row(2, "switch:none"), Player(2)));
    EXPECT_TRUE(journal.empty());
}

// An accepted press does exactly one lookup, so finds counts the presses that acted. Binding a
// slot does no lookup: after two bindings and one press the counter is 1.
TEST_F(TrainingMenuHubTest, TheScoreboardKeyActsOncePerDebounceWindowOfItsSlot) {
    std::string error;
    ASSERT_TRUE(hub.BindInput(Player(2), error)) << error;
    ASSERT_TRUE(hub.BindInput(Player(5), error)) << error;

    PressMenuKey(2, 1000 * kMs);
    EXPECT_EQ(finds, 1);
    // A second press inside 150 ms is dropped; another slot has its own window.
    PressMenuKey(2, 1149 * kMs);
    EXPECT_EQ(finds, 1);
    PressMenuKey(5, 1100 * kMs);
    EXPECT_EQ(finds, 2);
    // Exactly 150 ms after the accepted press at 1000 ms, so the window has ended. The press
    // dropped at 1149 ms did not extend it.
    PressMenuKey(2, 1150 * kMs);
    EXPECT_EQ(finds, 3);

    // A client that left takes its window along: the slot's next player is not held back.
    hub.ForgetInputSlot(2);
    ASSERT_TRUE(hub.BindInput(Player(2), error)) << error;
    // Only 10 ms after the last accepted press of this slot; it acts because forgetting the slot
    // removed the window.
    PressMenuKey(2, 1160 * kMs);
    EXPECT_EQ(finds, 4);

    // So does the level change's reset.
    hub.ResetInput();
    // The reset drops the bindings as well as the windows, so slot 5 has to be bound again. Its
    // press at 1170 ms comes 70 ms after its last one and would otherwise be dropped.
    EXPECT_EQ(router.BoundCount(), 0);
    ASSERT_TRUE(hub.BindInput(Player(5), error)) << error;
    PressMenuKey(5, 1170 * kMs);
    EXPECT_EQ(finds, 5);
}

// The active module's menu slots as the base leaves them refuse without a sentence: the hub
// names the module, for the chat word and the scoreboard key alike.
TEST_F(TrainingMenuHubTest, AModuleMenuRefusalWithoutASentenceNamesTheModule) {
    activeModule = &module;
    std::string error;
    EXPECT_FALSE(hub.Toggle(2, "chat-command", error));
    EXPECT_EQ(error, "Training module SprayControl could not open or close its menu.");

    ASSERT_TRUE(hub.BindInput(Player(2), error)) << error;
    CapturedLines().clear();
    // A key press has no caller to hand an error to, so the same sentence is expected on the
    // console, with the slot in front.
    PressMenuKey(2, 1000 * kMs);
    EXPECT_EQ(CapturedLines(),
              std::vector<std::string>{"[VORELIX] interactive menu input failed for slot=2: "
                                       "Training module SprayControl could not open or close its "
                                       "menu."});
}

// Uses no fixture, since the fixture's constructor prepares its hub. The lambdas capture nothing
// and so convert to plain function pointers.
TEST(TrainingMenuHubUnprepared, EveryCallWithAnErrorTextSaysTheHubIsNotPrepared) {
    using Call = bool (*)(TrainingMenuHub&, std::string&);
    const Call calls[] = {
        [](TrainingMenuHub& hub, std::string& error) { return hub.Toggle(2, "Tab", error); },
        [](TrainingMenuHub& hub, std::string& error) { return hub.Back(2, error); },
        [](TrainingMenuHub& hub, std::string& error) {
            return hub.OpenRootMenu({2, 102}, error, {});
        },
        [](TrainingMenuHub& hub, std::string& error) {
            return hub.OpenModuleSwitchMenu({2, 102}, error, {});
        },
    };
    for (const Call call : calls) {
        // A new hub for each call, so no call can depend on what an earlier one left behind.
        TrainingMenuHub hub;
        std::string error;
        EXPECT_FALSE(call(hub, error));
        EXPECT_EQ(error, "Training menu hub is not prepared.");
    }
}

TEST_F(TrainingMenuHubTest, TheResetsUnbindOnlyTheHubsOwnSlots) {
    std::string error;
    ASSERT_TRUE(hub.BindInput(Player(2), error)) << error;
    // A module's own binding.
    ASSERT_TRUE(router.BindSlot(6, &pawns[6]));
    hub.ResetMenus();
    // Bit 6, the value 64, is all that remains: slot 2 was bound through the hub and is released,
    // while slot 6 was bound on the router directly and stays.
    EXPECT_EQ(router.BoundMask(), std::uint64_t{1} << 6);
}

}  // namespace
}  // namespace vorelix::plugin::menu
