// The Nades menu pages on the simulated server, on a driven clock: a page opened with the
// player's menu keys bound, the routes of its selections with their answers, the stamps that make
// an older page refuse, the lineup page's paging and choice, the back stack and the closing of
// every menu when training stops.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "players/player_identity.h"
#include "training/session/training_menu_registry.h"
#include "ui/center_html_service.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"
#include "unit/nades/core/nades_data_flow_fixture.h"
#include "unit/sim_menu_panel.h"

namespace vorelix::nades::data_flow {
namespace {

// A spot of `count` lineups, ids "l-0", "l-1" ...
NadesCluster MenuSpot(std::size_t count) {
    // The lineups share type, position and origin and differ by id alone, so a test can tell from
    // the selected id which index was taken.
    NadesCluster cluster;
    for (std::size_t i = 0; i < count; ++i) {
        NadesItem item;
        item.id = "l-" + std::to_string(i);
        item.type = "smoke";
        item.pos = "setpos 100 200 300;setang 10 20 0";
        item.origin = NadesVector3{0, 0, 64};
        cluster.items.push_back(std::move(item));
    }
    return cluster;
}

// Tests reach the menus in two ways: through the menu service, which selects the row under the
// cursor as a player would, or through Access, which calls the module directly or changes its
// state between opening a page and using it. The callbacks record each start and stop request, so
// no training is really switched.
class NadesMenusSimTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function. Without this check the
        // steps below would run on a server that was not set up.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(
            testing::PrepareSimMenuPanel(center_, others_, interfaces_, *engine_));
        ASSERT_NO_FATAL_FAILURE(PrepareCustomHud());
        // Both callbacks answer from the fixture's strings: an empty text accepts the request, any
        // other text refuses it and is passed back as the reason. They capture `this`, so the
        // module must not call them after the fixture is gone.
        module_->SetModuleCallbacks(
            [this](const training::StartTrainingPayload& request, std::string& start_error) {
                started_.push_back(request);
                start_error = startError_;
                return startError_.empty();
            },
            [this](std::string& stop_error) {
                ++stops_;
                stop_error = stopError_;
                return stopError_.empty();
            });
        StartSession();
        // The menu keys are bound for map generation 1. A page opens only while the status carries
        // the same number; tests set it to 2 to make the binding fail.
        Access::MutableStatus(*module_).mapGeneration = 1;
        player_ = JoinSpawned("Trainee", false);
    }

    void TearDown() override {
        // The module is destroyed first, while the menus and panels it was given still exist. The
        // base teardown comes last because the services reset here belong to the fixture it takes
        // down.
        module_.reset();
        others_.menus.Reset();
        center_.Reset();
        others_.customHud.Reset();
        NadesDataFlowSimTest::TearDown();
    }

    // Expects success and reports the error otherwise, so tests of a refused page call
    // Access::OpenMenuPage themselves. An empty cursor asks for no particular row. Opening a page
    // this way pushes nothing on the back stack.
    bool Open(NadesMenuPage page, std::string_view cursor = {}) {
        ui::MenuOpenOptions options;
        options.selectedItemId = std::string(cursor);
        std::string error;
        const bool opened = Access::OpenMenuPage(*module_, player_, page, error, options);
        EXPECT_TRUE(opened) << error;
        return opened;
    }
    // Selects the row the cursor is on.
    void Select() {
        // The id comes from the menu's own cursor, so this also shows where the cursor stands
        // after a page was reopened.
        std::string error;
        EXPECT_TRUE(others_.menus.Select(player_.slot, error)) << error;
    }
    // Opens `page` with the cursor on `id` and selects it.
    void Choose(NadesMenuPage page, std::string_view id) {
        // Selecting after a failed open would act on whatever menu was left from before.
        if (Open(page, id)) {
            Select();
        }
    }
    bool MenuOpen() const { return others_.menus.IsOpen(player_.slot); }
    // The chat lines the player got from the `from`-th on.
    Lines ChatFrom(std::size_t from) const {
        // ChatLines returns the whole log, so a test notes its size before acting and reads from
        // there. The start is capped at the log's size, which gives an empty result instead of an
        // iterator past the end.
        const Lines all = ChatLines();
        return Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                     all.end());
    }
    // A reference to the module's live state: tests write through it as well as read it.
    NadesMultiItemMenuState& Multi() { return Access::Navigation(*module_).multiItemMenu; }
    // A lineup page over one spot of `count` lineups, as the spot's menu leaves it.
    void LineupSpot(std::size_t count, std::uint64_t page = 0) {
        // Replaces all loaded clusters by this one spot and marks the lineup page as open without
        // drawing a menu. `page` is stored unchecked, so it may lie past the last page.
        Access::LoadClusters(*module_, {MenuSpot(count)});
        Multi() = NadesMultiItemMenuState{0, true, page};
    }

    ui::CenterHtmlService center_;
    players::PlayerRef player_;
    // Start requests in the order they arrived, refused ones included, since they are recorded
    // before the answer is given.
    std::vector<training::StartTrainingPayload> started_;
    std::string startError_;
    std::string stopError_;
    int stops_ = 0;
};

TEST_F(NadesMenusSimTest, APageOpensWithThePlayersKeysBoundAndRefusesWhatItCannotShow) {
    ASSERT_TRUE(Open(NadesMenuPage::Main));
    EXPECT_TRUE(MenuOpen());
    // The bound keys carry the map generation set in SetUp, which is what the "keys of another
    // map" row below breaks.
    EXPECT_NE(others_.menuInput.Slot(player_.slot).owner, nullptr);
    EXPECT_EQ(others_.menuInput.Slot(player_.slot).generation, 1U);
    EXPECT_EQ(module_->BuildStatusSnapshot().openMenus, 1U);

    const players::PlayerRef bot = JoinSpawned("Bot", true);
    // Each row breaks one condition: a bot instead of a real player, slot 64 with a valid session
    // id, a status one map ahead of the bound keys, a lineup page with no spot set, and a page
    // value outside the known pages.
    const struct {
        const char* name;
        players::PlayerRef player;
        NadesMenuPage page;
        std::uint64_t mapGeneration;
        const char* error;
    } cases[] = {
        {"a bot", bot, NadesMenuPage::Main, 1, "Nades menu page requires an active real player."},
        {"no player slot",
         {64, player_.sessionId},
         NadesMenuPage::Main,
         1,
         "Nades menu page requires an active real player."},
        {"keys of another map", player_, NadesMenuPage::Maps, 2,
         "Nades menu input binding failed."},
        {"a lineup page without a spot", player_, NadesMenuPage::MultiItem, 1,
         "Nades multi-item menu has no active cluster."},
        {"no such page", player_, static_cast<NadesMenuPage>(8), 1,
         "Nades menu page has no items."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for every row, so the generation 2 of one row does not make the next one fail
        // for the wrong reason.
        Access::MutableStatus(*module_).mapGeneration = c.mapGeneration;
        std::string error;
        EXPECT_FALSE(Access::OpenMenuPage(*module_, c.player, c.page, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(NadesMenusSimTest, EachRouteAsksForWhatItNamesAndAnswersThePlayer) {
    // The id and the display name differ on purpose: the start request has to carry "PreAim" while
    // the chat line shows "Prefire".
    ASSERT_TRUE(others_.menuRegistry.Register({"PreAim", "Prefire"}));
    const struct {
        const char* name;
        NadesMenuPage page;
        const char* id;
        const char* startError;
        const char* stopError;
        // No value means that the row must not ask for a start at all. Reload and a module switch
        // keep the session's map, de_dust2, while a map row keeps the Nades module.
        std::optional<std::string> startedModule;
        std::optional<std::string> startedMap;
        int stops;
        // An accepted start is announced and a refused one shows the callback's reason in its
        // place. An accepted stop says nothing, a refused one gives its reason.
        Lines chat;
    } cases[] = {
        {"a map",
         NadesMenuPage::Maps,
         "map:de_mirage",
         "",
         "",
         "Nades",
         "de_mirage",
         0,
         {"0  [Nades] Requested nades training on Mirage."}},
        {"a refused map",
         NadesMenuPage::Maps,
         "map:de_inferno",
         "Coordinator busy.",
         "",
         "Nades",
         "de_inferno",
         0,
         {"0 Coordinator busy."}},
        {"reload",
         NadesMenuPage::Main,
         "reload",
         "",
         "",
         "Nades",
         "de_dust2",
         0,
         {"0  [Nades] Reload requested for Dust2."}},
        {"stop", NadesMenuPage::Main, "stop", "", "", std::nullopt, std::nullopt, 1, {}},
        {"a refused stop",
         NadesMenuPage::Main,
         "stop",
         "",
         "Not running.",
         std::nullopt,
         std::nullopt,
         1,
         {"0 Not running."}},
        {"a module",
         NadesMenuPage::Modules,
         "module:PreAim",
         "",
         "",
         "PreAim",
         "de_dust2",
         0,
         {"0  [Training] Switching to Prefire training \xC2\xB7 de_dust2."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders are shared by all rows, so they are emptied before each choice.
        started_.clear();
        stops_ = 0;
        startError_ = c.startError;
        stopError_ = c.stopError;
        const std::size_t mark = ChatLines().size();
        Choose(c.page, c.id);
        // The menu closes whether the request was accepted or refused.
        EXPECT_FALSE(MenuOpen());
        EXPECT_EQ(stops_, c.stops);
        // An assertion rather than an expectation, because the first element is read right below.
        ASSERT_EQ(started_.size(), c.startedModule.has_value() ? 1U : 0U);
        if (c.startedModule.has_value()) {
            EXPECT_EQ(started_[0].module, *c.startedModule);
            EXPECT_EQ(started_[0].map, *c.startedMap);
        }
        EXPECT_EQ(ChatFrom(mark), c.chat);
    }

    // A loadout choice is stored and announced.
    const std::size_t mark = ChatLines().size();
    // Only the prefix and the words around the names are checked, so the test does not depend on
    // which knife stands at index 0.
    Choose(NadesMenuPage::LoadoutKnife, "knife:0");
    const Lines chat = ChatFrom(mark);
    ASSERT_FALSE(chat.empty());
    EXPECT_EQ(chat[0].rfind("0  [Loadout] ", 0), 0U) << chat[0];
    EXPECT_NE(chat[0].find(" updated to "), std::string::npos) << chat[0];
}

// These selections go straight to HandleMenuSelection, since the menu service would select only
// rows that the page really shows. The return value tells whether the menu is to stay open.
TEST_F(NadesMenusSimTest, IdsNoPageOffersStillTakeOnlyTheirOwnRoutes) {
    ASSERT_TRUE(others_.menuRegistry.Register({"PreAim", "Prefire"}));
    const struct {
        const char* name;
        NadesMenuPage page;
        std::int32_t slot;  // -1: the player's
        const char* id;
        bool callbacks;
        bool keptOpen;
        Lines chat;
        // Whether the lineup page's state is still open afterwards. `close` clears it on the
        // lineup page itself and leaves it alone when chosen on another page.
        bool lineupPageOpen;
    } cases[] = {
        {"close", NadesMenuPage::MultiItem, -1, "close", true, false, {}, false},
        {"close elsewhere", NadesMenuPage::Main, -1, "close", true, false, {}, true},
        {"next on the last page",
         NadesMenuPage::MultiItem,
         -1,
         "lineups:next",
         true,
         true,
         {},
         true},
        {"a map in another case", NadesMenuPage::Main, -1, "Map:de_mirage", true, false, {}, true},
        {"an unknown module",
         NadesMenuPage::Modules,
         -1,
         "module:Nope",
         true,
         false,
         {"0 Selected training module is not registered."},
         true},
        {"no start callback",
         NadesMenuPage::Modules,
         -1,
         "module:PreAim",
         false,
         false,
         {"0 Training module switch is unavailable."},
         true},
        {"another slot", NadesMenuPage::MultiItem, 5, "item:0", true, false, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opens the lineup state again for each row, since a `close` before it may have cleared
        // it. Three lineups fit one page, so `lineups:next` has nowhere to go and just keeps the
        // menu open.
        LineupSpot(3);
        if (!c.callbacks) {
            // The callbacks are not put back for the rows that follow, so a new row that relies on
            // them belongs above this one.
            module_->SetModuleCallbacks({}, {});
        }
        started_.clear();
        const std::size_t mark = ChatLines().size();
        ui::MenuSelection selection;
        // The "another slot" row selects in slot 5 while the player passed along is still the
        // trainee. The mismatch alone must keep `item:0` from being taken.
        selection.slot = c.slot < 0 ? player_.slot : c.slot;
        selection.itemId = c.id;
        EXPECT_EQ(Access::HandleMenuSelection(*module_, selection, c.page, player_), c.keptOpen);
        EXPECT_EQ(ChatFrom(mark), c.chat);
        EXPECT_TRUE(started_.empty());
        EXPECT_EQ(Multi().open, c.lineupPageOpen);
        EXPECT_EQ(Access::Navigation(*module_).selectedLineupId, "");
    }
}

TEST_F(NadesMenusSimTest, ASelectionOfAnOlderSessionOrDataIsRefusedAndItsPageCloses) {
    // Another session: any page.
    ASSERT_TRUE(Open(NadesMenuPage::Maps, "map:de_mirage"));
    // Changed after the page was opened, so the page carries the older session id. It is put back
    // below because the later cases need a page and a session that agree.
    Access::MutableStatus(*module_).sessionId += 1;
    Select();
    EXPECT_FALSE(MenuOpen());
    EXPECT_TRUE(started_.empty());
    Access::MutableStatus(*module_).sessionId -= 1;

    // New lineup data or another source: the lineup page.
    const struct {
        const char* name;
        bool newData;
        const char* source;
    } cases[] = {{"new data", true, "official"}, {"another source", false, "mine"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the empty id checked at the end of the row comes from this row's
        // refusal.
        Access::Navigation(*module_).selectedLineupId.clear();
        LineupSpot(3);
        ASSERT_TRUE(Open(NadesMenuPage::MultiItem, "item:1"));
        ASSERT_NE(module_->BuildStatusSnapshot().openMenus, 0U);
        if (c.newData) {
            // The session already uses the source "official", so in this row the data generation
            // is the one thing that differs; the other row changes the source alone.
            ++Access::MutableSession(*module_).dataGeneration;
        }
        Access::MutableStatus(*module_).source = c.source;
        Select();
        EXPECT_FALSE(MenuOpen());
        // A valid choice is taken some frames after the menu closes. Running the same eight frames
        // as the test of a valid choice shows that nothing was left pending.
        for (int i = 0; i < 8; ++i) {
            Frame();
        }
        EXPECT_EQ(Access::Navigation(*module_).selectedLineupId, "");
        Access::MutableStatus(*module_).source = "official";
    }

    // Its drawing refuses too, and the page closes.
    LineupSpot(3);
    ASSERT_TRUE(Open(NadesMenuPage::MultiItem));
    ++Access::MutableSession(*module_).dataGeneration;
    std::string error;
    // Moving the cursor draws the page again, and that is where the changed data is noticed.
    EXPECT_FALSE(others_.menus.Navigate(player_.slot, 1, error));
    EXPECT_EQ(error, "Nades lineup menu context changed.");
    EXPECT_FALSE(MenuOpen());
}

TEST_F(NadesMenusSimTest, TheLineupPageLowersItsStoredPageAndStepsThroughItsPages) {
    const struct {
        std::size_t lineups;
        std::uint64_t opened;
    } cases[] = {{64, 0}, {65, 1}, {125, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lineups);
        // The stored page 5 is past the end of every spot here. Opening lowers it to the last
        // page: 0 for 64 lineups, 1 for 65 and 2 for 125.
        LineupSpot(c.lineups, 5);
        ASSERT_TRUE(Open(NadesMenuPage::MultiItem));
        EXPECT_EQ(Multi().page, c.opened);
        EXPECT_TRUE(Multi().open);
        EXPECT_NE(Access::LineupPanel(*module_), nullptr);
    }
    // 125 lineups on their last page: back one page, then forward again, the menu kept open.
    Choose(NadesMenuPage::MultiItem, "lineups:previous");
    // The steps run 2, 1, 0 and back to 1. Each call opens the lineup page again in between, so
    // the stored page has to survive a reopening.
    EXPECT_EQ(Multi().page, 1U);
    EXPECT_TRUE(MenuOpen());
    Choose(NadesMenuPage::MultiItem, "lineups:previous");
    EXPECT_EQ(Multi().page, 0U);
    Choose(NadesMenuPage::MultiItem, "lineups:next");
    EXPECT_EQ(Multi().page, 1U);
    EXPECT_TRUE(MenuOpen());
    EXPECT_NE(Access::LineupPanel(*module_), nullptr);
    // Another page clears the lineup page's state.
    ASSERT_TRUE(Open(NadesMenuPage::Main));
    EXPECT_FALSE(Multi().open);
    EXPECT_EQ(Multi().page, 0U);
}

TEST_F(NadesMenusSimTest, ALineupChosenInTheMenuIsTakenOnceTheMenuClosed) {
    LineupSpot(3);
    Choose(NadesMenuPage::MultiItem, "item:2");
    EXPECT_FALSE(MenuOpen());
    EXPECT_FALSE(Multi().open);
    EXPECT_GT(Access::Navigation(*module_).useIgnoredUntilNs, 0);
    // The menu and the lineup page's state are already closed here, but the selected id is read
    // only after these frames, as the lineup is taken after the selection returns.
    for (int i = 0; i < 8; ++i) {
        Frame();
    }
    EXPECT_EQ(Access::Navigation(*module_).selectedLineupId, "l-2");

    // A lineup the spot no longer has, or a spot that is gone, is answered and nothing is taken.
    const struct {
        const char* name;
        bool spotGone;
        const char* answer;
    } cases[] = {{"index past the lineups", false, "0 Nades item selection is invalid."},
                 {"no spot", true, "0 Nades item selection is unavailable."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineupSpot(3);
        ASSERT_TRUE(Open(NadesMenuPage::MultiItem, "item:2"));
        if (c.spotGone) {
            // This clears the page's state but leaves the menu and its rows open, so the selection
            // still arrives and finds no spot.
            Multi().Close();
        } else {
            // Two lineups remain, so index 2 is now out of range while the row is still on screen.
            // The data generation is not raised, so the page's stamp still matches and the bound
            // is what refuses the choice.
            Access::Context(*module_).clusters[0].items.resize(2);
        }
        const std::size_t mark = ChatLines().size();
        Select();
        EXPECT_EQ(ChatFrom(mark), Lines{c.answer});
        EXPECT_FALSE(MenuOpen());
        EXPECT_FALSE(Multi().open);
    }
}

TEST_F(NadesMenusSimTest, BackReturnsToThePageLeftAndClosesWithNothingToGoBackTo) {
    // Selecting a `page:` row pushes the page being left together with its row, which is what
    // `back` later reopens.
    Choose(NadesMenuPage::Main, "page:maps");
    ASSERT_TRUE(MenuOpen());
    // "back" on the maps page reopens the main page with the cursor on the row left.
    Choose(NadesMenuPage::Maps, "back");
    ASSERT_TRUE(MenuOpen());
    // No id is named here. That the maps page opens again shows that the cursor was restored, and
    // the main page is pushed a second time.
    Select();  // the cursor is on "page:maps" again
    ASSERT_TRUE(MenuOpen());
    std::string error;
    // The first call takes the main page from the stack. The second finds it empty and still
    // returns true, since closing the menu is a valid outcome of going back.
    EXPECT_TRUE(Access::ReopenPreviousMenuPage(*module_, player_, error)) << error;
    EXPECT_TRUE(MenuOpen());
    // The stack is empty now: back closes the menu.
    EXPECT_TRUE(Access::ReopenPreviousMenuPage(*module_, player_, error)) << error;
    EXPECT_FALSE(MenuOpen());

    // A page that fails to open after a push leaves the stack empty.
    ASSERT_TRUE(Open(NadesMenuPage::Main, "page:loadout"));
    // Raised while the main page is open, so the selection gets through and only the opening of
    // the loadout page fails. The reason is kept in the status.
    Access::MutableStatus(*module_).mapGeneration = 2;
    Select();
    EXPECT_EQ(Status().lastError, "Nades menu input binding failed.");
    Access::MutableStatus(*module_).mapGeneration = 1;
    // If the failed opening had left the main page on the stack, this `back` would reopen it
    // instead of closing the menu.
    Choose(NadesMenuPage::Maps, "back");
    EXPECT_FALSE(MenuOpen());
}

TEST_F(NadesMenusSimTest, TheMenuAndBackKeysServeOnlyTheTrainingPlayer) {
    std::string error;
    // The player is in the game but not yet bound to the training, and both keys refuse with their
    // own error until the binding below.
    EXPECT_FALSE(module_->ToggleMenu(player_.slot, error));
    EXPECT_EQ(error, "Nades menu toggle has no active training session.");
    EXPECT_FALSE(module_->MenuBack(player_.slot, error));
    EXPECT_EQ(error, "Nades menu back has no active training session.");
    Access::BindTrainingPlayer(*module_, players::IdentityOf(player_));

    ASSERT_TRUE(module_->ToggleMenu(player_.slot, error)) << error;
    EXPECT_TRUE(MenuOpen());
    Select();  // "reload" is the first row: the session's map is asked for again
    ASSERT_EQ(started_.size(), 1U);
    // The selection above closed the menu, so this toggle opens it again and the next one closes
    // it.
    ASSERT_TRUE(module_->ToggleMenu(player_.slot, error)) << error;
    ASSERT_TRUE(MenuOpen());
    ASSERT_TRUE(module_->ToggleMenu(player_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen());

    Choose(NadesMenuPage::Main, "page:loadout");
    ASSERT_TRUE(MenuOpen());
    // The first back returns to the main page, the second has nothing left and closes the menu.
    EXPECT_TRUE(module_->MenuBack(player_.slot, error)) << error;
    EXPECT_TRUE(MenuOpen());
    EXPECT_TRUE(module_->MenuBack(player_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen());
    // A toggle empties the back stack: after it, back has nothing to return to.
    Choose(NadesMenuPage::Main, "page:maps");
    // The first toggle closes the maps page and the second opens a fresh menu. Had the stack
    // survived, back would reopen a page instead of closing.
    ASSERT_TRUE(module_->ToggleMenu(player_.slot, error)) << error;
    ASSERT_TRUE(module_->ToggleMenu(player_.slot, error)) << error;
    EXPECT_TRUE(module_->MenuBack(player_.slot, error)) << error;
    EXPECT_FALSE(MenuOpen());

    // A real player in the same game who is not the training player gets the same refusal as with
    // no session, and no menu opens for them.
    const players::PlayerRef other = JoinSpawned("Other", false);
    EXPECT_FALSE(module_->ToggleMenu(other.slot, error));
    EXPECT_EQ(error, "Nades menu toggle has no active training session.");
    EXPECT_FALSE(others_.menus.IsOpen(other.slot));
}

TEST_F(NadesMenusSimTest, StoppingClosesEveryNadesMenuAndTheLineupSelector) {
    LineupSpot(3);
    ASSERT_TRUE(Open(NadesMenuPage::MultiItem));
    EXPECT_TRUE(MenuOpen());
    EXPECT_NE(Access::LineupPanel(*module_), nullptr);
    // One stop has to clear three things: the menu itself, the module's count of open menus and
    // the separate lineup panel.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(MenuOpen());
    EXPECT_EQ(module_->BuildStatusSnapshot().openMenus, 0U);
    EXPECT_EQ(Access::LineupPanel(*module_), nullptr);
    std::string error;
    // Going back after the stop succeeds but must not bring a page back.
    EXPECT_TRUE(Access::ReopenPreviousMenuPage(*module_, player_, error)) << error;
    EXPECT_FALSE(MenuOpen());
}

}  // namespace
}  // namespace vorelix::nades::data_flow
