#include "sim/server/sim_game_side.h"

#include <algorithm>
#include <utility>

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
    // Traces: the game sets its physics manager when a map first starts. The map's own
    // entities come with it, before level init.
    server_.SetStartupObserver([this] {
        traces_.StartPhysics();
        mapEntities_.Start(gameServer_.mapName);
    });
    server_.SetManifestBuild([this] { resourceManifest_.Build(); });
    server_.SetCommandBufferRun([this] {
        triggerTouches_.RunFrame();
        RunCommandBuffer();
    });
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
    commandBuffer_.Run([this](std::string_view line) { RunGameLine(line); });
}

void SimGameSide::RunGameLine(std::string_view line) {
    static constexpr std::string_view kChangeLevel = "changelevel ";
    if (line == "bot_add") {
        const std::optional<std::string> team = commandBuffer_.VariableText("bot_join_team");
        AddBot(team == "T"    ? static_cast<std::int32_t>(PlayerTeamNumber::kTerrorist)
               : team == "CT" ? static_cast<std::int32_t>(PlayerTeamNumber::kCounterTerrorist)
                              : 0);
    } else if (line == "bot_add_ct") {
        AddBot(static_cast<std::int32_t>(PlayerTeamNumber::kCounterTerrorist));
    } else if (line == "bot_kick all") {
        KickAllBots();
    } else if (line == "mp_warmup_end") {
        // The simulated match has no warmup to end: the command is taken and does nothing.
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

void SimGameSide::AddBot(std::int32_t team) {
    std::int32_t slot = -1;
    std::string error;
    if (server_.Connect("Bot" + std::to_string(++botsAdded_), true, &slot, error) && team != 0 &&
        server_.SetTeam(slot, team, error)) {
        server_.Spawn(slot, error);
    }
}

}  // namespace vorelix::sim::server
