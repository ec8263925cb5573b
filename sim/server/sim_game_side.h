#pragma once
// SimGameSide: the simulated server.dll as one owner, the game side that the engine side holds.
// It keeps the game server's state (SimGameServer), the engine's calls into the game with the
// clients, players, weapons and user commands (SimServer), the game-event manager, the entity
// outputs, actions and life cycle, the map's own entities, the physics query, the resource
// manifest build and the custom HUD layout functions, and answers the lines handed to the
// server's command buffer.
//
// The engine side builds it once the images are mapped, from the image objects its components
// serve (Objects), the world the players are made of (PlayerWorld: the engine's entities, Schema
// and tables; the game side adds its own game events) and tier0's string tokens with the entity
// system's rename (EntityNaming). The components are wired to one another here: StartupServer
// starts the physics query and spawns the map's own entities before level init, every map start
// builds the resource manifest, and a player's game event finds its controller through the
// players' entities. Members are built in the order they are declared and go in the reverse;
// each component binds its own imports (BindImports binds them all).
//
// The server command buffer (SimCommandBuffer) runs the lines handed to it after each frame,
// each announced, and sets the game's variables and the bot behaviour tree itself; of the
// other lines the game side answers "changelevel NAME" by handing the level change to the
// server (SimServer::ChangeLevel), and the training bots' lines:
// - "bot_add" connects a bot on the team the variable bot_join_team names ("T" or "CT", which
//   the line "bot_join_team T|CT" sets before it in the buffer): it joins that team and spawns;
//   with any other value ("any") it stays unassigned;
// - "bot_add_ct" does the same for the CT team whatever the variable holds;
// - "bot_kick all" disconnects every bot (reason 39; humans and HLTV stay);
// - "ent_fire CLASS kill" removes every live entity of the designer name CLASS;
// - "sv_rethrow_last_grenade" and "sv_kill_smokegrenade" are taken and do nothing more than
//   their announcement records.
// The grenades the players throw (SimProjectiles) fly each simulated tick, inside GameFrame; a
// client can throw one through its own commands (SimThrowPlays), and a bot throws the grenade in
// its hand when its command releases attack (SimBotThrows).
// Each "bot_add" and "bot_add_ct" raises the variable bot_quota by one, as the game's do; the
// kick of one of the game's bots (below; the engine's DisconnectClient, "bot_kick all", a
// script's disconnect: any way it leaves except by the quota's own kick) lowers it by one,
// never below 0.
// A bot therefore joins only once the frame that asked for it has ended. How bots join can be
// changed (SetBotJoin): each bot of "bot_add" and "bot_add_ct" joins that many frames after the
// frame that asked for it (0: at its end, as above), and on the other playing side when told
// (T for CT and CT for T; an unassigned bot stays unassigned). A bot waiting to join is not
// a client yet: "bot_kick all" leaves it. Once connected, a bot of "bot_add" or "bot_add_ct"
// (and of the quota) may wait as a client, unassigned, before it joins its team and spawns
// (SetBotJoinTicks: that many server ticks; 0, the default: at once).
//
// The bot quota as the game keeps it: at the end of a frame, every 16 ticks, with bot_quota
// above 0 the game counts the bots (connected and waiting to connect; HLTV is none), plus in
// bot_quota_mode "fill" the humans on T and CT. The game's bots are those of "bot_add",
// "bot_add_ct" and the quota; a bot a script connects itself is none of them: it neither
// counts nor goes for the quota, and its leaving leaves the quota alone. Below the quota it asks
// for one bot as "bot_add" does (without raising the quota) when bot_join_team names T or CT (the
// simulated game does not choose sides: with "any" it adds none); above it it kicks the newest
// connected bot (reason 39; the quota stays). A quota of 0 (the default) adds and kicks
// nothing.
//
// Respawn on death: a player who dies (killed, or by a change of team) on T with
// mp_respawn_on_death_t on, or on CT with mp_respawn_on_death_ct on, respawns 2 s later (at
// the end of the first frame whose tick is that far on) as the game's respawn does (a new pawn,
// player_spawn), when he is still that client, dead and on T or CT.
//
// Traces: each living player's pawn takes part in the physics query with its hull, (-16, -16,
// 0)-(16, 16, 72) around its origin, wherever it stands at the trace; an entity made with a box
// (AddEntityBox) takes part with it for as long as the entity lives. From the first map start
// on, the map's floor (SimTraces::AddFloor, top at z 0) is in the world too.
//
// After each frame, before the command buffer runs, the trigger touch pass
// (SimTriggerTouches) fires the touch outputs of the frame's moves.
//
// A line the engine runs as a client's own command goes to the game's client commands
// (SimClientCommands: announced, and the cheat commands setpos and setang run) at once.
//
// One at a time (as each of its components); game thread only, as SimServer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/game/game_import_table.h"
#include "sim/server/sim_bot_throws.h"
#include "sim/server/sim_client_commands.h"
#include "sim/server/sim_command_buffer.h"
#include "sim/server/sim_entity_actions.h"
#include "sim/server/sim_entity_lifecycle.h"
#include "sim/server/sim_entity_outputs.h"
#include "sim/server/sim_game_events.h"
#include "sim/server/sim_game_server.h"
#include "sim/server/sim_hud_layouts.h"
#include "sim/server/sim_map_entities.h"
#include "sim/server/sim_players.h"
#include "sim/server/sim_projectiles.h"
#include "sim/server/sim_resource_manifest.h"
#include "sim/server/sim_server.h"
#include "sim/server/sim_throw_plays.h"
#include "sim/server/sim_traces.h"
#include "sim/server/sim_trigger_touches.h"

namespace vorelix::sim::server {

class SimGameSide {
  public:
    // Where the components' game objects lie in the mapped images; they must outlive this.
    struct Objects {
        SimServer::Objects server;
        SimGameEvents::Objects gameEvents;
        void* fireOutputInternal = nullptr;           // CEntityIOOutput_FireOutputInternal
        void* physicsQueryManager = nullptr;          // g_pPhysicsQueryManager
        const void* const* gameRulesTable = nullptr;  // CGameRulesGameSystem's table
        const void* const* manifestTable = nullptr;   // engine2's CEntityResourceManifest table
    };
    // What the entity life cycle reads of the engine side (SimEntityLifecycle).
    struct EntityNaming {
        std::function<std::optional<std::string>(std::uint32_t hash)> tokenText;
        std::function<bool(std::uint32_t handle, std::string_view name)> setTargetName;
    };

    static void BindImports(game::GameImportTable& imports);

    // `world` without game events of its own: the game side fires them through its manager.
    SimGameSide(Objects objects, PlayerWorld world, EntityNaming naming);
    SimGameSide(const SimGameSide&) = delete;
    SimGameSide& operator=(const SimGameSide&) = delete;

    // A player pawn's hull, around its origin.
    static constexpr SimVector kPawnHullMins{-16.0f, -16.0f, 0.0f};
    static constexpr SimVector kPawnHullMaxs{16.0f, 16.0f, 72.0f};

    // How the training bots' lines make bots join from now on (above).
    struct BotJoin {
        std::uint32_t delayFrames = 0;
        bool otherTeam = false;
    };
    void SetBotJoin(BotJoin join) noexcept { botJoin_ = join; }
    BotJoin GetBotJoin() const noexcept { return botJoin_; }
    // Bots asked for that have not joined yet.
    std::size_t WaitingBots() const noexcept { return waitingBots_.size(); }
    // How many ticks a connected bot of the training bots' lines waits before it joins its
    // team (above).
    void SetBotJoinTicks(std::uint32_t ticks) noexcept { botJoinTicks_ = ticks; }
    std::uint32_t BotJoinTicks() const noexcept { return botJoinTicks_; }
    // Whether the game keeps its bot quota every 16 ticks (above; on by default). Off, bot_add
    // and kicks still move bot_quota, and nothing else does.
    void SetBotQuotaKept(bool kept) noexcept { botQuotaKept_ = kept; }
    // The ticks between two of the quota's checks, and the wait of a respawn on death.
    static constexpr std::int32_t kBotQuotaTicks = 16;
    static constexpr float kRespawnOnDeathSeconds = 2.0F;

    // Makes an entity of `designer` as the game makes one (spawned at the box's centre) that
    // traces meet in the box {mins, maxs} while it lives; its handle, or the invalid handle for
    // a designer name the game does not know.
    std::uint32_t AddEntityBox(std::string_view designer, const SimVector& mins,
                               const SimVector& maxs);

    // A line handed to the server command buffer (above): it waits for the end of the frame.
    void RunServerCommand(std::string_view line) { commandBuffer_.HandOver(line); }
    // Runs the lines waiting in the buffer (the server does at the end of every frame).
    void RunCommandBuffer();
    SimCommandBuffer& CommandBuffer() noexcept { return commandBuffer_; }
    // A line the engine runs as the client in `slot` sent it (above).
    void RunClientCommand(std::int32_t slot, std::string_view line) {
        clientCommands_.Run(slot, line);
    }
    SimClientCommands& ClientCommands() noexcept { return clientCommands_; }

    SimGameServer& GameServer() noexcept { return gameServer_; }
    SimGameEvents& GameEvents() noexcept { return gameEvents_; }
    SimEntityOutputs& EntityOutputs() noexcept { return entityOutputs_; }
    SimHudLayouts& HudLayouts() noexcept { return hudLayouts_; }
    SimEntityActions& EntityActions() noexcept { return entityActions_; }
    SimTraces& Traces() noexcept { return traces_; }
    SimResourceManifest& ResourceManifest() noexcept { return resourceManifest_; }
    SimServer& Server() noexcept { return server_; }
    SimEntityLifecycle& EntityLifecycle() noexcept { return entityLifecycle_; }
    SimMapEntities& MapEntities() noexcept { return mapEntities_; }
    SimTriggerTouches& TriggerTouches() noexcept { return triggerTouches_; }
    SimProjectiles& Projectiles() noexcept { return projectiles_; }
    SimThrowPlays& ThrowPlays() noexcept { return throwPlays_; }
    SimBotThrows& BotThrows() noexcept { return botThrows_; }

  private:
    // The engine's world with this side's game events.
    PlayerWorld WithEvents(PlayerWorld world);
    struct WaitingBot {
        std::int32_t team = 0;
        std::uint32_t framesLeft = 0;
    };
    // A connected bot, or a dead player, waiting for its tick; `userId` tells it is still the
    // same client.
    struct DueClient {
        std::int32_t slot = -1;
        std::uint16_t userId = 0;
        std::int32_t team = 0;
        std::int32_t dueTick = 0;
    };
    struct EntityBox {
        std::uint32_t handle = 0;
        SimVector mins{};
        SimVector maxs{};
    };

    // A training bot's line asked for a bot of `team`: it joins now or waits (BotJoin).
    void RequestBot(std::int32_t team);
    // Counts a frame for each waiting bot and lets in those whose wait is over.
    void AdmitWaitingBots();
    // Connects a bot; with a team (not 0) it joins it and spawns, at once or after its ticks.
    void AddBot(std::int32_t team);
    // The bots whose join ticks are over join their teams and spawn.
    void JoinDueBots();
    // The team the variable bot_join_team names (T 2, CT 3, else 0).
    std::int32_t BotJoinTeam() const;
    // bot_quota changed by `delta`, never below 0.
    void ChangeBotQuota(std::int32_t delta);
    // Every kBotQuotaTicks: one bot added or the newest kicked (above).
    void KeepBotQuota();
    // A player died: his respawn, when his team's variable says so.
    void ScheduleRespawn(std::int32_t slot);
    void RespawnDuePlayers();
    // The physics query's moving boxes: living pawns, then the live entity boxes.
    void AppendEntityBoxes(std::vector<SimTraceBox>& boxes);
    // Disconnects every bot that is not HLTV.
    void KickAllBots();
    // A buffered line that is neither a variable nor the behaviour tree.
    void RunGameLine(std::string_view line);

    SimGameServer gameServer_;
    PlayerWorld world_;
    SimGameEvents gameEvents_;
    SimEntityOutputs entityOutputs_;
    SimHudLayouts hudLayouts_{
        // custom HUD
        [this](std::uint32_t handle) { return world_.findEntity(handle) != nullptr; }};
    SimEntityActions entityActions_;
    SimTraces traces_;
    SimResourceManifest resourceManifest_;
    SimServer server_;
    SimEntityLifecycle entityLifecycle_;
    SimMapEntities mapEntities_;
    SimProjectiles projectiles_{world_, server_, entityLifecycle_, gameServer_};
    SimThrowPlays throwPlays_{world_, server_, projectiles_, gameServer_};
    SimBotThrows botThrows_{world_, server_, projectiles_};
    SimCommandBuffer commandBuffer_;
    SimClientCommands clientCommands_{server_, commandBuffer_};
    SimTriggerTouches triggerTouches_{world_, server_.Players(), entityLifecycle_, entityOutputs_};
    // Training bots, named Bot1, Bot2, ... in the order they join.
    std::int32_t botsAdded_ = 0;
    BotJoin botJoin_;
    std::vector<WaitingBot> waitingBots_;
    std::uint32_t botJoinTicks_ = 0;
    std::vector<DueClient> joiningBots_;
    std::vector<DueClient> respawns_;
    std::int32_t nextQuotaTick_ = 0;
    bool botQuotaKept_ = true;
    bool quotaKicking_ = false;            // the quota's own kick: bot_quota stays
    std::vector<std::uint16_t> gameBots_;  // user ids of the bots the game side connected
    std::vector<EntityBox> entityBoxes_;
};

}  // namespace vorelix::sim::server
