#include "sim/server/sim_game_side.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sdk/engine_server.h"

namespace vorelix::sim::server {

void SimGameSide::BindImports(game::GameImportTable& imports) {
    SimServer::BindImports(imports);
    SimGameEvents::BindImports(imports);
    SimEntityLifecycle::BindImports(imports);
    SimEntityOutputs::BindImports(imports);
    SimHudLayouts::BindImports(imports);  // custom HUD
    SimEntityActions::BindImports(imports);
    SimTraces::BindImports(imports);
    SimResourceManifest::BindImports(imports);
}

SimGameSide::SimGameSide(Objects objects, PlayerWorld world, EntityNaming naming)
    : world_(WithEvents(std::move(world))),
      gameEvents_(objects.gameEvents),
      entityOutputs_(objects.fireOutputInternal),
      entityActions_(world_),
      traces_(objects.physicsQueryManager),
      resourceManifest_(objects.gameRulesTable, objects.manifestTable),
      server_(objects.server, gameServer_, world_),
      entityLifecycle_(world_, std::move(naming.tokenText), std::move(naming.setTargetName)),
      mapEntities_(world_, entityLifecycle_) {
    // Traces: the game sets its physics manager when a map first starts, and the map's floor
    // is there. The map's own entities come with it, before level init.
    server_.SetStartupObserver([this] {
        traces_.StartPhysics();
        traces_.AddFloor();
        mapEntities_.Start(gameServer_.mapName);
    });
    traces_.SetEntityBoxes([this](std::vector<SimTraceBox>& boxes) { AppendEntityBoxes(boxes); });
    server_.SetManifestBuild([this] { resourceManifest_.Build(); });
    server_.SetCommandBufferRun([this] {
        triggerTouches_.RunFrame();
        RunCommandBuffer();
    });
    server_.SetGameTick([this] { projectiles_.RunTick(); });
    gameEvents_.SetControllerOf([this](std::int32_t slot) -> void* {
        return world_.findEntity ? world_.findEntity(server_.Players().Entities(slot).controller)
                                 : nullptr;
    });
}

PlayerWorld SimGameSide::WithEvents(PlayerWorld world) {
    world.fireEvent = [this](std::string_view name, const GameEventValues& values) {
        gameEvents_.Fire(name, values);
    };
    return world;
}

void SimGameSide::RunCommandBuffer() {
    // Bots asked for in an earlier frame first: a wait of N frames ends N frames after the one
    // that asked.
    AdmitWaitingBots();
    commandBuffer_.Run([this](std::string_view line) { RunGameLine(line); });
}

void SimGameSide::RunGameLine(std::string_view line) {
    static constexpr std::string_view kChangeLevel = "changelevel ";
    static constexpr std::string_view kEntFire = "ent_fire ";
    if (line == "bot_add") {
        const std::optional<std::string> team = commandBuffer_.VariableText("bot_join_team");
        RequestBot(team == "T"    ? static_cast<std::int32_t>(PlayerTeamNumber::kTerrorist)
                   : team == "CT" ? static_cast<std::int32_t>(PlayerTeamNumber::kCounterTerrorist)
                                  : 0);
    } else if (line == "bot_add_ct") {
        RequestBot(static_cast<std::int32_t>(PlayerTeamNumber::kCounterTerrorist));
    } else if (line == "bot_kick all") {
        KickAllBots();
    } else if (line == "mp_warmup_end" || line == "sv_rethrow_last_grenade" ||
               line == "sv_kill_smokegrenade") {
        // The simulated match has no warmup to end and no grenade to throw again or smoke to
        // put out by these: each is taken, its announcement the record.
    } else if (line.starts_with(kEntFire)) {
        // "ent_fire CLASS kill": every entity of the class goes.
        const std::string_view rest = line.substr(kEntFire.size());
        const std::size_t space = rest.find(' ');
        if (space != std::string_view::npos && rest.substr(space + 1) == "kill") {
            projectiles_.Kill(rest.substr(0, space));
        }
    } else if (line.starts_with(kChangeLevel)) {
        std::string_view map = line.substr(kChangeLevel.size());
        map.remove_prefix(std::min(map.find_first_not_of(' '), map.size()));
        map = map.substr(0, map.find(' '));
        if (!map.empty()) {
            server_.ChangeLevel(map);
        }
    }
}

void SimGameSide::KickAllBots() {
    for (std::int32_t slot = 0; slot < SimServer::kMaxClients; ++slot) {
        const SimClient* client = server_.Client(slot);
        if (client != nullptr && client->bot && !client->hltv) {
            std::string ignored;  // the slot holds a client: Disconnect cannot fail
            server_.Disconnect(slot, sdk::kBotKickDisconnectReason, ignored);
        }
    }
}

void SimGameSide::RequestBot(std::int32_t team) {
    constexpr auto kT = static_cast<std::int32_t>(PlayerTeamNumber::kTerrorist);
    constexpr auto kCT = static_cast<std::int32_t>(PlayerTeamNumber::kCounterTerrorist);
    if (botJoin_.otherTeam && (team == kT || team == kCT)) {
        team = team == kT ? kCT : kT;
    }
    if (botJoin_.delayFrames == 0) {
        AddBot(team);
        return;
    }
    waitingBots_.push_back({team, botJoin_.delayFrames});
}

void SimGameSide::AdmitWaitingBots() {
    std::vector<std::int32_t> joining;
    std::erase_if(waitingBots_, [&joining](WaitingBot& bot) {
        if (--bot.framesLeft != 0) {
            return false;
        }
        joining.push_back(bot.team);
        return true;
    });
    for (const std::int32_t team : joining) {
        AddBot(team);
    }
}

std::uint32_t SimGameSide::AddEntityBox(std::string_view designer, const SimVector& mins,
                                        const SimVector& maxs) {
    const std::uint32_t handle = entityLifecycle_.CreateByName(designer);
    if (handle == sdk::kInvalidEntityHandle) {
        return handle;
    }
    std::string origin;
    for (int axis = 0; axis < 3; ++axis) {
        origin += (axis == 0 ? "" : " ") + std::to_string((mins[axis] + maxs[axis]) / 2.0f);
    }
    entityLifecycle_.Spawn(handle, {{"origin", origin}});
    entityBoxes_.push_back({handle, mins, maxs});
    return handle;
}

void SimGameSide::AppendEntityBoxes(std::vector<SimTraceBox>& boxes) {
    for (std::int32_t slot = 0; slot < SimServer::kMaxClients; ++slot) {
        if (const std::optional<SimPawnView> pawn = server_.Players().LivingPawn(slot)) {
            SimTraceBox& box = boxes.emplace_back();
            box.entity = pawn->pawn;
            for (int axis = 0; axis < 3; ++axis) {
                box.mins[axis] = pawn->origin[axis] + kPawnHullMins[axis];
                box.maxs[axis] = pawn->origin[axis] + kPawnHullMaxs[axis];
            }
        }
    }
    // An entity removed since is forgotten.
    std::erase_if(entityBoxes_, [this](const EntityBox& box) {
        return !world_.findEntity || world_.findEntity(box.handle) == nullptr;
    });
    for (const EntityBox& box : entityBoxes_) {
        boxes.push_back({world_.findEntity(box.handle), box.mins, box.maxs});
    }
}

void SimGameSide::AddBot(std::int32_t team) {
    std::int32_t slot = -1;
    std::string error;
    if (server_.Connect("Bot" + std::to_string(++botsAdded_), true, &slot, error) && team != 0 &&
        server_.SetTeam(slot, team, error)) {
        server_.Spawn(slot, error);
    }
}

}  // namespace vorelix::sim::server
