/*
 * Checks the pass that binds menu input for the players on the server, run for a named reason such
 * as a spawn or a team change. It lists the players, passes over those that cannot be bound, asks
 * for a bind on the rest and sums up the outcome in one console line. The fake below supplies the
 * player list and the answers, and notes which slots were asked for, so a test can tell a player
 * who was skipped from one whose bind failed.
 */
#include "plugin/menu/menu_input_refresh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "unit/plugin/console_capture.h"

namespace vorelix::plugin {
namespace {

using testing::CapturedLines;
using testing::CapturePrintf;

// Players by slot; Bind records whom it was asked to bind.
class FakePlayers final : public MenuInputPlayers {
  public:
    std::vector<players::PlayerRef> listed;
    bool listSucceeds = true;
    std::string listError;
    std::set<std::int32_t> bots;
    // The three sets hold slot numbers; a player in none of them is a valid human whose bind
    // succeeds.
    std::set<std::int32_t> invalid;
    std::set<std::int32_t> refused;
    std::vector<std::int32_t> bindCalls;

    bool ListPlayers(std::vector<players::PlayerRef>& players, std::string& error) override {
        players = listed;
        error = listError;
        return listSucceeds;
    }
    bool IsValid(const players::PlayerRef& player) override {
        return !invalid.contains(player.slot);
    }
    bool IsBot(const players::PlayerRef& player) override { return bots.contains(player.slot); }
    bool Bind(const players::PlayerRef& player, std::string& error) override {
        // Recorded before the refusal is decided, so the list shows attempts rather than
        // successes.
        bindCalls.push_back(player.slot);
        if (refused.contains(player.slot)) {
            error = "refused";
            return false;
        }
        return true;
    }
};

TEST(RefreshMenuInputBindings, BindsEveryValidHumanAndCountsTheOutcome) {
    FakePlayers players;
    // Slot 0 binds and slot 3 is tried but refused. The bot in 1, the invalid player in 2 and slot
    // 64, which is past the last slot, are passed over and count neither as bound nor as failed.
    players.listed = {{0, 1000}, {1, 1001}, {2, 1002}, {3, 1003}, {64, 1004}};
    players.bots = {1};
    players.invalid = {2};
    players.refused = {3};
    CapturedLines().clear();
    const MenuInputRefreshCount count =
        RefreshMenuInputBindings("player-spawn", true, 9, players, &CapturePrintf);
    EXPECT_EQ(players.bindCalls, (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(count.bound, 1u);
    EXPECT_EQ(count.failed, 1u);
    EXPECT_EQ(CapturedLines(), std::vector<std::string>{"[VORELIX] training menu input refresh "
                                                        "reason=player-spawn bound=1 failed=1 "
                                                        "mapGeneration=9"});
}

// With nothing bound and nothing failed there is no summary line, so refreshes on an empty or
// bot-only server do not fill the console.
TEST(RefreshMenuInputBindings, QuietCases) {
    struct Case {
        const char* name;
        bool mapActive;
        std::vector<players::PlayerRef> listed;
        std::set<std::int32_t> bots;
    };
    const Case cases[] = {
        {"no map binds nobody and prints nothing", false, {{0, 1000}, {1, 1001}}, {}},
        {"a bot is never bound", true, {{4, 1000}}, {4}},
        {"nobody on the server", true, {}, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FakePlayers players;
        players.listed = row.listed;
        players.bots = row.bots;
        CapturedLines().clear();
        RefreshMenuInputBindings("player-team", row.mapActive, 3, players, &CapturePrintf);
        EXPECT_TRUE(players.bindCalls.empty());
        EXPECT_TRUE(CapturedLines().empty());
    }
}

// A failed listing gives one skip line and no summary. An empty error is replaced by a general
// sentence, so the line never ends in a bare "error=".
TEST(RefreshMenuInputBindings, AFailedEnumerationIsSkippedWithItsSentence) {
    struct Case {
        const char* error;
        const char* line;
    };
    const Case cases[] = {
        {"Players are not ready.",
         "[VORELIX] training menu input refresh skipped reason=menu-switch error=Players are not "
         "ready."},
        {"",
         "[VORELIX] training menu input refresh skipped reason=menu-switch error=player "
         "enumeration failed"},
    };
    for (const Case& row : cases) {
        FakePlayers players;
        players.listSucceeds = false;
        players.listError = row.error;
        CapturedLines().clear();
        RefreshMenuInputBindings("menu-switch", true, 3, players, &CapturePrintf);
        // Comparing the whole list also proves that no second line was printed.
        EXPECT_EQ(CapturedLines(), std::vector<std::string>{row.line});
    }
}

}  // namespace
}  // namespace vorelix::plugin
