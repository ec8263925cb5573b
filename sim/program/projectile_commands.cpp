// Grenades: a player throws one, and what its projectile does in the world (a bounce, the burst,
// its removal), as the game reports each.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/program/escaped_text.h"
#include "sim/program/lineup_spots_text.h"
#include "sim/program/script_command.h"
#include "sim/throws/throw_generator.h"
#include "sim/throws/throw_play_script.h"

namespace vorelix::sim::program {
namespace {

// Formats a position as three numbers with spaces between: 128.5, 0 and 64 give "128.5 0 64". %g
// keeps six significant digits, at most some 12 characters a number, so 96 bytes are ample.
std::string ProjectilePlace(const std::array<float, 3>& values) {
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%g %g %g", static_cast<double>(values[0]),
                  static_cast<double>(values[1]), static_cast<double>(values[2]));
    return text.data();
}

// SLOT WEAPON [delay N]: the player pawn throws the grenade it holds.
bool Throw(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    // Stays -1 until ParseClientSlot fills it, and is not used if that fails.
    std::int32_t slot = -1;
    // A bad slot is a script error: false is returned, with the message left in error. This
    // differs from a throw the game refuses, which is printed while the script continues.
    if (!ParseClientSlot(session, "throw", arguments[0], &slot, error)) {
        return false;
    }
    std::uint32_t delay = 0;
    // The table lets 2 to 4 arguments through. Two leave the delay at 0; three can only be an
    // incomplete option; four must be "delay" and a number. For "1 weapon_decoy delay 16" the last
    // test parses 16 into delay as it checks it.
    if (arguments.size() == 3 || (arguments.size() == 4 && arguments[2] != "delay") ||
        (arguments.size() == 4 && !ParseWholeNumber(arguments[3], &delay))) {
        error = "throw takes \"delay N\" with a whole number of ticks after the weapon.";
        return false;
    }
    server::SimThrow thrown;
    std::string refusal;
    const std::string prefix = " slot=" + std::to_string(slot);
    // A refusal by the game is an outcome of the simulation, so it is printed with its reason and
    // the command still succeeds.
    if (!session.World().engine.Game().Projectiles().Throw(slot, arguments[1], delay, thrown,
                                                           refusal)) {
        session.Print("[sim] throw refused" + prefix + ": " + refusal + "\n");
        return true;
    }
    // An invalid handle after a successful throw means the projectile does not exist yet. With a
    // delay of 16 the line ends in "projectile=pending delay=16"; otherwise it carries the handle,
    // which the projectile command accepts.
    session.Print("[sim] thrown" + prefix + " weapon=" + EscapedText(arguments[1]) +
                  " projectile=" +
                  (thrown.projectile != sdk::kInvalidEntityHandle
                       ? std::to_string(thrown.projectile)
                       : "pending delay=" + std::to_string(delay)) +
                  "\n");
    return true;
}

// The kinds playthrow takes, as the help lists them.
std::string PlayableKinds() {
    std::string kinds;
    for (const throws::ThrowKind kind : throws::kThrowKinds) {
        // Fall is left out because PlayThrow refuses it, although FindThrowKind does recognise the
        // word.
        if (kind != throws::ThrowKind::kFall) {
            // The separator goes in front of a name and is empty for the first one, so the list
            // neither starts nor ends with a comma.
            kinds += (kinds.empty() ? "" : ", ") + std::string(throws::ThrowKindName(kind));
        }
    }
    return kinds;
}

// SLOT WEAPON KIND [batched] [delay N]: the client throws through its own commands.
bool PlayThrow(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "playthrow", arguments[0], &slot, error)) {
        return false;
    }
    // An unknown word is a script error that lists the usable kinds. The word fall passes this
    // point and is refused further down.
    const std::optional<throws::ThrowKind> kind = throws::FindThrowKind(arguments[2]);
    if (!kind) {
        error = "playthrow takes one of the kinds " + PlayableKinds() + ", not \"" +
                EscapedText(arguments[2]) + "\".";
        return false;
    }
    throws::ThrowGeneratorOptions options;
    std::uint32_t delay = 0;
    // Index of the first optional argument, after slot, weapon and kind. It moves on by one when
    // "batched" is present, so the delay check works with and without that word.
    std::size_t next = 3;
    if (next < arguments.size() && arguments[next] == "batched") {
        options.batched = true;
        ++next;
    }
    // Any remaining words must be exactly "delay" and a number at the very end. In "1 weapon_decoy
    // jump batched delay 5" next is 4 and 4 + 2 equals the 6 arguments; in "1 weapon_decoy jump
    // delay 5 batched" next is 3, the sum is 5 and the line is refused. The length test comes
    // before the parse, so next + 1 is never out of range.
    if (next < arguments.size() && (arguments[next] != "delay" || next + 2 != arguments.size() ||
                                    !ParseWholeNumber(arguments[next + 1], &delay))) {
        error =
            "playthrow takes \"batched\", then \"delay N\" with a whole number of ticks, "
            "after the kind.";
        return false;
    }
    const std::string prefix = " slot=" + std::to_string(slot);
    // Placed after the option checks, so a malformed line is a script error even for this kind,
    // while a well-formed one is only reported as refused.
    if (*kind == throws::ThrowKind::kFall) {
        session.Print("[sim] playthrow refused" + prefix +
                      ": the fall kind needs ground that ends under the pawn, and the simulated "
                      "floor never ends.\n");
        return true;
    }
    // Two steps: the generator produces the throw for the kind and options, then it is converted
    // into the per-tick script that the game plays.
    server::SimThrowScript script =
        throws::MakeThrowPlayScript(throws::GenerateThrow(*kind, options));
    // Counted over the ticks, since a tick is a list of commands and need not hold exactly one; in
    // a batched throw the count can differ from the number of ticks.
    std::size_t commands = 0;
    for (const auto& tick : script.ticks) {
        commands += tick.size();
    }
    // Both figures are read here because the script is moved into Start below; after the move its
    // contents can no longer be relied on for the printed line.
    const std::size_t ticks = script.ticks.size();
    const std::size_t creation = script.creationTick;
    std::string refusal;
    // Start only queues the play under the client's slot. The printed line therefore describes
    // what will be sent, not a throw that has already happened.
    if (!session.World().engine.Game().ThrowPlays().Start(slot, arguments[1], std::move(script),
                                                          delay, refusal)) {
        session.Print("[sim] playthrow refused" + prefix + ": " + refusal + "\n");
        return true;
    }
    session.Print("[sim] playthrow" + prefix + " weapon=" + EscapedText(arguments[1]) +
                  " kind=" + std::string(throws::ThrowKindName(*kind)) +
                  " commands=" + std::to_string(commands) + " ticks=" + std::to_string(ticks) +
                  " creation=" + std::to_string(creation) + " batched=" +
                  (options.batched ? "yes" : "no") + " delay=" + std::to_string(delay) + "\n");
    return true;
}

// HANDLE|last bounce|detonate|remove: what the projectile does.
bool Projectile(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    server::SimProjectiles& projectiles = session.World().engine.Game().Projectiles();
    // Begins as the invalid handle and is set either from the newest projectile or from the number
    // in the script.
    std::uint32_t handle = sdk::kInvalidEntityHandle;
    if (arguments[0] == "last") {
        handle = projectiles.Newest();
        // With nothing alive, "last" ends the command here as a printed refusal. The action word
        // has not been looked at yet, so it plays no part in this case.
        if (handle == sdk::kInvalidEntityHandle) {
            session.Print("[sim] projectile refused: no projectile lives.\n");
            return true;
        }
    } else if (!ParseWholeNumber(arguments[0], &handle)) {
        // Only the form of the handle is checked here. Whether a number belongs to a projectile is
        // left to the action, which reports a refusal.
        error = "projectile takes a handle or \"last\", not \"" + std::string(arguments[0]) + "\".";
        return false;
    }
    const std::string action(arguments[1]);
    const std::string prefix = "[sim] projectile handle=" + std::to_string(handle) + " ";
    // Filled by whichever action fails and printed by the shared line at the end, so an action
    // branch returns only when it succeeds.
    std::string refusal;
    if (action == "bounce") {
        // The position is turned into text before Bounce runs, so the printed origin is where the
        // projectile was when the bounce was asked for. If the handle finds nothing, the text
        // stays empty.
        const server::SimProjectile* projectile = projectiles.Find(handle);
        const std::string place = projectile != nullptr
                                      ? " origin=" + ProjectilePlace(projectile->position)
                                      : std::string();
        if (projectiles.Bounce(handle, refusal)) {
            session.Print(prefix + "bounce thrower=" + std::to_string(projectile->throwerSlot) +
                          place + "\n");
            return true;
        }
    } else if (action == "detonate") {
        std::string event;
        // Here the lookup follows the action, the reverse of bounce, so the origin is the one held
        // after detonation. The projectile may no longer be found, and then the origin is left
        // out.
        if (projectiles.Detonate(handle, event, refusal)) {
            const server::SimProjectile* projectile = projectiles.Find(handle);
            // A detonation without an event, as with a decoy, prints "event=-", so the key still
            // has a value.
            session.Print(prefix + "detonate event=" + (event.empty() ? "-" : event) +
                          (projectile != nullptr
                               ? " origin=" + ProjectilePlace(projectile->position)
                               : std::string()) +
                          "\n");
            return true;
        }
    } else if (action == "remove") {
        // Nothing is looked up around the removal, so the line carries just the handle.
        if (projectiles.Remove(handle, refusal)) {
            session.Print(prefix + "removed\n");
            return true;
        }
    } else {
        // An unknown action is a script error, unlike a known action that the game turns down.
        error = "projectile takes bounce, detonate or remove, not \"" + action + "\".";
        return false;
    }
    // Reached only by a known action that failed; handle 12 gives "[sim] projectile handle=12
    // bounce refused: " and the reason.
    session.Print(prefix + action + " refused: " + refusal + "\n");
    return true;
}

// The lineup spots of the document the desk's nades-data answer last carried to the plug-in.
bool Lineups(ScriptSession& session, const ScriptArguments&, std::string& error) {
    // The document is kept by the desk, so without one there is nothing to ask, and the script is
    // at fault for not starting it.
    if (session.Desk() == nullptr) {
        error = "lineups needs the running desk: start it with desk first.";
        return false;
    }
    const std::string document = session.Desk()->Desk().ServedLineups();
    // A desk that has not yet served lineups is a normal state, reported in words of its own and
    // kept apart from a document that cannot be turned into spots.
    if (document.empty()) {
        session.Print("[sim] lineups: the desk has answered no nades-data-request with lineups.\n");
        return true;
    }
    std::vector<std::string> lines;
    std::string refusal;
    // On success lines holds the finished text of the entries; on failure only the refusal is
    // used, and the script goes on.
    if (!LineupSpotsText(document, lines, refusal)) {
        session.Print("[sim] lineups: " + refusal + "\n");
        return true;
    }
    // The count is of lines, one for each lineup. Several lineups can share a spot, so it may be
    // larger than the highest spot number. The Z-64 in the hint takes the centre from eye height
    // down to the feet: a centre at 100 means setpos with 36.
    std::string text = "[sim] lineups: " + std::to_string(lines.size()) +
                       " from the desk's last nades-data answer (a spot's centre is at eye "
                       "height: setpos SLOT X Y Z-64 stands a player on it)\n";
    for (const std::string& line : lines) {
        text += "[sim] lineup " + line + "\n";
    }
    // Heading and entries go out in a single Print call, so they stay together.
    session.Print(text);
    return true;
}

}  // namespace

// The numbers closing each row bound its arguments, and the handlers depend on them: Throw reads
// indexes 0 and 1 unchecked because of its minimum of 2, PlayThrow reads index 2 because of its 3.
// The maximum of 6 is the three required words plus "batched", "delay" and a number.
std::span<const ScriptCommand> GrenadeCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{"throw", "SLOT WEAPON [delay N]",
                      "The player pawn throws the grenade WEAPON it holds "
                      "(weapon_smokegrenade, weapon_flashbang, weapon_hegrenade, weapon_decoy, "
                      "weapon_molotov, weapon_incgrenade): \"grenade_thrown\" fires (userid, "
                      "weapon) and a projectile of its class appears at the eye (at once, or N "
                      "ticks later), thrower and original thrower the pawn, create and spawn "
                      "time the server time, flying 600 units/s along the view under gravity "
                      "until it rests at the height the pawn stood. Prints \"thrown slot=S "
                      "weapon=W projectile=H\" (\"projectile=pending delay=N\" while it waits), "
                      "or \"throw refused\" with the reason. A bot throws the same way, and "
                      "prints the same line, when one of its commands (as the game read it, after "
                      "the plug-in's hook) releases attack while the weapon in its hand is a "
                      "grenade.",
                      2, 4, &Throw},
        ScriptCommand{"playthrow", "SLOT WEAPON KIND [batched] [delay N]",
                      "The client throws the grenade WEAPON its pawn holds through its own "
                      "commands, as vorelix_throw generates a throw of KIND (standing, "
                      "crouching, jump, w-tap, walk-step, run-step, continuous-run; fall is "
                      "refused: the simulated floor never ends under the pawn): the pawn selects "
                      "the weapon, and from the next frame each frame sends the commands of one "
                      "generated tick, each with the sample's held buttons, sub-tick moves, "
                      "forward and left moves and view (batched: two commands in the ticks the "
                      "generator batches, the earlier repeating the previous command number), "
                      "the walking rule moving the pawn. While attack is held the weapon's "
                      "m_bPinPulled is set; the release sets m_fThrowTime to the creation time "
                      "and m_flThrowStrength to 1; at the creation tick the throw of \"throw\" "
                      "happens (the projectile at once, or N ticks later) and prints its "
                      "\"thrown\" line. Then the client goes back to its held buttons. Prints "
                      "\"playthrow slot=S weapon=W kind=K commands=N ticks=T creation=C "
                      "batched=yes|no delay=D\" (C counts ticks from the next frame, 0 first), or "
                      "\"playthrow refused\" with the reason.",
                      3, 6, &PlayThrow},
        ScriptCommand{"projectile", "HANDLE|last bounce|detonate|remove",
                      "What a projectile (\"last\": the newest live one) does: bounce fires "
                      "\"grenade_bounce\" for its thrower; detonate sets its class's detonation "
                      "fields where it is and fires its event (\"smokegrenade_detonate\", "
                      "\"flashbang_detonate\", \"hegrenade_detonate\" with entityid and "
                      "position, \"molotov_detonate\" with position; a decoy none), a smoke "
                      "leaving an env_particlesmokegrenade and a molotov an inferno there; "
                      "remove removes it. Prints \"projectile handle=H ACTION ...\", or "
                      "\"ACTION refused\" with the reason.",
                      2, 2, &Projectile},
        ScriptCommand{"lineups", "",
                      "The Nades lineup spots of the lineup document the desk's last successful "
                      "nades-data answer carried to the plug-in (desk nades-data FILE), one line "
                      "per lineup: \"lineup spot N at X Y Z: NAME (GRENADE)\", N numbering the "
                      "spots (the document's clusters) from 1, X Y Z the spot's centre, at eye "
                      "height above the ground where its trigger stands (setpos SLOT X Y Z-64 "
                      "stands a player on it), NAME the lineup's "
                      "English name and GRENADE its type; after a first line \"lineups: COUNT "
                      "from the desk's last nades-data answer ...\". Needs the running desk.",
                      0, 0, &Lineups},
    };
    // The span refers to the static array, so it stays valid for the caller and copies no rows.
    return kRows;
}

}  // namespace vorelix::sim::program
