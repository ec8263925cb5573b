// Players: what the simulated players do (join a team, spawn, die), Steam's answer to a
// client's ticket, the players as the plug-in knows them, and a player's entities as the game
// holds them.
#include "sim/program/script_command.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {

using sim::server::SimServer;

// Turns a script word into the slot of a connected client in three steps: parse, range, occupancy.
// The first step that fails fills `error` with a full sentence that names the command and stops
// the rest. On a false return `*slot` may already hold the rejected number, so a caller must leave
// without using it. Every command here that takes a slot goes through this check except
// switchteam, which accepts an empty slot.
bool ParseClientSlot(ScriptSession& session, std::string_view command, std::string_view text,
                     std::int32_t* slot, std::string& error) {
    if (!ParseWholeNumber(text, slot)) {
        error = std::string(command) + " needs a slot number, not \"" + std::string(text) + "\".";
        return false;
    }
    // This must come before the lookup below, so that `Client` is asked only for an index from 0
    // to kMaxClients - 1. Slots count from 0, so kMaxClients itself is refused, and the message
    // names the last usable slot.
    if (*slot < 0 || *slot >= SimServer::kMaxClients) {
        error = "slot " + std::to_string(*slot) + " is out of range (0 to " +
                std::to_string(SimServer::kMaxClients - 1) + ").";
        return false;
    }
    // A null client means that the slot is valid but empty. Handlers that get past this point can
    // take it that somebody is in the slot, though not that the player has a pawn or is alive.
    if (session.World().engine.Server().Client(*slot) == nullptr) {
        error = "no client is in slot " + std::to_string(*slot) + ".";
        return false;
    }
    return true;
}

namespace {

// The game's refusal (a spawn off T and CT, a kill of the dead) is an outcome to show, as a
// refused connection is, not a fault in the script.
void PrintOutcome(ScriptSession& session, std::string_view command, bool done, std::int32_t slot,
                  std::string_view detail, const std::string& refusal) {
    // A refused command prints the refusal alone: neither the slot nor `detail` appears. Callers
    // therefore build `detail` before they know whether it will be shown.
    if (!done) {
        session.Print("[sim] " + std::string(command) + " failed: " + EscapedText(refusal) + "\n");
        return;
    }
    // `detail` goes out exactly as given, directly after the slot number. A caller has to start it
    // with a space and has to escape script or game text before putting it in, since only the
    // refusal is escaped here.
    session.Print("[sim] " + std::string(command) + " slot=" + std::to_string(slot) +
                  std::string(detail) + "\n");
}

// Ties the word a script writes to the team number handed to the server. The word is kept beside
// the number because the outcome line shows the word, as in "team=ct", and not the 3 behind it.
struct TeamWord {
    std::string_view word;
    std::int32_t team;
};
// The words have to stay distinct: the search in `Team` does not stop at its first match, so a
// repeated word would take the later row's number. A word added here also belongs in the handler's
// error text and in the command's usage text.
constexpr std::array kTeamWords = {
    TeamWord{"none", 0},
    TeamWord{"spec", 1},
    TeamWord{"t", 2},
    TeamWord{"ct", 3},
};

// Shows the pattern of the handlers here. A malformed line sets `error` and returns false, while a
// request the game turns down is printed through `PrintOutcome` and still returns true, with
// `error` left untouched.
bool Team(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "team", arguments[0], &slot, error)) {
        return false;
    }
    const TeamWord* team = nullptr;
    for (const TeamWord& row : kTeamWords) {
        // Keeps the row found so far unless this one matches, so `team` stays null when no word
        // fits. The comparison is exact and case-sensitive: "ct" finds the row with 3, "CT" finds
        // nothing and ends in the error below.
        team = row.word == arguments[1] ? &row : team;
    }
    if (team == nullptr) {
        error = "team takes none, spec, t or ct, not \"" + std::string(arguments[1]) + "\".";
        return false;
    }
    std::string refusal;
    const bool done = session.World().engine.Server().SetTeam(slot, team->team, refusal);
    PrintOutcome(session, "team", done, slot, " team=" + std::string(team->word), refusal);
    return true;
}

// Whether the player may spawn is left to the server: this checks just that a client is in the
// slot. A client who is on neither T nor CT gets a printed refusal, and the command still counts
// as carried out.
bool Spawn(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "spawn", arguments.front(), &slot, error)) {
        return false;
    }
    std::string refusal;
    const bool done = session.World().engine.Server().Spawn(slot, refusal);
    PrintOutcome(session, "spawn", done, slot, "", refusal);
    return true;
}

// The hit groups a kill may name: 0 generic, 1 head, ... 8 neck.
constexpr std::int32_t kLastHitGroup = 8;

// The argument count picks the form. With the slot alone, `cause` goes to the server with its
// defaults and the printed line ends after the slot; a second argument names the attacker and a
// third the hit group.
bool Kill(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "kill", arguments.front(), &slot, error)) {
        return false;
    }
    // Holds defaults that the optional arguments overwrite. "kill 3 5" sets just the attacker, and
    // the line still prints the hit group as it stands in `cause`, so the reader sees the value
    // that was really used.
    server::SimDeathCause cause;
    std::string detail;
    if (arguments.size() >= 2) {
        // The attacker passes the same test as the victim and so has to be a connected client.
        // Nothing here compares the two slots, so a player may be named as his own attacker.
        if (!ParseClientSlot(session, "kill", arguments[1], &cause.attacker, error)) {
            return false;
        }
        // The size test comes first because `arguments[2]` exists only in the three-argument form,
        // and the range tests come after the parse because they read the number it stored. "kill 3
        // 5 8" passes; "kill 3 5 9" and "kill 3 5 -1" are refused before the server is called.
        if (arguments.size() == 3 && (!ParseWholeNumber(arguments[2], &cause.hitGroup) ||
                                      cause.hitGroup < 0 || cause.hitGroup > kLastHitGroup)) {
            error =
                "kill needs a hit group from 0 to 8, not \"" + EscapedText(arguments[2]) + "\".";
            return false;
        }
        detail = " attacker=" + std::to_string(cause.attacker) +
                 " hitgroup=" + std::to_string(cause.hitGroup);
    }
    std::string refusal;
    const bool done = session.World().engine.Server().Kill(slot, refusal, cause);
    PrintOutcome(session, "kill", done, slot, detail, refusal);
    return true;
}

// SLOT ATTACKER DAMAGE [HITGROUP]: a hit, as a shot of ATTACKER's would deal it.
bool Hurt(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    // Everything is parsed and checked before the server is called, so a line with a bad last
    // argument deals no damage at all.
    std::int32_t slot = -1;
    server::SimHurtCause cause;
    // The `||` stops at the first bad slot, so `error` describes the victim's slot if that is
    // wrong and the attacker's slot only when the victim's was accepted.
    if (!ParseClientSlot(session, "hurt", arguments[0], &slot, error) ||
        !ParseClientSlot(session, "hurt", arguments[1], &cause.attacker, error)) {
        return false;
    }
    // Zero and negative damage are refused as script errors, so a hit cannot leave health
    // unchanged or raise it. There is no upper limit here: a damage above the health left is
    // passed on as it is.
    if (!ParseWholeNumber(arguments[2], &cause.damage) || cause.damage < 1) {
        error = "hurt needs a damage of 1 or more, not \"" + EscapedText(arguments[2]) + "\".";
        return false;
    }
    // The same hit group rule as in `Kill`, one argument further on. With three arguments the
    // parse is skipped and `cause.hitGroup` keeps its default.
    if (arguments.size() == 4 && (!ParseWholeNumber(arguments[3], &cause.hitGroup) ||
                                  cause.hitGroup < 0 || cause.hitGroup > kLastHitGroup)) {
        error = "hurt needs a hit group from 0 to 8, not \"" + EscapedText(arguments[3]) + "\".";
        return false;
    }
    std::string refusal;
    const bool done = session.World().engine.Server().Hurt(slot, refusal, cause);
    // The damage shown is the one the script asked for, not the health actually lost. A hit of 150
    // on a player with 100 health prints "damage=150".
    PrintOutcome(session, "hurt", done, slot,
                 " attacker=" + std::to_string(cause.attacker) + " damage=" +
                     std::to_string(cause.damage) + " hitgroup=" + std::to_string(cause.hitGroup),
                 refusal);
    return true;
}

// SLOT now|after N|never: how the game's team switch takes effect for the slot.
bool SwitchTeam(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    static constexpr std::string_view kUsage =
        "usage: switchteam SLOT now|after N|never, N a whole number of ticks from 1.";
    std::int32_t slot = -1;
    // `ParseClientSlot` is not used on purpose of the rule's scope: it belongs to the slot,
    // whoever is in it, so it can be set before anybody connects. Only the number and its range
    // are checked.
    if (!ParseWholeNumber(arguments[0], &slot) || slot < 0 || slot >= SimServer::kMaxClients) {
        error = "switchteam needs a slot from 0 to " + std::to_string(SimServer::kMaxClients - 1) +
                ", not \"" + EscapedText(arguments[0]) + "\".";
        return false;
    }
    using Mode = server::SimTeamSwitchMode;
    server::SimTeamSwitchRule rule;
    std::string mode(arguments[1]);
    // The argument count is part of each condition, so "now 5", "never 5" and a bare "after" all
    // fall through to the usage text. In the "after" branch the count is tested before
    // `arguments[2]` is read, and the tick count has to be above 0.
    if (arguments[1] == "now" && arguments.size() == 2) {
        rule.mode = Mode::kNow;
    } else if (arguments[1] == "never" && arguments.size() == 2) {
        rule.mode = Mode::kNever;
    } else if (arguments[1] == "after" && arguments.size() == 3 &&
               ParseWholeNumber(arguments[2], &rule.ticks) && rule.ticks > 0) {
        rule.mode = Mode::kAfter;
        // `mode` serves as the printed text as well, so the tick count is joined to it here:
        // "switchteam 4 after 16" prints "slot=4 mode=after ticks=16".
        mode += " ticks=" + std::to_string(rule.ticks);
    } else {
        error = kUsage;
        return false;
    }
    // Setting the rule reports no refusal, which is why the line below is printed directly and not
    // through `PrintOutcome`.
    session.World().engine.Server().SetTeamSwitchRule(slot, rule);
    session.Print("[sim] switchteam slot=" + std::to_string(slot) + " mode=" + mode + "\n");
    return true;
}

// Unlike the handlers that show a refusal as an outcome, this one treats a client whom Steam
// cannot answer as a script error: it sets `error`, returns false and prints nothing.
bool Auth(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "auth", arguments[0], &slot, error)) {
        return false;
    }
    // Any whole number that fits is passed on. The meaning of a code is not checked here, so a
    // script can deliver one that the callbacks do not know.
    std::int32_t code = 0;
    if (!ParseWholeNumber(arguments[1], &code)) {
        error =
            "auth needs a whole-number response code, not \"" + std::string(arguments[1]) + "\".";
        return false;
    }
    const std::optional<std::size_t> reached =
        session.World().engine.DeliverAuthTicketResponse(slot, code);
    // An empty result and a count of 0 are different things. Empty means that the client has no
    // Steam id, so no answer was delivered; 0 means that it was delivered and no callback object
    // was registered for it, which prints "callbacks=0" and succeeds.
    if (!reached.has_value()) {
        error = "the client in slot " + std::to_string(slot) +
                " has no Steam id (a bot or an HLTV client): Steam answers only humans.";
        return false;
    }
    session.Print("[sim] auth slot=" + std::to_string(slot) + " code=" + std::to_string(code) +
                  " callbacks=" + std::to_string(*reached) + "\n");
    return true;
}

// The views point at string literals and so stay valid after the return. Callers wrap them in
// `std::string` where they join them to other text with `+`.
std::string_view YesNo(bool value) {
    return value ? "yes" : "no";
}

// The simulated objects' fields where the engine's Schema table puts them; none where the table
// lacks the field, it is narrower than the value read, or the object is missing.
class FieldReader {
  public:
    // Keeps a reference to the table and no copy, so a reader must not outlive the table it was
    // made from. The handlers make one as a local for a single command.
    explicit FieldReader(const engine::SchemaTable& table) : table_(table) {}

    // Reads a value of type T out of an object known just by its address. A null object gives an
    // empty result, so a failed step in a chain of reads carries through to a "?" in the output. A
    // field wider than T is accepted and yields its first bytes, which is how `Weapons` reads the
    // first reserve; a narrower one is refused, since the copy would run into whatever follows it.
    template <class T>
    std::optional<T> Get(const void* object, std::string_view class_name,
                         std::string_view field_name) const {
        const engine::SchemaFieldRow* row = Row(class_name, field_name);
        if (object == nullptr || row == nullptr ||
            row->size < static_cast<std::int32_t>(sizeof(T))) {
            return std::nullopt;
        }
        // The bytes are copied instead of being read through a cast pointer, because the address
        // is just a base plus an offset: the copy needs no alignment and breaks no aliasing rule.
        // T has to be trivially copyable.
        T value{};
        std::memcpy(&value, static_cast<const std::uint8_t*>(object) + row->offset, sizeof(T));
        return value;
    }

    // The address of an embedded object.
    const void* Inside(const void* object, std::string_view class_name,
                       std::string_view field_name) const {
        // Reads nothing from the object, so no size is compared. The result points into `object`
        // itself and is valid just as long as that object is. A null object gives null, so calls
        // can be nested.
        const engine::SchemaFieldRow* row = Row(class_name, field_name);
        return object != nullptr && row != nullptr
                   ? static_cast<const std::uint8_t*>(object) + row->offset
                   : nullptr;
    }

  private:
    const engine::SchemaFieldRow* Row(std::string_view class_name,
                                      std::string_view field_name) const {
        // The match is on the exact pair of names, with no walk up to base classes. A caller must
        // name the class under which the table lists the field: health is asked for under
        // "CBaseEntity" even though the object is a player pawn. When no row matches, the null
        // returned ends as a "?".
        for (const engine::SchemaFieldRow& row : table_.fields) {
            if (row.className == class_name && row.fieldName == field_name) {
                return &row;
            }
        }
        return nullptr;
    }

    const engine::SchemaTable& table_;
};

// `std::to_string` turns a one-byte value into an int first, so a team of 3 prints as "3" and not
// as a control character. Floats should go through `ShownFloat`, since this form would print six
// decimals.
template <class T>
std::string Shown(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "?";
}

// A plain overload is needed because `std::to_string` takes no array. It also lets `SetPos` pass a
// bare array, which converts to the optional here, while the template above cannot deduce its type
// from one.
std::string Shown(const std::optional<std::array<float, 3>>& value) {
    if (!value) {
        return "?";
    }
    // `snprintf` is given the array's size, so it stops there and still ends the text with a NUL.
    // The values 10, 20.5 and 64 become "10.00,20.50,64.00", with no spaces, so the vector stays
    // one word of the line.
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%.2f,%.2f,%.2f", static_cast<double>((*value)[0]),
                  static_cast<double>((*value)[1]), static_cast<double>((*value)[2]));
    return text.data();
}

// Two decimals, as the other numbers a person reads here.
std::string ShownFloat(const std::optional<float>& value) {
    if (!value) {
        return "?";
    }
    // Large enough for any finite float: a sign, 39 digits, the point, two decimals and the NUL
    // make 44 characters.
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.2f", static_cast<double>(*value));
    return text.data();
}

// Keeps three cases apart: "?" when the field could not be read, "none" when it was read and holds
// the invalid handle, and otherwise the handle in decimal. A handle of 0 prints as "0", which
// matters for the ground entity, where 0 is the world.
std::string ShownHandle(const std::optional<std::uint32_t>& handle) {
    return !handle ? "?" : *handle == sdk::kInvalidEntityHandle ? "none" : std::to_string(*handle);
}

// Hexadecimal lets single bits be read off: flags with the two lowest bits set print as "0x3". The
// longest text, "0xffffffff", takes 11 characters with its NUL and fits the 16 below.
std::string ShownFlags(const std::optional<std::uint32_t>& flags) {
    if (!flags) {
        return "?";
    }
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "0x%x", static_cast<unsigned>(*flags));
    return text.data();
}

// Takes the game's bool as a byte and counts anything but 0 as yes. Copying such a byte straight
// into a C++ `bool` would be undefined for values other than 0 and 1.
std::string ShownYesNo(const std::optional<std::uint8_t>& value) {
    return value ? std::string(YesNo(*value != 0)) : "?";
}

// Goes from handle to entity to identity to name, and gives "?" if any step is null, so a handle
// whose entity is gone can be passed in. The cast relies on what `Find` returns being an
// `EntityInstance`. The name is escaped here, so callers can join it as it is.
std::string DesignerName(engine::SimEngine& engine, std::uint32_t handle) {
    const auto* instance = static_cast<const sdk::EntityInstance*>(engine.Entities().Find(handle));
    const char* name = instance != nullptr && instance->identity != nullptr
                           ? instance->identity->designerName
                           : nullptr;
    return name != nullptr ? EscapedText(name) : "?";
}

// MODE/TARGET, the target an entity handle or "none".
std::string ShownObserver(const std::optional<host::ObserverView>& observer) {
    if (!observer) {
        return "?";
    }
    // The plug-in's view marks a missing target with -1, not with the game's invalid handle, so
    // `ShownHandle` does not fit here. A mode of 4 without a target prints as "4/none".
    return std::to_string(observer->mode) + "/" +
           (observer->target == -1 ? "none" : std::to_string(observer->target));
}

// Asks the plug-in through the host and reads none of the game's entities itself, so its lines can
// be set against those of `Pawn` to see where the two differ. It does not fail the script: an
// unreadable view and a service that is not ready are both printed as outcomes.
bool Players(ScriptSession& session, const ScriptArguments&, std::string&) {
    host::PlayersView view;
    std::string read_error;
    if (!session.World().host.ReadPlayers(&view, read_error)) {
        session.Print("[sim] players unavailable: " + EscapedText(read_error) + "\n");
        return true;
    }
    // While the service is not ready, the counts and the list are left out altogether, so a script
    // sees "ready=no" and no zeros that could pass for an empty server.
    if (!view.ready) {
        session.Print("[sim] players ready=no\n");
        return true;
    }
    // The summary and all player lines are gathered in one string and handed to a single `Print`
    // at the end.
    std::string text = "[sim] players ready=yes listed=" + std::to_string(view.listed) +
                       " bots=" + std::to_string(view.bots) +
                       " alive=" + std::to_string(view.alive) +
                       " firstHuman=" + std::to_string(view.firstHuman) + "\n";
    for (const host::PlayerView& player : view.players) {
        // Slot, ids, bot and authentication are plain values and always shown; team, life and name
        // are optional and fall back to "?". The brackets around each `?:` are needed because `+`
        // binds tighter.
        text += "[sim] player slot=" + std::to_string(player.slot) +
                " userId=" + std::to_string(player.userId) +
                " session=" + std::to_string(player.sessionId) +
                " bot=" + std::string(YesNo(player.bot)) +
                " auth=" + std::string(YesNo(player.authValidated)) +
                " team=" + (player.team ? std::to_string(*player.team) : "?") +
                " alive=" + (player.alive ? std::string(YesNo(*player.alive)) : "?") +
                " name=" + (player.name ? EscapedText(*player.name) : "?") + "\n";
        // Repeats the slot at the start, so that each of the player's two lines can be matched
        // without the other.
        text += "[sim] player slot=" + std::to_string(player.slot) +
                " pos=" + Shown(player.position) + " view=" + Shown(player.viewAngles) +
                " velocity=" + Shown(player.velocity) +
                " crouched=" + (player.crouched ? std::string(YesNo(*player.crouched)) : "?") +
                " weapon=" + (player.weapon ? EscapedText(*player.weapon) : "?") +
                " observer=" + ShownObserver(player.observer) + "\n";
    }
    session.Print(text);
    return true;
}

// Gathers the addresses of the parts first and then prints two lines from them. Past the entity
// check nothing here fails: a missing part or field shows as "?" in its own place while the others
// are still printed.
bool Pawn(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "pawn", arguments.front(), &slot, error)) {
        return false;
    }
    engine::SimEngine& engine = session.World().engine;
    const server::SimPlayerEntities entities = engine.Server().Players().Entities(slot);
    const void* controller = engine.Entities().Find(entities.controller);
    const void* pawn = engine.Entities().Find(entities.pawn);
    // Both entities are required, since money and name hang on the controller and most of the rest
    // on the pawn. Having none is a normal state to report, so this returns true.
    if (controller == nullptr || pawn == nullptr) {
        session.Print("[sim] pawn slot=" + std::to_string(slot) + " has no entities\n");
        return true;
    }
    const FieldReader fields(engine.SchemaRows());
    using Vec = std::array<float, 3>;
    // Reads a field that holds a pointer and gives the address stored in it. A missing field and a
    // stored null both come out as null, which the next read accepts as its object.
    const auto pointer = [&](const void* object, std::string_view class_name,
                             std::string_view field_name) {
        return fields.Get<const void*>(object, class_name, field_name).value_or(nullptr);
    };
    const void* money = pointer(controller, "CCSPlayerController", "m_pInGameMoneyServices");
    const void* items = pointer(pawn, "CBasePlayerPawn", "m_pItemServices");
    const void* camera = pointer(pawn, "CBasePlayerPawn", "m_pCameraServices");
    const void* body = pointer(pawn, "CBaseEntity", "m_CBodyComponent");
    // The origin lies two steps from the pawn: the pawn points to its body component, and that
    // points to the scene node. If `body` is null then `node` is null too, and the origin prints
    // as "?".
    const void* node = pointer(body, "CBodyComponent", "m_pSceneNode");
    // A spectator watches through the pawn the controller controls now.
    const std::optional<std::uint32_t> current =
        fields.Get<std::uint32_t>(controller, "CBasePlayerController", "m_hPawn");
    // This can be another entity than `pawn`: `pawn` is the player pawn, while the controller's
    // `m_hPawn` names the observer pawn while the player spectates. Reading the observer fields
    // from `pawn` would miss what a spectator is watching.
    const void* watching = current ? engine.Entities().Find(*current) : nullptr;
    const void* observer = pointer(watching, "CBasePlayerPawn", "m_pObserverServices");
    // The collision property is stored inside the pawn and not behind a pointer, so its address is
    // computed. Reading it with `pointer` would take its first bytes for an address.
    const void* collision = fields.Inside(pawn, "CBaseModelEntity", "m_Collision");

    const std::optional<std::uint8_t> helmet =
        fields.Get<std::uint8_t>(items, "CCSPlayer_ItemServices", "m_bHasHelmet");
    std::string weapons;
    // Keeps the order in which the server lists the weapons and puts a comma before each but the
    // first. If there are none the string stays empty, and the line below shows "-".
    for (const std::uint32_t weapon : engine.Server().Weapons().Weapons(entities.pawn)) {
        weapons += (weapons.empty() ? "" : ",") + DesignerName(engine, weapon);
    }
    // The name field ends in a NUL the game keeps; one more makes sure.
    std::array<char, 129> name{};
    const std::optional<std::array<char, 128>> stored =
        fields.Get<std::array<char, 128>>(controller, "CBasePlayerController", "m_iszPlayerName");
    // Copies either the full 128 bytes or the two bytes of "?" with its NUL. The array is zeroed
    // and one byte longer than the field, so `name[128]` stays 0 and the text ends even if the
    // field is full.
    std::memcpy(name.data(), stored ? stored->data() : "?", stored ? stored->size() : 2);
    // Each value is read from the object that owns it: money from the controller's money services,
    // the armour value from the pawn but the helmet from its item services, and the observer pair
    // from the pawn controlled now. The class name beside a field is the one the table lists it
    // under, not the type of the object.
    session.Print(
        "[sim] pawn slot=" + std::to_string(slot) +
        " health=" + Shown(fields.Get<std::int32_t>(pawn, "CBaseEntity", "m_iHealth")) +
        " maxHealth=" + Shown(fields.Get<std::int32_t>(pawn, "CBaseEntity", "m_iMaxHealth")) +
        " armor=" + Shown(fields.Get<std::int32_t>(pawn, "CCSPlayerPawn", "m_ArmorValue")) +
        " helmet=" + (helmet ? std::string(YesNo(*helmet != 0)) : "?") + " money=" +
        Shown(fields.Get<std::int32_t>(money, "CCSPlayerController_InGameMoneyServices",
                                       "m_iAccount")) +
        " team=" + Shown(fields.Get<std::uint8_t>(pawn, "CBaseEntity", "m_iTeamNum")) +
        " lifeState=" + Shown(fields.Get<std::uint8_t>(pawn, "CBaseEntity", "m_lifeState")) +
        " moveType=" + Shown(fields.Get<std::uint8_t>(pawn, "CBaseEntity", "m_MoveType")) +
        " collisionGroup=" +
        Shown(fields.Get<std::uint8_t>(collision, "CCollisionProperty", "m_CollisionGroup")) +
        " origin=" + Shown(fields.Get<Vec>(node, "CGameSceneNode", "m_vecAbsOrigin")) +
        " view=" + Shown(fields.Get<Vec>(pawn, "CBasePlayerPawn", "v_angle")) +
        " eyes=" + Shown(fields.Get<Vec>(pawn, "CCSPlayerPawn", "m_angEyeAngles")) +
        " velocity=" + Shown(fields.Get<Vec>(pawn, "CBaseEntity", "m_vecAbsVelocity")) +
        " baseVelocity=" + Shown(fields.Get<Vec>(pawn, "CBaseEntity", "m_vecBaseVelocity")) +
        " viewEntity=" +
        ShownHandle(fields.Get<std::uint32_t>(camera, "CPlayer_CameraServices", "m_hViewEntity")) +
        " observer=" +
        Shown(fields.Get<std::uint8_t>(observer, "CPlayer_ObserverServices", "m_iObserverMode")) +
        "/" +
        ShownHandle(
            fields.Get<std::uint32_t>(observer, "CPlayer_ObserverServices", "m_hObserverTarget")) +
        " weapons=" + (weapons.empty() ? "-" : weapons) + " name=" + EscapedText(name.data()) +
        "\n");
    // How the game's movement left the player pawn, on a line of its own.
    const void* movement = pointer(pawn, "CBasePlayerPawn", "m_pMovementServices");
    // The pawn's pointer is listed under the base class "CBasePlayerPawn", but the duck fields
    // belong to this more specific class, so they have to be looked up under its name.
    constexpr std::string_view kDuckClass = "CCSPlayer_MovementServices";
    // Starts like the first line and is told apart by the word "movement" after the slot. The
    // flags, the ground entity and the walking state come from the pawn itself; just the three
    // duck values come from the movement services.
    session.Print(
        "[sim] pawn slot=" + std::to_string(slot) + " movement flags=" +
        ShownFlags(fields.Get<std::uint32_t>(pawn, "CBaseEntity", "m_fFlags")) + " ground=" +
        ShownHandle(fields.Get<std::uint32_t>(pawn, "CBaseEntity", "m_hGroundEntity")) +
        " duck=" + ShownFloat(fields.Get<float>(movement, kDuckClass, "m_flDuckAmount")) +
        " ducked=" + ShownYesNo(fields.Get<std::uint8_t>(movement, kDuckClass, "m_bDucked")) +
        " ducking=" + ShownYesNo(fields.Get<std::uint8_t>(movement, kDuckClass, "m_bDucking")) +
        " walking=" + ShownYesNo(fields.Get<std::uint8_t>(pawn, "CCSPlayerPawn", "m_bIsWalking")) +
        "\n");
    return true;
}

// The three finite numbers from `first`; false with a sentence naming the word that is not one.
bool ParseVector(std::string_view command, const ScriptArguments& arguments, std::size_t first,
                 std::array<float, 3>& values, std::string& error) {
    // Reads the words at `first`, `first` + 1 and `first` + 2 without a size check, so the caller
    // has to make sure they exist. It stops at the first bad word, by which time earlier entries
    // of `values` are already overwritten.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string_view word = arguments[first + i];
        // The finite test comes after the parse because it looks at the parsed value. It keeps
        // infinity and NaN out of the pawn's position and angles.
        if (!ParseWholeNumber(word, &values[i]) || !std::isfinite(values[i])) {
            error =
                std::string(command) + " needs a finite number, not \"" + std::string(word) + "\".";
            return false;
        }
    }
    return true;
}

// SLOT X Y Z [PITCH YAW ROLL]: the game moves the pawn the player controls now, and turns it.
bool SetPos(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "setpos", arguments.front(), &slot, error)) {
        return false;
    }
    // Seven words are the slot, three coordinates and three angles; four are the slot and the
    // coordinates. The command's row lets 4 to 7 through, so 5 and 6 have to be caught here,
    // before `ParseVector` reads past the end.
    const bool turns = arguments.size() == 7;
    if (arguments.size() != 4 && !turns) {
        error = "setpos takes the angles PITCH YAW ROLL all three or none.";
        return false;
    }
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};
    // The coordinates start at word 1 and the angles at word 4. Both are parsed before the server
    // is called, so a bad angle does not leave the pawn moved but not turned.
    if (!ParseVector("setpos", arguments, 1, origin, error) ||
        (turns && !ParseVector("setpos", arguments, 4, angles, error))) {
        return false;
    }
    std::string refusal;
    // A null pointer for the angles means that the pawn is not to be turned. Passing the zeroed
    // array would instead ask for a turn to 0, 0, 0.
    const bool done = session.World().engine.Server().SetPosition(
        slot, origin, turns ? &angles : nullptr, refusal);
    // Shows the numbers the script gave, rounded to two decimals, and not a value read back from
    // the pawn; the pawn command does that.
    PrintOutcome(session, "setpos", done, slot,
                 " origin=" + Shown(origin) + (turns ? " view=" + Shown(angles) : ""), refusal);
    return true;
}

// SLOT NAME|-: the player pawn's place name, or 18 bytes without a NUL for "-".
bool Place(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "place", arguments[0], &slot, error)) {
        return false;
    }
    // "-" is reserved for the unterminated case and so cannot be set as a place name.
    const bool terminated = arguments[1] != "-";
    std::string refusal;
    // An empty optional asks for the field to be filled without a NUL, which lets a script test
    // how a reader copes with a name that has no end. An ordinary name goes over whole, and the
    // server cuts it.
    const bool done = session.World().engine.Server().SetPlaceName(
        slot, terminated ? std::optional<std::string_view>(arguments[1]) : std::nullopt, refusal);
    // The name is cut here as well, so that the line shows what fits in the field: with 18 bytes,
    // the first 17 and then the NUL. The cut comes before the escaping, so it counts bytes of the
    // name and not characters of escape sequences.
    PrintOutcome(session, "place", done, slot,
                 terminated ? " name=" + EscapedText(arguments[1].substr(
                                             0, server::SimPlayers::kPlaceNameBytes - 1))
                            : std::string(" name=unterminated"),
                 refusal);
    return true;
}

// SLOT WEAPON: the game gives the player pawn the item and puts its weapon in hand.
bool Give(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "give", arguments[0], &slot, error)) {
        return false;
    }
    const std::string item = EscapedText(arguments[1]);
    std::uint16_t definition = 0;
    std::string_view designer;
    // The item is looked up before anything is given, so that the two refusals stay apart: an
    // unknown name ends here, and an invalid handle from `Give` further down can be put down to
    // the missing pawn. Of the two results just the designer name is used, in the outcome line.
    if (!server::SimWeapons::FindItem(arguments[1], definition, designer)) {
        PrintOutcome(session, "give", false, slot, "", "The game knows no item " + item + ".");
        return true;
    }
    server::SimServer& server = session.World().engine.Server();
    // The pawn's handle is needed after the give, to ask which weapon that pawn then has in hand.
    const std::uint32_t pawn = server.Players().Entities(slot).pawn;
    const std::uint32_t weapon = server.Give(slot, arguments[1]);
    if (weapon == sdk::kInvalidEntityHandle) {
        PrintOutcome(session, "give", false, slot, "",
                     "The player in slot " + std::to_string(slot) + " has no pawn to hold it.");
        return true;
    }
    // `active` is worked out from the pawn's state after the give, so it says whether the new
    // weapon really came to hand and does not take it for granted.
    PrintOutcome(session, "give", true, slot,
                 " weapon=" + EscapedText(designer) + " handle=" + std::to_string(weapon) +
                     " active=" + std::string(YesNo(server.Weapons().ActiveWeapon(pawn) == weapon)),
                 "");
    return true;
}

// SLOT: the weapons of the player pawn as the game holds them, the one in hand first, then each
// in the pawn's order with what the plug-in gave it (item, magazine and first reserve).
bool Weapons(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    // Combines two sources: the server's own list says which weapons are held and which is in
    // hand, and the Schema fields supply the numbers. One summary line is followed by a line for
    // each weapon; with none held, the summary stands alone with "count=0".
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "weapons", arguments.front(), &slot, error)) {
        return false;
    }
    engine::SimEngine& engine = session.World().engine;
    const server::SimWeapons& weapons = engine.Server().Weapons();
    const std::uint32_t pawn = engine.Server().Players().Entities(slot).pawn;
    const std::vector<std::uint32_t> held = weapons.Weapons(pawn);
    const std::uint32_t active = weapons.ActiveWeapon(pawn);
    const std::string prefix = "[sim] weapon slot=" + std::to_string(slot);
    const FieldReader fields(engine.SchemaRows());
    const void* controller =
        engine.Entities().Find(engine.Server().Players().Entities(slot).controller);
    // The next attack time belongs to the pawn's weapon services and not to a weapon, so it is
    // printed once in the summary. If the pawn is not found, the pointer is null and the time
    // shows as "?".
    const void* services =
        fields
            .Get<const void*>(engine.Entities().Find(pawn), "CBasePlayerPawn", "m_pWeaponServices")
            .value_or(nullptr);
    std::string text =
        "[sim] weapons slot=" + std::to_string(slot) + " count=" + std::to_string(held.size()) +
        " active=" + (active == sdk::kInvalidEntityHandle ? "none" : DesignerName(engine, active)) +
        " tickBase=" +
        Shown(fields.Get<std::uint32_t>(controller, "CBasePlayerController", "m_nTickBase")) +
        " nextAttack=" +
        ShownFloat(fields.Get<float>(services, "CCSPlayer_WeaponServices", "m_flNextAttack")) +
        "\n";
    // A next attack as the game compares it with the tick base: the tick plus its ratio.
    const auto attack = [&](const void* weapon, std::string_view tick, std::string_view ratio) {
        // The two parts are joined as text and not added up: a tick of 640 with a ratio of 0
        // prints as "640+0.00". Each part has its own "?" if its field cannot be read.
        return Shown(fields.Get<std::int32_t>(weapon, "CBasePlayerWeapon", tick)) + "+" +
               ShownFloat(fields.Get<float>(weapon, "CBasePlayerWeapon", ratio));
    };
    for (const std::uint32_t handle : held) {
        const void* weapon = engine.Entities().Find(handle);
        // The item view lies inside the attribute manager, which lies inside the weapon, so its
        // address is the weapon's plus two offsets and no pointer is followed. A weapon that is
        // not found gives null at each step and a line of "?" values.
        const void* manager = fields.Inside(weapon, "CEconEntity", "m_AttributeManager");
        const void* item = fields.Inside(manager, "CAttributeContainer", "m_Item");
        text +=
            prefix + " handle=" + std::to_string(handle) +
            " class=" + DesignerName(engine, handle) + " itemDef=" +
            Shown(fields.Get<std::uint16_t>(item, "CEconItemView", "m_iItemDefinitionIndex")) +
            " clip=" + Shown(fields.Get<std::int32_t>(weapon, "CBasePlayerWeapon", "m_iClip1")) +
            " reserve=" +
            Shown(fields.Get<std::int32_t>(weapon, "CBasePlayerWeapon", "m_pReserveAmmo")) +
            " nextPrimary=" +
            attack(weapon, "m_nNextPrimaryAttackTick", "m_flNextPrimaryAttackTickRatio") +
            " nextSecondary=" +
            attack(weapon, "m_nNextSecondaryAttackTick", "m_flNextSecondaryAttackTickRatio") + "\n";
    }
    session.Print(text);
    return true;
}

// Used both by the handler's usage error and by the command's row, so the two texts cannot drift
// apart.
constexpr std::string_view kWeaponSwitchUsage = "SLOT now|after N|never";

// SLOT now|after N|never: how the game's select calls take effect for the player pawn.
bool WeaponSwitch(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "weaponswitch", arguments[0], &slot, error)) {
        return false;
    }
    using Mode = server::WeaponSwitchRule::Mode;
    server::WeaponSwitchRule rule;
    const std::string_view word = arguments[1];
    // The checks run from general to particular (the word, then the number of arguments, then the
    // tick count), so each mistake gets the message that fits it.
    const bool after = word == "after";
    if (word != "now" && word != "never" && !after) {
        error = "weaponswitch takes now, after N or never, not \"" + EscapedText(word) + "\".";
        return false;
    }
    // Just "after" takes a third argument, and it must have one. "after" alone gives true against
    // false and "now 5" gives false against true, so both are refused; "after 5" gives true
    // against true and goes on.
    if (after != (arguments.size() == 3)) {
        error = "usage: weaponswitch " + std::string(kWeaponSwitchUsage) + ".";
        return false;
    }
    rule.mode = after ? Mode::kAfter : word == "never" ? Mode::kNever : Mode::kNow;
    // `arguments[2]` can be read here because the check above has made sure that "after" comes
    // with three arguments. A count of 0 is refused; "now" is the word for an immediate switch.
    if (after && (!ParseWholeNumber(arguments[2], &rule.ticks) || rule.ticks == 0)) {
        error = "weaponswitch after needs a whole number of ticks from 1, not \"" +
                EscapedText(arguments[2]) + "\".";
        return false;
    }
    std::string refusal;
    // Unlike the team switch rule, this one is tied to a pawn, so the server can refuse it and the
    // result goes through `PrintOutcome`.
    const bool done = session.World().engine.Server().SetWeaponSwitch(slot, rule, refusal);
    PrintOutcome(session, "weaponswitch", done, slot,
                 " switch=" + std::string(word) +
                     (after ? " ticks=" + std::to_string(rule.ticks) : std::string()),
                 refusal);
    return true;
}

// SLOT N|never: the weapon in hand may fire N ticks after the controller's tick base.
bool WeaponReady(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = -1;
    if (!ParseClientSlot(session, "weaponready", arguments[0], &slot, error)) {
        return false;
    }
    // Empty stands for "never" and is what the server gets for that word. A count of 0 is a value
    // of its own: the weapon may fire at the present tick base.
    std::optional<std::uint32_t> ticks;
    // `emplace` creates the number and gives the parser a place to store it. For "never" the `&&`
    // stops before that, so `ticks` stays empty; moving the `emplace` ahead of the test would turn
    // "never" into 0.
    if (arguments[1] != "never" && !ParseWholeNumber(arguments[1], &ticks.emplace())) {
        error = "weaponready takes a whole number of ticks or never, not \"" +
                EscapedText(arguments[1]) + "\".";
        return false;
    }
    engine::SimEngine& engine = session.World().engine;
    // Filled in by the call with the weapon, the tick base and the resulting tick and time, so the
    // printed line shows what the server worked out. With a tick base of 500 and N = 64, the next
    // attack tick is 564.
    server::SimServer::WeaponReadiness readiness;
    std::string refusal;
    const bool done = engine.Server().SetWeaponReady(slot, ticks, readiness, refusal);
    // The detail text is built even when the server refused and is then dropped. `DesignerName`
    // gives "?" for a handle it cannot find, so building it does no harm in that case.
    PrintOutcome(session, "weaponready", done, slot,
                 " weapon=" + DesignerName(engine, readiness.weapon) +
                     " handle=" + std::to_string(readiness.weapon) +
                     " tickBase=" + std::to_string(readiness.tickBase) +
                     " nextAttackTick=" + std::to_string(readiness.tick) +
                     " nextAttack=" + ShownFloat(readiness.nextAttack),
                 refusal);
    return true;
}

}  // namespace

// Each row joins a command's name, its argument usage, its help text, the fewest and the most
// arguments, and its handler. The handlers index their arguments on the strength of those counts:
// `Hurt` reads `arguments[2]` unchecked because its row asks for at least 3. Changing a count
// therefore means checking the handler, and a new command needs both a handler and a row.
std::span<const ScriptCommand> PlayerCommands() {
    // The array is static, so the span returned below still points at live rows after the call.
    static constexpr std::array kRows = {
        ScriptCommand{
            "team", "SLOT none|spec|t|ct",
            "The player in SLOT joins no team, the spectators, T or CT (team numbers 0 to 3); a "
            "living player who changes team dies.",
            2, 2, &Team},
        ScriptCommand{"spawn", "SLOT",
                      "The player in SLOT, on T or CT, spawns alive, dead or alive before, as the "
                      "game's respawn does (so does the controller's Respawn): a new player pawn "
                      "(a new handle) takes the old one's place, which goes, and \"player_spawn\" "
                      "fires.",
                      1, 1, &Spawn},
        ScriptCommand{
            "kill", "SLOT [ATTACKER [HITGROUP]]",
            "The living player in SLOT dies: \"player_death\" fires, with ATTACKER (a client's "
            "slot) its \"attacker\" and \"hitgroup\" (HITGROUP 0 generic, the default, 1 head, "
            "2 chest, 3 stomach, 4 left arm, 5 right arm, 6 left leg, 7 right leg, 8 neck). A "
            "player on T with mp_respawn_on_death_t on, or on CT with mp_respawn_on_death_ct "
            "on, respawns 2 s later as the game's respawn does (a new pawn, "
            "\"player_spawn\"); so does one who dies changing team.",
            1, 3, &Kill},
        ScriptCommand{
            "hurt", "SLOT ATTACKER DAMAGE [HITGROUP]",
            "The living player in SLOT is hit by ATTACKER (a client's slot) for DAMAGE (1 or "
            "more): his health drops by it, no lower than 0, and \"player_hurt\" fires with "
            "\"attacker\", \"health\" (what is left), \"dmg_health\" (DAMAGE) and "
            "\"hitgroup\" (HITGROUP as kill takes it, 0 the default). A hit that leaves no "
            "health kills him as kill SLOT ATTACKER HITGROUP does.",
            3, 4, &Hurt},
        ScriptCommand{
            "switchteam", "SLOT now|after N|never",
            "How the game's team switch (the game functions SwitchTeam and ChangeTeam the "
            "plug-in calls) takes effect for SLOT, whoever is in it, from now on: now (the "
            "default), N server ticks after the first call (later calls while it waits change "
            "only the team it takes; a client that leaves drops it), or never (the call is "
            "only recorded). Prints \"[sim] switchteam slot=N mode=M\".",
            2, 3, &SwitchTeam},
        ScriptCommand{
            "auth", "SLOT CODE",
            "Steam answers the ticket of the human in SLOT with CODE (ValidateAuthTicketResponse "
            "on the game thread; 0 is OK): the engine counts the client authenticated for code "
            "0 and not for another, then every registered callback object for it runs; prints "
            "how many were reached.",
            2, 2, &Auth},
        ScriptCommand{
            "players", "",
            "Prints the players as the plug-in knows them, read through its diagnostics view: "
            "\"ready=no\" alone while its player service is not ready; else how many are listed, "
            "bots and alive and the first human's slot (-1 for none), then each listed player in "
            "the plug-in's order: slot, engine user id, session id, bot, Steam authentication, "
            "team number (0 none, 1 spectator, 2 T, 3 CT), life and name, and on a second line "
            "its state as the plug-in reads it: position, view angles, velocity (two decimals), "
            "crouched, the weapon in hand by designer name and a spectator's observer "
            "mode/target (an entity handle or none); \"?\" where the plug-in could not "
            "answer.",
            0, 0, &Players},
        ScriptCommand{
            "pawn", "SLOT",
            "Prints the entities of the player in SLOT as the game holds them, read from the "
            "simulated objects: health, maximum health, armour, helmet, money, team, life state "
            "(0 alive, 2 dead), move type, collision group, origin, view and eye angles, "
            "velocity and base velocity, view entity, observer mode/target of the pawn it "
            "controls now, weapons by designer name and name; then, on a second line, how the "
            "game's movement left the player pawn: its flags (hexadecimal: 0x1 on the ground, "
            "0x2 fully ducked), ground entity (0 the world, none in the air), duck amount, "
            "ducked, ducking and walking; \"?\" where a field is missing.",
            1, 1, &Pawn},
        ScriptCommand{
            "setpos", "SLOT X Y Z [PITCH YAW ROLL]",
            "The pawn the player in SLOT controls now (the observer pawn while a spectator) "
            "moves to X Y Z, as the game moves it (its scene node's origin); with the angles, "
            "its view angles, and a player pawn's eye angles, become them. Numbers must be "
            "finite. The game's own client commands \"setpos X Y Z\" and \"setang P Y R\", "
            "which the plug-in may run for a client (any letter case, several in a line joined "
            "by ';'), do the same while the variable sv_cheats is on: setpos moves the pawn "
            "(its velocity kept), setang turns it where it stands. Every line the plug-in runs "
            "as a client's command prints \"[sim] client command slot=N: TEXT\"; a setpos or "
            "setang the game ignores (sv_cheats off, not three numbers, no pawn) one more, "
            "\"[sim] client command slot=N ignored: REASON\".",
            4, 7, &SetPos},
        ScriptCommand{
            "place", "SLOT NAME|-",
            "The player pawn of SLOT is at the place NAME as the game's navigation names it: its "
            "m_szLastPlaceName (18 bytes) holds NAME cut to 17 bytes and a NUL; \"-\" fills "
            "the 18 bytes without a NUL. Prints \"[sim] place slot=N name=NAME\".",
            2, 2, &Place},
        ScriptCommand{
            "give", "SLOT WEAPON",
            "The game gives the player pawn of SLOT the item WEAPON (\"weapon_ak47\") and puts "
            "its weapon in hand, then \"item_equip\" fires with \"item\" the item's name "
            "without its \"weapon_\" prefix (\"ak47\"); prints the weapon's designer name, "
            "handle and whether it is in hand.",
            2, 2, &Give},
        ScriptCommand{
            "weapons", "SLOT",
            "Prints the weapons of the player pawn of SLOT as the game holds them: how many, "
            "the one in hand by designer name (none for none), the controller's tick base (the "
            "server ticks it counted) and the pawn's next attack time (m_flNextAttack, seconds), "
            "then each in the pawn's order: its handle (decimal), designer name, item "
            "definition index, magazine, first reserve, and its next primary and secondary "
            "attack as TICK+RATIO (the game lets it fire once the tick base reaches them and "
            "the tick base in seconds reaches the next attack time); \"?\" where a field is "
            "missing.",
            1, 1, &Weapons},
        ScriptCommand{
            "weaponswitch", kWeaponSwitchUsage,
            "How the game's weapon select call takes effect for the player pawn of SLOT: now "
            "(at once, the default), after N (N server ticks later, 1 or more: the frame that "
            "brings the count puts the weapon in hand before the clients' commands, while the "
            "pawn still holds it; a select of another weapon meanwhile takes its place) or "
            "never. The call answers true all the same for a weapon the pawn holds and has not "
            "in hand. A new rule drops a switch still waiting; the rule stays with the pawn.",
            2, 3, &WeaponSwitch},
        ScriptCommand{
            "weaponready", "SLOT N|never",
            "The weapon in the hand of the player pawn of SLOT may fire N server ticks from now "
            "(0 or more): its next primary and secondary attack ticks become the controller's "
            "tick base + N (ratios 0) and the pawn's next attack time that tick in seconds at "
            "the server's time per tick; never puts them at tick 2147483647. Prints the weapon, "
            "its handle, the tick base, the tick and the time. Without it a weapon the game "
            "gives may fire at once (tick 0, time 0).",
            2, 2, &WeaponReady},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
