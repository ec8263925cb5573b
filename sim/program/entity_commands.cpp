// Entities: map entities made as the game makes them, and the world's live entities listed.
#include "sim/program/script_command.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

using sim::server::SimEntityState;

std::string Number(float value) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g", static_cast<double>(value));
    return text.data();
}

std::string Vector(const std::array<float, 3>& values) {
    return Number(values[0]) + " " + Number(values[1]) + " " + Number(values[2]);
}

// "-" for an empty text, so every field stays one word.
std::string Field(const char* text) {
    return text != nullptr && text[0] != '\0' ? EscapedText(text) : "-";
}

// DESIGNER [TARGETNAME] [X Y Z]: the game's create by designer name, then its spawn with the
// target name and origin as key values.
bool Entity(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const std::size_t count = arguments.size();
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
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string_view word = arguments[count - 3 + i];
            if (!ParseWholeNumber(word, &origin[i])) {
                error =
                    "entity needs a number for its position, not \"" + std::string(word) + "\".";
                return false;
            }
        }
        keyValues.emplace_back("origin", Vector(origin));
    }
    const std::string designer = EscapedText(arguments.front());
    auto& lifecycle = session.World().engine.EntityLifecycle();
    const std::uint32_t handle = lifecycle.CreateByName(arguments.front());
    if (handle == sdk::kInvalidEntityHandle) {
        session.Print("[sim] entity refused: the game knows no designer name " + designer + "\n");
        return true;
    }
    lifecycle.Spawn(handle, keyValues);
    session.Print("[sim] entity created: handle=" + std::to_string(handle) + " index=" +
                  std::to_string(handle & sdk::kEntityIndexMask) + " designer=" + designer + "\n");
    return true;
}

// [DESIGNER]: every live entity, by index, or only those of the designer name.
bool Entities(ScriptSession& session, const ScriptArguments& arguments, std::string&) {
    auto& engine = session.World().engine;
    for (const std::uint32_t handle : engine.Entities().Handles()) {
        const auto* instance =
            static_cast<const sdk::EntityInstance*>(engine.Entities().Find(handle));
        const sdk::EntityIdentity* identity = instance->identity;
        const std::string_view designer =
            identity->designerName != nullptr ? identity->designerName : "";
        if (!arguments.empty() && designer != arguments.front()) {
            continue;
        }
        const SimEntityState* state = engine.EntityLifecycle().State(handle);
        const SimEntityState none;
        const SimEntityState& shown = state != nullptr ? *state : none;
        session.Print("[sim] entity handle=" + std::to_string(handle) +
                      " index=" + std::to_string(handle & sdk::kEntityIndexMask) + " designer=" +
                      Field(identity->designerName) + " target=" + Field(identity->targetName) +
                      " model=" + Field(shown.model.c_str()) + " origin=" + Vector(shown.origin) +
                      " angles=" + Vector(shown.angles) + "\n");
    }
    return true;
}

}  // namespace

std::span<const ScriptCommand> EntityCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{"entity", "DESIGNER [TARGETNAME] [X Y Z]",
                      "Creates a map entity of DESIGNER as the game does (create by designer "
                      "name, then spawn with the target name and position as key values) and "
                      "prints its handle and index.",
                      1, 5, &Entity},
        ScriptCommand{"entities", "[DESIGNER]",
                      "Lists the live entities (only those of DESIGNER when given): handle, "
                      "index, designer and target names, model, origin and angles.",
                      0, 1, &Entities},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
