// Entities: map entities made as the game makes them, the world's live entities listed, and
// the Schema fields of live entities as the game holds them.
#include "sim/program/script_command.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/program/escaped_text.h"
#include "sim/program/schema_field_text.h"

namespace vorelix::sim::program {
namespace {

using sim::server::SimEntityState;

// %g keeps six significant digits and drops trailing zeros: 64.5 gives "64.5", 128 gives "128" and
// 1000000 gives "1e+06". The longest results are about a dozen characters, so 32 bytes are ample.
std::string Number(float value) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g", static_cast<double>(value));
    return text.data();
}

// The same "X Y Z" form serves as the origin key value at spawn and as the origin and angles in
// the listing.
std::string Vector(const std::array<float, 3>& values) {
    return Number(values[0]) + " " + Number(values[1]) + " " + Number(values[2]);
}

// "-" for an empty text, so every field stays one word.
std::string Field(const char* text) {
    // A null pointer is treated like an empty text, so callers can pass the identity's name
    // pointers unchecked.
    return text != nullptr && text[0] != '\0' ? EscapedText(text) : "-";
}

// DESIGNER [TARGETNAME] [X Y Z]: the game's create by designer name, then its spawn with the
// target name and origin as key values.
bool Entity(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    // The count includes the designer name, and it alone decides the meaning of the other words: 2
    // is a target name, 4 a position, 5 both.
    const std::size_t count = arguments.size();
    // Two words after the designer name are too many for a target name and too few for a position.
    if (count == 3) {
        error = "entity takes a target name, a position X Y Z, or both.";
        return false;
    }
    std::vector<std::pair<std::string, std::string>> keyValues;
    if (count == 2 || count == 5) {
        keyValues.emplace_back("targetname", std::string(arguments[1]));
    }
    if (count >= 4) {
        std::array<float, 3> origin{};
        // The position is the last three words, whether or not a target name comes before it: with
        // 4 arguments these are words 1 to 3, with 5 they are words 2 to 4.
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string_view word = arguments[count - 3 + i];
            // A word that is not a number ends the command here, before any entity has been
            // created.
            if (!ParseWholeNumber(word, &origin[i])) {
                error =
                    "entity needs a number for its position, not \"" + std::string(word) + "\".";
                return false;
            }
        }
        // The numbers are written out again from their parsed values, so "10.50 20 0" reaches the
        // spawn as "10.5 20 0".
        keyValues.emplace_back("origin", Vector(origin));
    }
    const std::string designer = EscapedText(arguments.front());
    auto& lifecycle = session.World().engine.EntityLifecycle();
    const std::uint32_t handle = lifecycle.CreateByName(arguments.front());
    // An unknown designer name is an answer the script can look for in the output, so it is
    // printed and the command still succeeds.
    if (handle == sdk::kInvalidEntityHandle) {
        session.Print("[sim] entity refused: the game knows no designer name " + designer + "\n");
        return true;
    }
    // Creation only yields the handle; the target name and origin take effect through the key
    // values given here, so this has to come before the entity is reported as created.
    lifecycle.Spawn(handle, keyValues);
    // The index is the part of the handle under kEntityIndexMask, so both printed numbers come
    // from the one handle.
    session.Print("[sim] entity created: handle=" + std::to_string(handle) + " index=" +
                  std::to_string(handle & sdk::kEntityIndexMask) + " designer=" + designer + "\n");
    return true;
}

// [DESIGNER]: every live entity, by index, or only those of the designer name.
bool Entities(ScriptSession& session, const ScriptArguments& arguments, std::string&) {
    auto& engine = session.World().engine;
    // The handles come from the same entity table that Find searches, which is why the instance is
    // used below without a null check.
    for (const std::uint32_t handle : engine.Entities().Handles()) {
        const auto* instance =
            static_cast<const sdk::EntityInstance*>(engine.Entities().Find(handle));
        const sdk::EntityIdentity* identity = instance->identity;
        // A null name becomes empty text, because building a string_view from a null pointer is
        // undefined. Such an entity is listed when no filter is given and skipped when a designer
        // name is.
        const std::string_view designer =
            identity->designerName != nullptr ? identity->designerName : "";
        if (!arguments.empty() && designer != arguments.front()) {
            continue;
        }
        // The lifecycle may hold no state for an entity. It is still listed then, with the model,
        // origin and angles of a default state.
        const SimEntityState* state = engine.EntityLifecycle().State(handle);
        const SimEntityState none;
        const SimEntityState& shown = state != nullptr ? *state : none;
        // The parent and the collision count are left out entirely when there is nothing to
        // report, unlike the names and model, which show "-".
        const std::string parent = shown.parent != sdk::kInvalidEntityHandle
                                       ? " parent=" + std::to_string(shown.parent)
                                       : std::string();
        const std::string collisionRules =
            shown.collisionRulesChanged != 0
                ? " collision-rules-changed=" + std::to_string(shown.collisionRulesChanged)
                : std::string();
        session.Print("[sim] entity handle=" + std::to_string(handle) +
                      " index=" + std::to_string(handle & sdk::kEntityIndexMask) + " designer=" +
                      Field(identity->designerName) + " target=" + Field(identity->targetName) +
                      " model=" + Field(shown.model.c_str()) + " origin=" + Vector(shown.origin) +
                      " angles=" + Vector(shown.angles) + parent + collisionRules + "\n");
    }
    return true;
}

// The Schema class the game made an entity of `designer` with: the factory's, the nearest base
// the factory sizes it from when the Schema lacks that class, or the players'.
std::optional<std::string_view> SchemaClassOf(const sim::engine::SchemaTable& table,
                                              std::string_view designer) {
    using sim::server::SimEntityLifecycle;
    // Tells whether the Schema table has a row for the class, since the look-ups by designer can
    // name a class that this table lacks.
    const auto known = [&table](std::string_view name) {
        for (const sim::engine::SchemaClassRow& row : table.classes) {
            if (row.name == name) {
                return true;
            }
        }
        return false;
    };
    // The sources are tried from the most exact to the least: the factory's class, then its base
    // if the table lacks that class, then the players' class if neither gave a name.
    std::optional<std::string_view> schemaClass = SimEntityLifecycle::ClassOfDesigner(designer);
    if (schemaClass && !known(*schemaClass)) {
        schemaClass = SimEntityLifecycle::BaseOfDesigner(designer);
    }
    if (!schemaClass) {
        schemaClass = sim::server::SimPlayers::ClassOfDesigner(designer);
    }
    // The base and the players' class have not been checked against the table yet, so this last
    // test keeps a class without a row from reaching the field reader.
    return schemaClass && known(*schemaClass) ? schemaClass : std::nullopt;
}

// The value of the pointer field `class_name::field_name` of `object` (of `size` bytes); null
// when the Schema has no such pointer field inside it.
const void* PointerField(const sim::engine::SchemaTable& table, const void* object,
                         std::size_t size, std::string_view class_name,
                         std::string_view field_name) {
    for (const sim::engine::SchemaFieldRow& field : table.fields) {
        // The field must be as wide as a pointer and lie wholly inside the object: with 8-byte
        // pointers and an object of 16 bytes, offset 8 passes (8 + 8 = 16) and offset 12 does not.
        // The sign is checked first, as a negative offset would turn into a huge size_t.
        if (field.className == class_name && field.fieldName == field_name && field.offset >= 0 &&
            field.size == static_cast<std::int32_t>(sizeof(void*)) &&
            static_cast<std::size_t>(field.offset) + sizeof(void*) <= size) {
            const void* value = nullptr;
            // Copying the bytes out avoids any demand on the alignment or declared type of the
            // memory at that offset. The pointer read may itself be null, which callers treat like
            // a missing field.
            std::memcpy(&value, static_cast<const std::uint8_t*>(object) + field.offset,
                        sizeof(value));
            return value;
        }
    }
    return nullptr;
}

// An unknown class and a negative size both give 0. With that size PointerField finds no field
// that fits, so nothing is read from the object.
std::size_t ClassBytes(const sim::engine::SchemaTable& table, std::string_view schema_class) {
    for (const sim::engine::SchemaClassRow& row : table.classes) {
        if (row.name == schema_class) {
            return static_cast<std::size_t>(std::max(row.size, 0));
        }
    }
    return 0;
}

// Expects the handle of a live entity, as the instance and its identity are used without a check;
// Fields makes sure of this before both of its calls.
void PrintFields(ScriptSession& session, std::uint32_t handle) {
    auto& engine = session.World().engine;
    const auto* instance = static_cast<const sdk::EntityInstance*>(engine.Entities().Find(handle));
    const sdk::EntityIdentity* identity = instance->identity;
    const sim::engine::SchemaTable& table = engine.SchemaRows();
    const std::string prefix = "[sim] field handle=" + std::to_string(handle) + " ";
    // An entity whose designer maps to no known class skips the whole block and prints just its
    // flags line.
    if (const std::optional<std::string_view> schemaClass =
            SchemaClassOf(table, identity->designerName != nullptr ? identity->designerName : "")) {
        // The size in the Schema row bounds the reads from this instance, both for its own fields
        // and for the pointer to its body component.
        const std::size_t size = ClassBytes(table, *schemaClass);
        for (const SchemaFieldText& field : ReadSchemaFields(table, *schemaClass, instance, size)) {
            session.Print(prefix + field.name + "=" + field.value + "\n");
        }
        // The scene node the body component points at: where the entity's place and scale are.
        const void* body = PointerField(table, instance, size, "CBaseEntity", "m_CBodyComponent");
        // Follows two pointers, entity to body component to scene node, and each step is bounded
        // by the size of the object it reads from. If either is null, the node's lines are left
        // out.
        if (const void* node = body != nullptr
                                   ? PointerField(table, body, ClassBytes(table, "CBodyComponent"),
                                                  "CBodyComponent", "m_pSceneNode")
                                   : nullptr) {
            for (const SchemaFieldText& field : ReadSchemaFields(
                     table, "CGameSceneNode", node, ClassBytes(table, "CGameSceneNode"))) {
                // The path in front of the name keeps the node's fields apart from fields of the
                // same name on the entity itself.
                session.Print(prefix + "m_CBodyComponent.m_pSceneNode." + field.name + "=" +
                              field.value + "\n");
            }
        }
    }
    // "0x", at most eight digits for a 32-bit value and the ending null take 11 of the 16 bytes.
    std::array<char, 16> flags{};
    std::snprintf(flags.data(), flags.size(), "0x%x", static_cast<unsigned>(identity->flags));
    session.Print(prefix + "identity.flags=" + flags.data() + "\n");
}

// HANDLE|DESIGNER: the Schema fields of one live entity, or of each live one of the designer.
bool Fields(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    auto& engine = session.World().engine;
    std::uint32_t handle = 0;
    // An argument that reads as a number is taken as a handle and is not tried as a designer name.
    if (ParseWholeNumber(arguments.front(), &handle)) {
        // A dead handle is a script error, whereas a designer name without live entities just
        // prints nothing and succeeds.
        if (engine.Entities().Find(handle) == nullptr) {
            error = "fields found no live entity with handle " + std::to_string(handle) + ".";
            return false;
        }
        PrintFields(session, handle);
        return true;
    }
    for (const std::uint32_t live : engine.Entities().Handles()) {
        const auto* instance =
            static_cast<const sdk::EntityInstance*>(engine.Entities().Find(live));
        const char* designer = instance->identity->designerName;
        // The null test has to come first, because comparing the argument with a null char pointer
        // would be undefined.
        if (designer != nullptr && arguments.front() == designer) {
            PrintFields(session, live);
        }
    }
    return true;
}

}  // namespace

// The returned span refers to the static table, which lives as long as the program.
std::span<const ScriptCommand> EntityCommands() {
    // The counts guard the handlers: entity and fields call arguments.front() unchecked and so
    // need at least 1, while entities allows 0 and tests for it. The 5 for entity is the designer
    // name, a target name and three coordinates.
    static constexpr std::array kRows = {
        ScriptCommand{"entity", "DESIGNER [TARGETNAME] [X Y Z]",
                      "Creates a map entity of DESIGNER as the game does (create by designer "
                      "name, then spawn with the target name and position as key values) and "
                      "prints its handle and index.",
                      1, 5, &Entity},
        ScriptCommand{"entities", "[DESIGNER]",
                      "Lists the live entities (only those of DESIGNER when given): handle, "
                      "index, designer and target names, model, origin and angles, the "
                      "entity it follows (parent=HANDLE) when it follows one, and how often the "
                      "game was told its collision rules changed (collision-rules-changed=N) "
                      "when it was.",
                      0, 1, &Entities},
        ScriptCommand{"fields", "HANDLE|DESIGNER",
                      "Prints the Schema fields of the live entity HANDLE, or of each live "
                      "entity of DESIGNER, as the game holds them, one line each: \"field "
                      "handle=H NAME=VALUE\" (floats with two decimals, vectors and colours "
                      "space-separated, masks in hex, an object held inline as its fields "
                      "OUTER.INNER), then the fields of the scene node its body component "
                      "points at (m_CBodyComponent.m_pSceneNode.NAME: its place and scale) when "
                      "it has one, then the identity's flags word (identity.flags).",
                      1, 1, &Fields},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
