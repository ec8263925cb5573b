/*
 * Joins the simulated server's parts through callbacks and does the game's per-frame work on bots,
 * respawns and console lines. The constructor hands the server functions that lead back here. The
 * one for the command buffer runs trigger touches, then the delayed bots and respawns, then the
 * quota check, and the buffered lines last. A bot request may wait some frames in waitingBots_, is
 * connected by AddBot, and may then wait some ticks in joiningBots_ before it gets a team and
 * spawns. Entries that wait on a tick hold the client's user id beside the slot, so a slot taken
 * over by someone else is noticed. The text of bot_quota, the ids in gameBots_ and the
 * quotaKicking_ flag tie requests, disconnects and the quota check together.
 */
#include "sim/server/sim_game_side.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "sdk/engine_server.h"

namespace vorelix::sim::server {
namespace {

// A whole number as the variable's text holds it.
bool ParseQuota(std::string_view text, std::int32_t& quota) {
    // The number must fill the whole text: "10" and "-1" pass, while "", "+5" and "10 " do not.
    // For "5x" quota is already 5 when this answers false, so a caller may use it only after true.
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), quota);
    return result == std::errc() && end == text.data() + text.size();
}

}  // namespace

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

// Members are initialised in the order the class declares them, not in the order of this list, so
// world_ has to be declared before the parts that are given it. The callbacks capture this, so the
// object must stay at its address for as long as they can run.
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
    // A game bot that leaves by any way but the quota check's own kick takes its place in the
    // quota with it, or KeepBotQuota would fill the gap again. The check's own kick must not
    // count: with quota 3 and four bots it would leave quota 2 and three bots, and so kick again.
    // The id is erased first in either case.
    server_.SetDisconnectObserver([this](const SimClient& client, std::int32_t) {
        if (std::erase(gameBots_, client.userId) != 0 && !quotaKicking_) {
            ChangeBotQuota(-1);
        }
    });
    server_.SetDeathObserver([this](std::int32_t slot) { ScheduleRespawn(slot); });
    gameEvents_.SetControllerOf([this](std::int32_t slot) -> void* {
        return world_.findEntity ? world_.findEntity(server_.Players().Entities(slot).controller)
                                 : nullptr;
    });
}

PlayerWorld SimGameSide::WithEvents(PlayerWorld world) {
    // Replaces any fireEvent the caller had set. This runs while world_ is being initialised, so
    // the function only captures this and must not be called before gameEvents_ is constructed.
    // The manager's answer is dropped.
    world.fireEvent = [this](std::string_view name, const GameEventValues& values) {
        gameEvents_.Fire(name, values);
    };
    return world;
}

void SimGameSide::RunCommandBuffer() {
    // Bots asked for in an earlier frame first: a wait of N frames ends N frames after the one
    // that asked.
    AdmitWaitingBots();
    JoinDueBots();
    RespawnDuePlayers();
    KeepBotQuota();
    // Lines run after the quota check, so a quota raised by bot_add is first compared in a later
    // frame, when its bot is already connected or counted among the waiting ones.
    commandBuffer_.Run([this](std::string_view line) { RunGameLine(line); });
}

// Lines are matched by their exact text, so "bot_add " with a trailing space does nothing, as does
// an unknown line.
void SimGameSide::RunGameLine(std::string_view line) {
    static constexpr std::string_view kChangeLevel = "changelevel ";
    static constexpr std::string_view kEntFire = "ent_fire ";
    if (line == "bot_add") {
        // The quota goes up together with the request. With quota 2 and two game bots, a third bot
        // alone would be one too many and KeepBotQuota would kick it.
        ChangeBotQuota(1);
        RequestBot(BotJoinTeam());
    } else if (line == "bot_add_ct") {
        ChangeBotQuota(1);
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
        // Splits at the first space, and what follows must be exactly "kill": a second space or a
        // further word leaves the line without effect.
        const std::size_t space = rest.find(' ');
        if (space != std::string_view::npos && rest.substr(space + 1) == "kill") {
            projectiles_.Kill(rest.substr(0, space));
        }
    } else if (line.starts_with(kChangeLevel)) {
        std::string_view map = line.substr(kChangeLevel.size());
        // For a name of spaces only, find_first_not_of gives npos; the min turns that into the
        // full length, so the view becomes empty and no level change follows. "changelevel
        // de_dust2 x" gives "de_dust2".
        map.remove_prefix(std::min(map.find_first_not_of(' '), map.size()));
        map = map.substr(0, map.find(' '));
        if (!map.empty()) {
            server_.ChangeLevel(map);
        }
    }
}

// Takes a script's own bots as well as the game's, but spares HLTV clients. Each game bot kicked
// here also lowers bot_quota by one through the disconnect observer.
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
    // A delay of 0 must not be queued: AdmitWaitingBots counts down before it compares, so the
    // entry would step past zero and not join.
    if (botJoin_.delayFrames == 0) {
        AddBot(team);
        return;
    }
    waitingBots_.push_back({team, botJoin_.delayFrames});
}

void SimGameSide::AdmitWaitingBots() {
    // Teams are collected first and bots connected afterwards, so whatever a connect sets off may
    // add to waitingBots_ without disturbing the walk over it. A delay of 2 asked for in frame N
    // reaches zero in frame N+2.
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
    // The entity is placed at the middle of the box: mins -16 and maxs 48 on an axis give
    // "16.000000". The box keeps the bounds given here and does not follow the entity if it moves.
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
        if (!server_.Players().IsLiving(slot)) {
            continue;
        }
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
    // The sweep above leaves only handles that resolve, and empties the list when there is no
    // findEntity, so the lookup needs no check here.
    for (const EntityBox& box : entityBoxes_) {
        boxes.push_back({world_.findEntity(box.handle), box.mins, box.maxs});
    }
}

void SimGameSide::AddBot(std::int32_t team) {
    std::int32_t slot = -1;
    std::string error;
    // The number in the name goes up even when the connect fails, so names may skip one but do not
    // repeat.
    if (!server_.Connect("Bot" + std::to_string(++botsAdded_), true, &slot, error)) {
        return;
    }
    // This id marks the bot as the game's own; the quota check and the disconnect observer pass
    // over bots that are not listed.
    gameBots_.push_back(server_.Client(slot)->userId);
    if (team == 0) {
        return;
    }
    // Asked for at tick 100 with botJoinTicks_ at 10, the bot is connected now but gets its team
    // and spawns in the first frame whose tick is 110 or more.
    if (botJoinTicks_ != 0) {
        joiningBots_.push_back({slot, server_.Client(slot)->userId, team,
                                gameServer_.tick + static_cast<std::int32_t>(botJoinTicks_)});
        return;
    }
    if (server_.SetTeam(slot, team, error)) {
        server_.Spawn(slot, error);
    }
}

void SimGameSide::JoinDueBots() {
    std::vector<DueClient> due;
    std::erase_if(joiningBots_, [this, &due](const DueClient& bot) {
        if (bot.dueTick > gameServer_.tick) {
            return false;
        }
        due.push_back(bot);
        return true;
    });
    for (const DueClient& bot : due) {
        const SimClient* client = server_.Client(bot.slot);
        std::string error;
        // The bot may have left while it waited and the slot gone to another client; the user id
        // tells them apart, and the entry is dropped without a retry.
        if (client != nullptr && client->userId == bot.userId &&
            server_.SetTeam(bot.slot, bot.team, error)) {
            server_.Spawn(bot.slot, error);
        }
    }
}

// Only the exact texts "T" and "CT" name a team. Anything else, an unset variable included, gives
// 0, with which bot_add connects a bot that stays without a team.
std::int32_t SimGameSide::BotJoinTeam() const {
    const std::optional<std::string> team = commandBuffer_.VariableText("bot_join_team");
    return team == "T"    ? static_cast<std::int32_t>(PlayerTeamNumber::kTerrorist)
           : team == "CT" ? static_cast<std::int32_t>(PlayerTeamNumber::kCounterTerrorist)
                          : 0;
}

// An unset quota or one that is not a whole number is left as it is. The result stops at 0, so -1
// on a quota of 0 keeps 0.
void SimGameSide::ChangeBotQuota(std::int32_t delta) {
    const std::optional<std::string> text = commandBuffer_.VariableText("bot_quota");
    std::int32_t quota = 0;
    if (!text || !ParseQuota(*text, quota)) {
        return;
    }
    commandBuffer_.SetVariableText("bot_quota", std::to_string(std::max(quota + delta, 0)));
}

// Adds or kicks at most one bot per check, so going from two bots to a quota of five takes three
// checks. A quota of 0 or less ends the check and leaves present bots alone.
void SimGameSide::KeepBotQuota() {
    if (!botQuotaKept_ || gameServer_.tick < nextQuotaTick_) {
        return;
    }
    nextQuotaTick_ = gameServer_.tick + kBotQuotaTicks;
    const std::optional<std::string> text = commandBuffer_.VariableText("bot_quota");
    std::int32_t quota = 0;
    if (!text || !ParseQuota(*text, quota) || quota <= 0) {
        return;
    }
    const bool fill = commandBuffer_.VariableText("bot_quota_mode") == "fill";
    // Bots still waiting count as present, or each check during their delay would ask for another
    // one for the same gap.
    std::int32_t count = static_cast<std::int32_t>(waitingBots_.size());
    std::int32_t newest = -1;
    for (std::int32_t slot = 0; slot < SimServer::kMaxClients; ++slot) {
        const SimClient* client = server_.Client(slot);
        if (client == nullptr || client->hltv) {
            continue;
        }
        if (client->bot) {
            if (std::find(gameBots_.begin(), gameBots_.end(), client->userId) == gameBots_.end()) {
                continue;  // a script's own bot
            }
            ++count;
            // User ids only grow: the newest bot has the largest.
            if (newest < 0 || client->userId > server_.Client(newest)->userId) {
                newest = slot;
            }
            continue;
        }
        const std::optional<std::int32_t> team = server_.Players().Team(slot);
        // In fill mode people on T or CT use up the quota: with quota 10, three people and seven
        // bots are enough, and a fourth person makes the count 11, so the newest bot goes. In
        // other modes only bots count.
        if (fill && (team == static_cast<std::int32_t>(PlayerTeamNumber::kTerrorist) ||
                     team == static_cast<std::int32_t>(PlayerTeamNumber::kCounterTerrorist))) {
            ++count;
        }
    }
    // The simulated game does not choose sides for bots: without a team to join it adds none.
    const std::int32_t team = BotJoinTeam();
    if (count < quota && team != 0) {
        RequestBot(team);
    } else if (count > quota && newest >= 0) {
        quotaKicking_ = true;
        std::string ignored;  // the slot holds a client: Disconnect cannot fail
        server_.Disconnect(newest, sdk::kBotKickDisconnectReason, ignored);
        quotaKicking_ = false;
    }
}

void SimGameSide::ScheduleRespawn(std::int32_t slot) {
    const std::optional<std::int32_t> team = server_.Players().Team(slot);
    const SimClient* client = server_.Client(slot);
    const char* variable = team == static_cast<std::int32_t>(PlayerTeamNumber::kTerrorist)
                               ? "mp_respawn_on_death_t"
                           : team == static_cast<std::int32_t>(PlayerTeamNumber::kCounterTerrorist)
                               ? "mp_respawn_on_death_ct"
                               : nullptr;
    // The variable must hold exactly "true"; "1" schedules nothing. A variable was chosen only for
    // T or CT, so team holds a value from here on.
    if (client == nullptr || variable == nullptr ||
        commandBuffer_.VariableText(variable) != "true") {
        return;
    }
    // Seconds become ticks: at 1/64 second per tick, 2 seconds would be 128 ticks. The lower bound
    // keeps a time per tick of zero from dividing by zero.
    const auto wait = static_cast<std::int32_t>(
        std::lround(kRespawnOnDeathSeconds / std::max(gameServer_.secondsPerTick, 1e-6F)));
    // A later death counts from its own tick.
    std::erase_if(respawns_, [slot](const DueClient& player) { return player.slot == slot; });
    respawns_.push_back({slot, client->userId, *team, gameServer_.tick + wait});
}

void SimGameSide::RespawnDuePlayers() {
    std::vector<DueClient> due;
    std::erase_if(respawns_, [this, &due](const DueClient& player) {
        if (player.dueTick > gameServer_.tick) {
            return false;
        }
        due.push_back(player);
        return true;
    });
    for (const DueClient& player : due) {
        const SimClient* client = server_.Client(player.slot);
        // An entry is dropped when another client has the slot or the player is already alive
        // again, so nobody is spawned twice for one death.
        if (client == nullptr || client->userId != player.userId ||
            server_.Players().LivingPawn(player.slot).has_value()) {
            continue;
        }
        std::string ignored;  // a player off T and CT by now is refused: he stays dead
        server_.Spawn(player.slot, ignored);
    }
}

}  // namespace vorelix::sim::server
