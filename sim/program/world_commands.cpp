// The world the players act in: how the training bots join, what a bot holds about its enemy,
// the boxes traces meet, and shots.
#include "sim/program/script_command.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

using server::SimVector;

// How far a shot's view line reaches.
constexpr float kShotRange = 8192.0f;

// The shortest text that reads back as the same float, as the game's event values carry it.
std::string EventNumber(float value) {
    std::array<char, 32> text{};
    const auto [end, result] = std::to_chars(text.data(), text.data() + text.size(), value);
    return result == std::errc() ? std::string(text.data(), end) : std::string("0");
}

std::string PointText(const SimVector& values) {
    return EventNumber(values[0]) + " " + EventNumber(values[1]) + " " + EventNumber(values[2]);
}

// Three finite numbers from argument `first` on; false with a sentence naming the word.
bool ParseWorldPoint(std::string_view command, const ScriptArguments& arguments, std::size_t first,
                     SimVector& point, std::string& error) {
    for (std::size_t i = 0; i < point.size(); ++i) {
        const std::string_view word = arguments[first + i];
        if (!ParseWholeNumber(word, &point[i]) || !std::isfinite(point[i])) {
            error =
                std::string(command) + " needs a finite number, not \"" + EscapedText(word) + "\".";
            return false;
        }
    }
    return true;
}

// delay N [wrongteam]: from now on each bot of "bot_add" and "bot_add_ct" joins N frames
// later, on the other playing side with wrongteam.
bool Bots(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const bool otherTeam = arguments.size() == 3;
    server::SimGameSide::BotJoin join;
    if (arguments[0] != "delay" || (otherTeam && arguments[2] != "wrongteam") ||
        !ParseWholeNumber(arguments[1], &join.delayFrames)) {
        error = "usage: bots delay N [wrongteam], N a whole number of frames from 0.";
        return false;
    }
    join.otherTeam = otherTeam;
    session.World().engine.Game().SetBotJoin(join);
    session.Print("[sim] bots delay=" + std::to_string(join.delayFrames) +
                  " team=" + (otherTeam ? "other" : "asked") + "\n");
    return true;
}

// TICKS: from now on a connected bot of "bot_add" and "bot_add_ct" joins its team that many
// ticks later.
bool BotJoin(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::uint32_t ticks = 0;
    if (!ParseWholeNumber(arguments[0], &ticks)) {
        error = "usage: botjoin TICKS, a whole number of ticks from 0.";
        return false;
    }
    session.World().engine.Game().SetBotJoinTicks(ticks);
    session.Print("[sim] botjoin ticks=" + std::to_string(ticks) + "\n");
    return true;
}

// SLOT enemy SLOT2|none visible 0|1: the game's bot in SLOT holds SLOT2's player pawn (or none)
// as its enemy, visible or not.
bool BotState(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    constexpr std::string_view kUsage = "usage: botstate SLOT enemy SLOT2|none visible 0|1.";
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "botstate", arguments[0], &slot, error)) {
        return false;
    }
    if (arguments[1] != "enemy" || arguments[3] != "visible" ||
        (arguments[4] != "0" && arguments[4] != "1")) {
        error = kUsage;
        return false;
    }
    std::optional<std::int32_t> enemy;
    if (arguments[2] != "none" &&
        !ParseClientSlot(session, "botstate", arguments[2], &enemy.emplace(), error)) {
        return false;
    }
    const bool visible = arguments[4] == "1";
    server::SimServer& server = session.World().engine.Server();
    std::string refusal;
    if (!server.SetBotEnemy(slot, enemy, visible, refusal)) {
        session.Print("[sim] botstate refused: " + refusal + "\n");
        return true;
    }
    const std::string handle =
        enemy ? std::to_string(server.Players().Entities(*enemy).pawn) : std::string("none");
    session.Print("[sim] botstate slot=" + std::to_string(slot) + " enemy=" + handle +
                  " visible=" + (visible ? "1" : "0") + "\n");
    return true;
}

// X1 Y1 Z1 X2 Y2 Z2 [DESIGNER]: a box of the world, or an entity of DESIGNER with that box.
bool Box(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    SimVector first{};
    SimVector second{};
    if (!ParseWorldPoint("box", arguments, 0, first, error) ||
        !ParseWorldPoint("box", arguments, 3, second, error)) {
        return false;
    }
    server::SimTraceBox box;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        box.mins[axis] = std::min(first[axis], second[axis]);
        box.maxs[axis] = std::max(first[axis], second[axis]);
    }
    const std::string extent = " mins=" + PointText(box.mins) + " maxs=" + PointText(box.maxs);
    engine::SimEngine& engine = session.World().engine;
    if (arguments.size() == 6) {
        engine.Traces().AddBox(box);
        session.Print("[sim] box world" + extent + "\n");
        return true;
    }
    const std::string designer = EscapedText(arguments[6]);
    const std::uint32_t handle = engine.Game().AddEntityBox(arguments[6], box.mins, box.maxs);
    if (handle == sdk::kInvalidEntityHandle) {
        session.Print("[sim] box refused: the game knows no designer name " + designer + "\n");
        return true;
    }
    session.Print("[sim] box entity handle=" + std::to_string(handle) + " designer=" + designer +
                  extent + "\n");
    return true;
}

// The unit vector the view angles (pitch, yaw in degrees) look along, as the game turns them.
SimVector ViewForward(const SimVector& angles) {
    constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;
    const float pitch = angles[0] * kRadians;
    const float yaw = angles[1] * kRadians;
    return {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)};
}

// What a view line met, for a person to read: the world, an entity (handle and designer name)
// or nothing.
std::string StruckText(const server::SimTraceHit& hit) {
    if (!hit.hit) {
        return "none";
    }
    if (hit.entity == nullptr) {
        return "world";
    }
    const auto* instance = static_cast<const sdk::EntityInstance*>(hit.entity);
    const sdk::EntityIdentity* identity = instance->identity;
    const char* designer = identity != nullptr ? identity->designerName : nullptr;
    return "entity handle=" +
           (identity != nullptr ? std::to_string(identity->handle) : std::string("?")) +
           " designer=" + (designer != nullptr ? EscapedText(designer) : std::string("?"));
}

// SLOT [X Y Z]: the living player fires the weapon in hand ("weapon_fire"), and the bullet
// strikes X Y Z or where the view's line meets the first box ("bullet_impact").
bool Shoot(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "shoot", arguments[0], &slot, error)) {
        return false;
    }
    if (arguments.size() != 1 && arguments.size() != 4) {
        error = "shoot takes the impact X Y Z all three or none.";
        return false;
    }
    std::optional<SimVector> given;
    if (arguments.size() == 4 && !ParseWorldPoint("shoot", arguments, 1, given.emplace(), error)) {
        return false;
    }
    engine::SimEngine& engine = session.World().engine;
    server::SimServer& server = engine.Server();
    const std::optional<server::SimPawnView> pawn = server.Players().LivingPawn(slot);
    if (!pawn) {
        session.Print("[sim] shoot failed: the player in slot " + std::to_string(slot) +
                      " is not alive.\n");
        return true;
    }
    const std::uint32_t active =
        server.Weapons().ActiveWeapon(server.Players().Entities(slot).pawn);
    const auto* weapon = static_cast<const sdk::EntityInstance*>(engine.Entities().Find(active));
    const char* weaponName =
        weapon != nullptr && weapon->identity != nullptr ? weapon->identity->designerName : nullptr;
    const std::string userId = std::to_string(slot);
    engine.GameEvents().Fire(
        "weapon_fire", {{"userid", userId}, {"weapon", weaponName != nullptr ? weaponName : ""}});
    std::string struck;
    std::optional<SimVector> impact = given;
    if (!given) {
        const SimVector forward = ViewForward(pawn->angles);
        SimVector end{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            end[axis] = pawn->eyes[axis] + forward[axis] * kShotRange;
        }
        const server::SimTraceHit hit = engine.Traces().TraceLine(pawn->eyes, end, pawn->pawn);
        struck = " hit=" + StruckText(hit);
        if (hit.hit) {
            impact = hit.position;
        }
    }
    if (impact) {
        engine.GameEvents().Fire("bullet_impact", {{"userid", userId},
                                                   {"x", EventNumber((*impact)[0])},
                                                   {"y", EventNumber((*impact)[1])},
                                                   {"z", EventNumber((*impact)[2])}});
    }
    session.Print("[sim] shoot slot=" + userId + " weapon=" +
                  (weaponName != nullptr ? EscapedText(weaponName) : std::string("none")) +
                  " impact=" + (impact ? PointText(*impact) : std::string("none")) + struck + "\n");
    return true;
}

}  // namespace

std::span<const ScriptCommand> WorldCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{
            "bots", "delay N [wrongteam]",
            "How the bots the plug-in asks for join from now on: each bot of the server "
            "commands \"bot_add\" and \"bot_add_ct\" joins N frames after the frame that asked "
            "for it (0, the default: at that frame's end), and with wrongteam on the other "
            "playing side (T for CT, CT for T; an unassigned bot stays so). A bot still waiting "
            "is no client: \"bot_kick all\" does not reach it. Prints the rule.",
            2, 3, &Bots},
        ScriptCommand{
            "botjoin", "TICKS",
            "How long the bots the plug-in asks for wait once connected: each bot of "
            "\"bot_add\" and \"bot_add_ct\" (and of the bot quota) is a client at once, "
            "unassigned, and joins its team and spawns TICKS server ticks later (0, the "
            "default: at once). The game keeps its quota as it does: \"bot_add\" and "
            "\"bot_add_ct\" raise bot_quota by one, a bot's kick lowers it by one; every 16 "
            "ticks, with bot_quota above 0, it adds one bot (on bot_join_team's team, T or CT; "
            "none with \"any\") or kicks the newest until the bots, plus in bot_quota_mode fill "
            "the humans on T and CT, are bot_quota. A kick or a disconnect fires \"player_team\" "
            "with disconnect 1 before "
            "the client leaves. Prints the wait.",
            1, 1, &BotJoin},
        ScriptCommand{
            "botstate", "SLOT enemy SLOT2|none visible 0|1",
            "What the game's bot in SLOT holds about its enemy, as its AI would set it: the bot "
            "object behind its player pawn (m_pBot) names the player pawn of the player in SLOT2 "
            "as its enemy (none: no enemy) and says whether it sees that enemy (isEnemyVisible). "
            "A player without a bot object (a human) is refused with a line. Prints the enemy's "
            "pawn handle and the visibility.",
            5, 5, &BotState},
        ScriptCommand{
            "box", "X1 Y1 Z1 X2 Y2 Z2 [DESIGNER]",
            "Traces meet the box between the two corners: a box of the world, or with DESIGNER "
            "(\"func_buyzone\", \"trigger_multiple\", any name the game makes) an entity the "
            "game makes and spawns at the box's centre, which traces meet there for as long as "
            "it lives and offer to the trace's filter. Each living player's pawn takes part as "
            "well, with its hull (-16,-16,0)-(16,16,72) around its origin. Prints the box (and "
            "the entity's handle).",
            6, 7, &Box},
        ScriptCommand{
            "shoot", "SLOT [X Y Z]",
            "The living player in SLOT fires: the game event \"weapon_fire\" (userid, weapon: "
            "the designer name of the weapon in hand), then \"bullet_impact\" (userid, x, y, z) "
            "at X Y Z, or without them where the line from the pawn's eyes (its origin raised "
            "by its view offset) along its view angles meets the first box within 8192 units, "
            "the shooter's own hull passed through; no impact when it meets none. Prints the "
            "weapon, the impact and what the line hit (world, an entity's handle and designer "
            "name, or none).",
            1, 4, &Shoot},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
