// The host's reading of the plug-in's player view: by slot number, in the game
// convention, as vorelix_sim's `players` reads the real plug-in.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plugin/status/diagnostics_interface.h"
#include "sim/host/players_view.h"
#include "unit/sim/host/silent_diagnostics.h"

namespace vorelix::sim::host {
namespace {

// A view that answers what the test gives it and counts the calls.
class FakeDiagnostics final : public SilentDiagnostics {
  public:
    VORELIX_GAME_CALL bool GetPlayers(plugin::PlayersSnapshot* out) override {
        *out = counts;
        return answersCounts;
    }
    VORELIX_GAME_CALL bool GetPlayer(std::size_t index, plugin::PlayerSnapshot* out) override {
        ++playerCalls;
        if (index >= players.size()) {
            return false;
        }
        *out = players[index];
        return true;
    }

    VORELIX_GAME_CALL bool GetPlayerState(std::size_t index,
                                          plugin::PlayerStateSnapshot* out) override {
        if (index >= states.size()) {
            return false;
        }
        *out = states[index];
        return true;
    }

    plugin::PlayersSnapshot counts{};
    bool answersCounts = false;
    std::vector<plugin::PlayerSnapshot> players;
    std::vector<plugin::PlayerStateSnapshot> states;  // fewer than players: no state answered
    std::size_t playerCalls = 0;
};

plugin::PlayerSnapshot Snapshot(std::int32_t slot, std::uint8_t known, const char* name) {
    plugin::PlayerSnapshot snapshot{};
    snapshot.slot = slot;
    snapshot.userId = slot + 10;
    snapshot.sessionId = 1000 + static_cast<std::uint64_t>(slot);
    snapshot.bot = slot % 2 == 1;
    snapshot.authValidated = slot == 0;
    snapshot.alive = true;
    snapshot.team = 3;
    snapshot.known = known;
    std::strncpy(snapshot.name, name, sizeof snapshot.name - 1);
    return snapshot;
}

TEST(PlayersView, NotReadyIsAnAnswerAndNoPlayerIsAskedFor) {
    FakeDiagnostics view;
    view.players.push_back(Snapshot(0, 0, ""));
    // The plug-in's answer while its player service is not ready, and one that
    // says "true" all the same: neither has counts to show.
    for (const bool answered : {false, true}) {
        view.answersCounts = answered;
        view.counts = {false, 7, 7, 7, 7};
        PlayersView out;
        out.listed = 5;
        std::string error = "kept";
        EXPECT_TRUE(ReadPlayersView(&view, &out, error));
        EXPECT_EQ(error, "kept");
        EXPECT_FALSE(out.ready);
        EXPECT_EQ(out.listed, -1);
        EXPECT_TRUE(out.players.empty());
        EXPECT_EQ(view.playerCalls, 0u);
    }
}

// A query that failed leaves its bit out of `known`: only that column is empty.
TEST(PlayersView, ReadsTheCountsThenEachPlayerWithItsKnownColumns) {
    constexpr std::uint8_t kAll =
        plugin::kPlayerTeamKnown | plugin::kPlayerAliveKnown | plugin::kPlayerNameKnown;
    FakeDiagnostics view;
    view.answersCounts = true;
    view.counts = {true, 4, 1, -1, 2};
    view.players = {Snapshot(2, kAll, "Ann"), Snapshot(0, plugin::kPlayerTeamKnown, "hidden"),
                    Snapshot(5, plugin::kPlayerAliveKnown, ""),
                    Snapshot(1, plugin::kPlayerNameKnown, "")};
    view.players[0].alive = false;
    PlayersView out;
    std::string error;
    ASSERT_TRUE(ReadPlayersView(&view, &out, error)) << error;
    EXPECT_TRUE(out.ready);
    EXPECT_EQ(out.listed, 4);
    EXPECT_EQ(out.bots, 1);
    EXPECT_EQ(out.alive, -1);
    EXPECT_EQ(out.firstHuman, 2);
    const struct {
        std::int32_t slot;
        std::optional<std::uint8_t> team;
        std::optional<bool> alive;
        std::optional<std::string> name;
    } rows[] = {
        {2, 3, false, "Ann"},
        {0, 3, std::nullopt, std::nullopt},
        {5, std::nullopt, true, std::nullopt},
        {1, std::nullopt, std::nullopt, ""},
    };
    ASSERT_EQ(out.players.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const PlayerView& player = out.players[i];
        EXPECT_EQ(player.slot, rows[i].slot) << i;
        EXPECT_EQ(player.userId, rows[i].slot + 10) << i;
        EXPECT_EQ(player.sessionId, 1000u + static_cast<std::uint64_t>(rows[i].slot)) << i;
        EXPECT_EQ(player.bot, rows[i].slot % 2 == 1) << i;
        EXPECT_EQ(player.authValidated, rows[i].slot == 0) << i;
        EXPECT_EQ(player.team, rows[i].team) << i;
        EXPECT_EQ(player.alive, rows[i].alive) << i;
        EXPECT_EQ(player.name, rows[i].name) << i;
    }
}

TEST(PlayersView, AnUnterminatedNameIsCutAtItsBuffer) {
    FakeDiagnostics view;
    view.answersCounts = true;
    view.counts = {true, 1, 0, 0, 0};
    plugin::PlayerSnapshot player = Snapshot(0, plugin::kPlayerNameKnown, "");
    std::memset(player.name, 'n', sizeof player.name);
    view.players = {player};
    PlayersView out;
    std::string error;
    ASSERT_TRUE(ReadPlayersView(&view, &out, error)) << error;
    ASSERT_EQ(out.players.size(), 1u);
    EXPECT_EQ(out.players[0].name, std::string(sizeof player.name, 'n'));
}

TEST(PlayersView, AViewThatContradictsItselfIsAnError) {
    const struct {
        bool answersCounts;
        std::size_t players;
        const char* error;
    } rows[] = {
        {false, 0, "The plug-in's player service is ready but did not report its players."},
        {true, 65, "The plug-in reported more than 64 players."},
    };
    for (const auto& row : rows) {
        FakeDiagnostics view;
        view.answersCounts = row.answersCounts;
        view.counts = {true, 0, 0, 0, -1};
        view.players.assign(row.players, Snapshot(0, 0, ""));
        PlayersView out;
        std::string error;
        EXPECT_FALSE(ReadPlayersView(&view, &out, error));
        EXPECT_EQ(error, row.error);
    }
    // 64 is a full server, not too many.
    FakeDiagnostics full;
    full.answersCounts = true;
    full.counts = {true, 64, 0, 0, 0};
    full.players.assign(64, Snapshot(0, 0, ""));
    PlayersView out;
    std::string error;
    EXPECT_TRUE(ReadPlayersView(&full, &out, error)) << error;
    EXPECT_EQ(out.players.size(), 64u);
    EXPECT_EQ(full.playerCalls, 65u);
}

plugin::PlayerStateSnapshot State(std::uint8_t known, const char* weapon) {
    plugin::PlayerStateSnapshot state{};
    state.slot = 0;
    state.position[0] = 1.5F;
    state.position[2] = -3.0F;
    state.viewAngles[1] = 90.0F;
    state.velocity[0] = 250.0F;
    state.observerTarget = 131;
    state.observerMode = 2;
    state.crouched = true;
    state.known = known;
    std::strncpy(state.weapon, weapon, sizeof state.weapon - 1);
    return state;
}

// Each state read that failed empties only its own column; a player the view gives no state
// for has every column empty, and the players after it still get theirs.
TEST(PlayersView, EachPlayersStateShowsOnlyItsKnownColumns) {
    using plugin::kStateCrouchKnown, plugin::kStateObserverKnown, plugin::kStatePositionKnown,
        plugin::kStateVelocityKnown, plugin::kStateViewKnown, plugin::kStateWeaponKnown;
    using Vec = std::array<float, 3>;
    constexpr std::uint8_t kAll = kStatePositionKnown | kStateViewKnown | kStateVelocityKnown |
                                  kStateCrouchKnown | kStateWeaponKnown | kStateObserverKnown;
    const struct {
        std::uint8_t known;
        std::optional<Vec> position;
        std::optional<Vec> view;
        std::optional<Vec> velocity;
        std::optional<bool> crouched;
        std::optional<std::string> weapon;
        std::optional<ObserverView> observer;
    } rows[] = {
        {kAll, Vec{1.5F, 0, -3}, Vec{0, 90, 0}, Vec{250, 0, 0}, true, "weapon_ak47",
         ObserverView{2, 131}},
        {kStatePositionKnown, Vec{1.5F, 0, -3}, {}, {}, {}, {}, {}},
        {kStateViewKnown | kStateObserverKnown,
         {},
         Vec{0, 90, 0},
         {},
         {},
         {},
         ObserverView{2, 131}},
        {kStateVelocityKnown | kStateCrouchKnown, {}, {}, Vec{250, 0, 0}, true, {}, {}},
        {kStateWeaponKnown, {}, {}, {}, {}, "weapon_ak47", {}},
        {0, {}, {}, {}, {}, {}, {}},
    };
    FakeDiagnostics view;
    view.answersCounts = true;
    view.counts = {true, 7, 0, 0, 0};
    for (const auto& row : rows) {
        view.players.push_back(Snapshot(0, 0, ""));
        view.states.push_back(State(row.known, "weapon_ak47"));
    }
    view.players.push_back(Snapshot(0, 0, ""));  // answered without a state
    PlayersView out;
    std::string error;
    ASSERT_TRUE(ReadPlayersView(&view, &out, error)) << error;
    ASSERT_EQ(out.players.size(), std::size(rows) + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const PlayerView& player = out.players[i];
        EXPECT_EQ(player.position, rows[i].position) << i;
        EXPECT_EQ(player.viewAngles, rows[i].view) << i;
        EXPECT_EQ(player.velocity, rows[i].velocity) << i;
        EXPECT_EQ(player.crouched, rows[i].crouched) << i;
        EXPECT_EQ(player.weapon, rows[i].weapon) << i;
        EXPECT_EQ(player.observer, rows[i].observer) << i;
    }
    const PlayerView& stateless = out.players.back();
    EXPECT_FALSE(stateless.position || stateless.viewAngles || stateless.velocity ||
                 stateless.crouched || stateless.weapon || stateless.observer);
}

TEST(PlayersView, AnUnterminatedWeaponNameIsCutAtItsBuffer) {
    FakeDiagnostics view;
    view.answersCounts = true;
    view.counts = {true, 1, 0, 0, 0};
    view.players = {Snapshot(0, 0, "")};
    plugin::PlayerStateSnapshot state = State(plugin::kStateWeaponKnown, "");
    std::memset(state.weapon, 'w', sizeof state.weapon);
    view.states = {state};
    PlayersView out;
    std::string error;
    ASSERT_TRUE(ReadPlayersView(&view, &out, error)) << error;
    ASSERT_EQ(out.players.size(), 1u);
    EXPECT_EQ(out.players[0].weapon, std::string(sizeof state.weapon, 'w'));
}

}  // namespace
}  // namespace vorelix::sim::host
