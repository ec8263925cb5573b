// The PlayerService steering the simulated server's own players: a player's command line through
// the console or the engine, a fixed server command, the view snap, training bots joining and
// leaving through the client calls, teams, respawn with its cached target, the forced life
// states and names.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "players/player_service.h"
#include "sdk/command.h"
#include "sdk/cvar.h"
#include "sim/engine/sim_engine.h"
#include "unit/players/sim/player_sim_fixture.h"

namespace vorelix::players {
namespace {

using namespace sim_fixture;
using sim::server::ServerCall;
using sim::server::ServerCallKind;

struct Steered {
    PlayerIdentity identity;
    PlayerRef ref;
    void* controller = nullptr;
    void* pawn = nullptr;
};

class PlayerControlSimTest : public PlayerServiceSimTest {
  protected:
    void SetUp() override {
        PlayerServiceSimTest::SetUp();
        Join();
    }

    void Join() {
        human_ = JoinOne("alice", false, 3);
        bot_ = JoinOne("bot", true, 2);
        engine_->NetworkState().Clear();
        engine_->Server().ClearCalls();
    }

    Steered JoinOne(const std::string& name, bool bot, std::int32_t team) {
        const players::PlayerRef player = JoinSpawned(name, bot, team);
        return Describe(player.slot, player.sessionId);
    }

    Steered Describe(std::int32_t slot, std::uint64_t session) {
        const sim::server::SimPlayerEntities entities = engine_->Server().Players().Entities(slot);
        Steered joined;
        joined.identity = {slot, -1, session};
        joined.ref = {slot, session};
        joined.controller = Memory(entities.controller);
        joined.pawn = Memory(entities.pawn);
        return joined;
    }

    // What the plug-in's client hooks do with the server's client calls: a put-in-server opens
    // the slot's session, a disconnect ends it.
    void FollowClientCalls() {
        for (const ServerCall& call : engine_->Server().Calls()) {
            if (call.kind == ServerCallKind::kClientPutInServer) {
                players_.BeginSession(call.slot, call.steamId, call.value == 1);
            } else if (call.kind == ServerCallKind::kClientDisconnect) {
                players_.EndSession(call.slot);
            }
        }
        engine_->Server().ClearCalls();
    }

    std::vector<ServerCallKind> Kinds() {
        std::vector<ServerCallKind> kinds;
        for (const ServerCall& call : engine_->Server().Calls()) {
            kinds.push_back(call.kind);
        }
        return kinds;
    }

    // Notifications as the game hears them: the object and the field's offset.
    using Note = std::pair<const void*, std::int32_t>;
    std::vector<Note> Heard() {
        std::vector<Note> notes;
        for (const sim::engine::NetworkStateCall& call : engine_->NetworkState().Calls()) {
            notes.emplace_back(call.object, call.fieldOffsets.empty() ? -1 : call.fieldOffsets[0]);
        }
        return notes;
    }

    std::vector<std::uint8_t> Snapshot(const Steered& player) {
        std::vector<std::uint8_t> bytes;
        const auto add = [&](const void* object, std::string_view class_name) {
            const auto* begin = static_cast<const std::uint8_t*>(object);
            bytes.insert(bytes.end(), begin, begin + table_.FindClass(class_name)->size);
        };
        add(player.controller, "CCSPlayerController");
        add(player.pawn, "CCSPlayerPawn");
        return bytes;
    }

    // A console command whose body records who ran it with which first argument.
    struct Ran {
        std::int32_t slot;
        std::string arg0;
        int argc;
        bool operator==(const Ran&) const = default;
    };
    sdk::ConCommandRef AddProbe(std::string_view name, std::uint64_t flags) {
        return engine_->Console().AddConCommand(
            name, flags, [this](const sdk::CommandContext& context, const sdk::CCommand& command) {
                ran_.push_back({context.playerSlot, command.Arg(0), command.ArgC()});
            });
    }

    Steered human_;
    Steered bot_;
    std::vector<Ran> ran_;
};

using ClientLine = sim::engine::SimConsole::ClientCommandLine;

TEST_F(PlayerControlSimTest, ACommandLineIsDispatchedOrHandedToTheEngineByItsCommandAndLength) {
    AddProbe("vx_direct", 0);
    AddProbe("vx_routed", sdk::kConCommandFlagClientCommandRoute);
    const std::string warning = sdk::kCommandOverflowWarning;
    const auto padded = [](std::size_t length) {
        std::string line = "vx_direct ";
        line.resize(length, 'x');
        return line;
    };
    struct Case {
        const char* what;
        std::string line;
        bool dispatched;  // else the engine's client command
        bool warned;
    };
    const Case cases[] = {
        {"a known command runs at once as the player", "vx_direct a b", true, false},
        {"a command flagged with bit 24 goes to the engine", "vx_routed a", false, false},
        {"an unknown command goes to the engine", "jointeam 3", false, false},
        {"a line of blanks has no argument and goes to the engine", "   ", false, false},
        {"509 characters still fit the tokenizer", padded(509), true, false},
        {"510 characters overflow it: the warning, then the engine", padded(510), false, true},
        {"1024 characters pass the length test", padded(1024), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ran_.clear();
        const std::size_t printed = engine_->Console().Printed().size();
        const std::size_t handed = engine_->Console().ClientCommands().size();
        std::string error = "stale";
        ASSERT_TRUE(players_.ExecuteClientCommand(human_.identity, c.line, error)) << error;
        EXPECT_EQ(error, "");
        if (c.dispatched) {
            ASSERT_EQ(ran_.size(), 1u);
            EXPECT_EQ(ran_[0].slot, human_.identity.slot);
            EXPECT_EQ(ran_[0].arg0, "vx_direct");
            EXPECT_EQ(engine_->Console().ClientCommands().size(), handed);
        } else {
            EXPECT_TRUE(ran_.empty());
            ASSERT_EQ(engine_->Console().ClientCommands().size(), handed + 1);
            EXPECT_EQ(engine_->Console().ClientCommands().back(),
                      (ClientLine{human_.identity.slot, c.line}));
        }
        const std::vector<std::string> expectedPrinted =
            c.warned ? std::vector<std::string>{warning} : std::vector<std::string>{};
        EXPECT_EQ(std::vector<std::string>(
                      engine_->Console().Printed().begin() + static_cast<std::ptrdiff_t>(printed),
                      engine_->Console().Printed().end()),
                  expectedPrinted);
    }
    EXPECT_EQ(players_.GetStatus().clientCommands, std::size(cases));
    EXPECT_EQ(players_.GetStatus().clientCommandFailures, 0u);
}

TEST_F(PlayerControlSimTest, ABadCommandLineIsRefusedBeforeAnythingIsTokenised) {
    AddProbe("vx_direct", 0);
    PlayerIdentity stale = human_.identity;
    ++stale.sessionId;
    const std::string invalid = "Client command has an invalid context, length, or newline.";
    struct Case {
        const char* what;
        PlayerIdentity identity;
        std::string line;
        std::string sentence;
    };
    const Case cases[] = {
        {"1025 characters", human_.identity, "vx_direct " + std::string(1015, 'x'), invalid},
        {"an empty line", human_.identity, "", invalid},
        {"a line ending in a line feed", human_.identity, "vx_direct\n", invalid},
        {"a carriage return inside", human_.identity, "vx_direct\rjointeam 2", invalid},
        {"a replaced session", stale, "vx_direct",
         "PlayerObject lookup rejected a stale or replaced player."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(players_.ExecuteClientCommand(c.identity, c.line, error));
        EXPECT_EQ(error, c.sentence);
    }
    EXPECT_TRUE(ran_.empty());
    EXPECT_TRUE(engine_->Console().ClientCommands().empty());
    EXPECT_TRUE(engine_->Console().Printed().empty());
    EXPECT_EQ(players_.GetStatus().clientCommandFailures, std::size(cases));
}

TEST_F(PlayerControlSimTest, AddedBotsJoinTheirTeamWithASessionAndKickedBotsLeaveTheirs) {
    std::string error = "stale";
    ASSERT_TRUE(players_.AddBot(PlayerTeam::kTerrorist, error)) << error;
    EXPECT_EQ(engine_->Console().Commands(),
              (std::vector<std::string>{"bot_join_team T\n", "bot_add\n"}));
    engine_->Server().RunFrame();  // the server's command buffer runs once the frame has ended
    FollowClientCalls();
    std::vector<PlayerRef> bots;
    ASSERT_TRUE(players_.ListBots(bots, error)) << error;
    ASSERT_EQ(bots.size(), 2u) << "the joined bot and the new one";
    const PlayerRef added = bots[1];
    std::uint8_t team = 0;
    ASSERT_TRUE(players_.GetTeam(added, team, error)) << error;
    EXPECT_EQ(team, 2);

    ASSERT_TRUE(players_.AddBot(PlayerTeam::kCounterTerrorist, error)) << error;
    EXPECT_EQ(engine_->Console().Commands().size(), 4u);
    EXPECT_EQ(engine_->Console().Commands()[2], "bot_join_team CT\n");

    // The spectators and no team are refused, and nothing reaches the engine.
    for (const PlayerTeam refused : {PlayerTeam::kSpectator, PlayerTeam::kUnassigned}) {
        EXPECT_FALSE(players_.AddBot(refused, error));
        EXPECT_EQ(error, "Adding a training Bot requires team T or CT.");
    }
    EXPECT_EQ(engine_->Console().Commands().size(), 4u);

    // A human is not kicked.
    EXPECT_FALSE(players_.KickBot(human_.identity, error));
    EXPECT_EQ(error, "Kicking a training Bot requires a current Bot identity.");
    EXPECT_TRUE(engine_->DisconnectRequests().empty());
    EXPECT_NE(engine_->Server().Client(human_.identity.slot), nullptr);

    const PlayerIdentity kicked{added.slot, -1, added.sessionId};
    ASSERT_TRUE(players_.KickBot(kicked, error)) << error;
    EXPECT_EQ(engine_->DisconnectRequests(),
              (std::vector<sim::engine::SimEngine::DisconnectRequest>{
                  {added.slot, 39, "VORELIX targeted bot kick"}}));
    EXPECT_EQ(engine_->Server().Client(added.slot), nullptr);
    FollowClientCalls();
    EXPECT_EQ(players_.GetSession(added.slot), nullptr) << "its session ended";
    EXPECT_FALSE(players_.KickBot(kicked, error));
    EXPECT_EQ(error, "PlayerObject lookup found no registered PlayerObject.");

    const PlayerServiceStatus status = players_.GetStatus();
    EXPECT_EQ(status.botAdditions, 4u);
    EXPECT_EQ(status.botAdditionFailures, 2u);
    EXPECT_EQ(status.botKicks, 3u);
    EXPECT_EQ(status.botKickFailures, 2u);
}

TEST_F(PlayerControlSimTest, AServerCommandIsOneFixedLineOnTheReadyService) {
    const std::string longest(1023, 'x');
    struct Case {
        std::string line;
        bool sent;
    };
    const Case cases[] = {
        {"bot_kick all", true},   {longest, true},
        {longest + "x", false},   {"", false},
        {"bot_kick;quit", false}, {"bot_kick\nquit", false},
        {"bot_kick\r", false},    {std::string("bot\0kick", 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 16));
        const std::size_t before = engine_->Console().Commands().size();
        EXPECT_EQ(players_.RunServerCommand(c.line), c.sent);
        const std::vector<std::string> expected =
            c.sent ? std::vector<std::string>{c.line + "\n"} : std::vector<std::string>{};
        EXPECT_EQ(std::vector<std::string>(
                      engine_->Console().Commands().begin() + static_cast<std::ptrdiff_t>(before),
                      engine_->Console().Commands().end()),
                  expected);
    }
    // Not on another thread's service.
    players_.Initialize(&interfaces_, &clients_, entitySystem_.get(), {}, &schema_,
                        os::CurrentThreadId() + 1);
    EXPECT_FALSE(players_.RunServerCommand("bot_kick all"));
    EXPECT_EQ(engine_->Console().Commands().size(), 2u);
}

TEST_F(PlayerControlSimTest, TeamChangesGoThroughTheGameAndTheSpectatorsNeedTheObserverFields) {
    std::string error;
    ASSERT_TRUE(players_.ChangeTeam(human_.identity, PlayerTeam::kSpectator, error)) << error;
    const sim::server::SimPlayerEntities entities =
        engine_->Server().Players().Entities(human_.identity.slot);
    EXPECT_NE(entities.observerPawn, entities::kNoEntityHandle) << "the observer pawn";
    EXPECT_EQ(Read<std::uint32_t>(human_.controller, "CBasePlayerController", "m_hPawn"),
              entities.observerPawn);
    ASSERT_TRUE(players_.SwitchTeam(bot_.identity, PlayerTeam::kCounterTerrorist, error)) << error;
    EXPECT_EQ(Read<std::uint8_t>(bot_.controller, "CBaseEntity", "m_iTeamNum"), 3);
    EXPECT_EQ(Kinds(), (std::vector<ServerCallKind>{ServerCallKind::kChangeTeam,
                                                    ServerCallKind::kSwitchTeam}));

    EXPECT_FALSE(players_.ChangeTeam(bot_.identity, PlayerTeam::kUnassigned, error));
    EXPECT_EQ(error, "ChangeTeam requires spectator, T, or CT.");
    EXPECT_FALSE(players_.SwitchTeam(bot_.identity, PlayerTeam::kSpectator, error));
    EXPECT_EQ(error, "Switching a player team requires T or CT.");
    EXPECT_EQ(Kinds().size(), 2u);
    EXPECT_EQ(players_.GetStatus().teamSwitches, 2u);
    EXPECT_EQ(players_.GetStatus().teamSwitchFailures, 1u);

    // Without the observer's last mode the player stays where it was.
    SimEngineOptions options;
    ASSERT_TRUE(options.schema.RemoveField("CPlayer_ObserverServices", "m_iObserverLastMode"));
    Restart(std::move(options));
    Join();
    const std::vector<std::uint8_t> before = Snapshot(human_);
    EXPECT_FALSE(players_.ChangeTeam(human_.identity, PlayerTeam::kSpectator, error));
    EXPECT_EQ(error, "Native spectator Schema is unavailable; keeping the practice player.");
    EXPECT_TRUE(Snapshot(human_) == before);
    EXPECT_TRUE(engine_->Server().Calls().empty());
    ASSERT_TRUE(players_.ChangeTeam(human_.identity, PlayerTeam::kTerrorist, error)) << error;
}

TEST_F(PlayerControlSimTest, RespawnAuditsItsTargetOnceAndKeepsItUntilShutdown) {
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(human_.identity.slot, error)) << error;
    engine_->Server().ClearCalls();
    ASSERT_TRUE(players_.Respawn(human_.ref, error)) << error;
    ASSERT_EQ(Kinds(),
              (std::vector<ServerCallKind>{ServerCallKind::kSetPawn, ServerCallKind::kRespawn}));
    EXPECT_EQ(engine_->Server().Calls()[0].target, human_.pawn);
    EXPECT_EQ(engine_->Server().Calls()[0].value, 1) << "the first flag only";
    bool alive = false;
    ASSERT_TRUE(players_.IsAlive(human_.ref, alive, error)) << error;
    EXPECT_TRUE(alive);

    // The controller's Respawn slot no longer holds the audited function: the kept target
    // still runs, and only a fresh Initialize audits again.
    void** const original = *static_cast<void***>(human_.controller);
    std::vector<void*> changed(original, original + 280);
    changed[274] = changed[105];
    *static_cast<void***>(human_.controller) = changed.data();
    engine_->Server().ClearCalls();
    EXPECT_TRUE(players_.Respawn(human_.ref, error)) << error;
    EXPECT_EQ(Kinds().back(), ServerCallKind::kRespawn);
    Initialize();
    players_.BeginSession(human_.identity.slot, 1, false);
    const PlayerRef current{human_.identity.slot,
                            players_.GetSession(human_.identity.slot)->sessionId};
    engine_->Server().ClearCalls();
    EXPECT_FALSE(players_.Respawn(current, error));
    EXPECT_EQ(error, "Player controller vtable slot does not match the audited server.dll target.");
    EXPECT_TRUE(engine_->Server().Calls().empty());
    *static_cast<void***>(human_.controller) = original;

    EXPECT_FALSE(players_.Respawn(human_.ref, error));
    EXPECT_EQ(error, "Player action rejected a stale or missing PlayerSession.");
}

TEST_F(PlayerControlSimTest, ForcedLifeStatesWriteAndNotifyEveryFieldThenNotifyThemOnceMore) {
    const auto note = [&](const Steered& p, bool pawn, const char* class_name, const char* field) {
        return Note{pawn ? p.pawn : p.controller, Offset(class_name, field)};
    };
    const Note health = note(human_, true, "CBaseEntity", "m_iHealth");
    const Note maxHealth = note(human_, true, "CBaseEntity", "m_iMaxHealth");
    const Note life = note(human_, true, "CBaseEntity", "m_lifeState");
    const Note pawnHealth = note(human_, false, "CCSPlayerController", "m_iPawnHealth");
    const Note pawnAlive = note(human_, false, "CCSPlayerController", "m_bPawnIsAlive");

    std::string error;
    ASSERT_TRUE(players_.ForceDeadState(human_.identity, error)) << error;
    EXPECT_EQ(Read<std::int32_t>(human_.pawn, "CBaseEntity", "m_iHealth"), 0);
    EXPECT_EQ(Read<std::uint8_t>(human_.pawn, "CBaseEntity", "m_lifeState"), 2);
    EXPECT_EQ(Read<std::uint8_t>(human_.controller, "CCSPlayerController", "m_bPawnIsAlive"), 0);
    EXPECT_EQ(Heard(), (std::vector<Note>{health, life, pawnHealth, pawnAlive, health, life,
                                          pawnHealth, pawnAlive}));

    // A dead player with a lowered maximum comes back with 100 of both.
    Write<std::int32_t>(human_.pawn, "CBaseEntity", "m_iMaxHealth", 40);
    engine_->NetworkState().Clear();
    ASSERT_TRUE(players_.ForceAliveState(human_.identity, error)) << error;
    EXPECT_EQ(Read<std::int32_t>(human_.pawn, "CBaseEntity", "m_iMaxHealth"), 100);
    EXPECT_EQ(Read<std::int32_t>(human_.pawn, "CBaseEntity", "m_iHealth"), 100);
    EXPECT_EQ(Read<std::uint8_t>(human_.pawn, "CBaseEntity", "m_lifeState"), 0);
    EXPECT_EQ(Read<std::int32_t>(human_.controller, "CCSPlayerController", "m_iPawnHealth"), 100);
    EXPECT_EQ(Read<std::uint8_t>(human_.controller, "CCSPlayerController", "m_bPawnIsAlive"), 1);
    EXPECT_EQ(Heard(), (std::vector<Note>{maxHealth, health, life, pawnHealth, pawnAlive, maxHealth,
                                          health, life, pawnHealth, pawnAlive}));
    bool alive = false;
    ASSERT_TRUE(players_.IsAlive(human_.ref, alive, error)) << error;
    EXPECT_TRUE(alive);
    EXPECT_EQ(players_.GetStatus().forcedDeaths, 1u);
    EXPECT_EQ(players_.GetStatus().forcedRevivals, 1u);
}

TEST_F(PlayerControlSimTest, ANameReachesTheEngineAndTheControllerAndABadOneNeither) {
    std::string error;
    ASSERT_TRUE(players_.SetPlayerName(human_.identity, "Coach", error)) << error;
    std::string name;
    ASSERT_TRUE(players_.GetPlayerName(human_.ref, name, error)) << error;
    EXPECT_EQ(name, "Coach");
    const auto* field = static_cast<const char*>(human_.controller) +
                        Offset("CBasePlayerController", "m_iszPlayerName");
    EXPECT_EQ(std::string(field), "Coach");
    EXPECT_EQ(Heard(), (std::vector<Note>{{human_.controller,
                                           Offset("CBasePlayerController", "m_iszPlayerName")}}));

    engine_->NetworkState().Clear();
    const std::vector<std::uint8_t> before = Snapshot(human_);
    for (const std::string& bad : {std::string(), std::string(128, 'n'), std::string("Co\rach"),
                                   std::string("Co\nach"), std::string("Co\0ach", 6)}) {
        SCOPED_TRACE(bad.size());
        EXPECT_FALSE(players_.SetPlayerName(human_.identity, bad, error));
        EXPECT_EQ(error, "Setting a player name rejected an invalid name.");
    }
    ASSERT_TRUE(players_.GetPlayerName(human_.ref, name, error)) << error;
    EXPECT_EQ(name, "Coach");
    EXPECT_TRUE(Snapshot(human_) == before);
    EXPECT_TRUE(engine_->NetworkState().Calls().empty());
    ASSERT_TRUE(players_.SetPlayerName(human_.identity, std::string(127, 'n'), error)) << error;
}

TEST_F(PlayerControlSimTest, AModelGoesToThePawnThroughTheGameAndABadPathNowhere) {
    const std::uint32_t pawn = engine_->Server().Players().Entities(human_.identity.slot).pawn;
    std::string error;
    ASSERT_TRUE(players_.SetPlayerModel(human_.identity, "models/coach.vmdl", error)) << error;
    EXPECT_EQ(engine_->EntityLifecycle().State(pawn)->model, "models/coach.vmdl");

    EXPECT_FALSE(players_.SetPlayerModel(human_.identity, "", error));
    EXPECT_EQ(error, "Setting a player model requires a model path.");
    EXPECT_FALSE(players_.SetPlayerModel(human_.identity, "models/coach 2.vmdl", error));
    EXPECT_EQ(error, "SetModel requires a bounded model path.");
    EXPECT_EQ(engine_->EntityLifecycle().State(pawn)->model, "models/coach.vmdl");
}

TEST_F(PlayerControlSimTest, AViewSnapPutsAHumanThereAndComparesTheYawByItsRemainder) {
    std::string error;
    ASSERT_TRUE(
        players_.SnapViewAngles(human_.ref, {10.0F, -20.0F, 30.0F}, {5.0F, 90.0F, 0.0F}, error))
        << error;
    PlayerVector read{};
    ASSERT_TRUE(players_.GetPosition(human_.ref, read, error)) << error;
    EXPECT_EQ(read, (PlayerVector{10.0F, -20.0F, 30.0F}));
    ASSERT_TRUE(players_.GetViewAngles(human_.ref, read, error)) << error;
    EXPECT_EQ(read, (PlayerVector{5.0F, 90.0F, 0.0F}));

    // A spectator's Pawn is its observer pawn: the snap turns the player pawn, and the view
    // read back is the observer's, which the test sets.
    ASSERT_TRUE(engine_->Server().SetTeam(human_.identity.slot, 1, error)) << error;
    void* observer =
        Memory(engine_->Server().Players().Entities(human_.identity.slot).observerPawn);
    Write(observer, "CBasePlayerPawn", "v_angle", PlayerVector{0.0F, 179.5F, 0.0F});
    EXPECT_TRUE(
        players_.SnapViewAngles(human_.ref, {0.0F, 0.0F, 0.0F}, {0.0F, -179.5F, 45.0F}, error))
        << "the yaw differs by -1 modulo 360: " << error;
    Write(observer, "CBasePlayerPawn", "v_angle", PlayerVector{3.0F, -179.5F, 0.0F});
    EXPECT_FALSE(
        players_.SnapViewAngles(human_.ref, {0.0F, 0.0F, 0.0F}, {0.0F, -179.5F, 0.0F}, error));
    EXPECT_EQ(error, "The audited view-snap function did not set the requested angles.");

    const std::string refused =
        "Player view snap requires the audited server.dll, a ready game thread, and finite "
        "coordinates.";
    EXPECT_FALSE(players_.SnapViewAngles(human_.ref, {0.0F, 0.0F, 1e8F}, {}, error));
    EXPECT_EQ(error, refused);
    EXPECT_FALSE(players_.SnapViewAngles(bot_.ref, {}, {}, error));
    EXPECT_EQ(error, "Player view snap requires a current human player.");
}

}  // namespace
}  // namespace vorelix::players
