// Entity outputs: the game fires one output of a map entity, as its map I/O would.
#include "sim/program/script_command.h"

#include <array>
#include <cstdint>
#include <string>

#include "sdk/entity_system.h"
#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

// The entity of the handle `text` names; false with a sentence in `error` for a word that is
// not a number or a handle no live entity has.
bool ParseEntity(ScriptSession& session, std::string_view what, std::string_view text,
                 void** entity, std::string& error) {
    std::uint32_t handle = 0;
    if (!ParseWholeNumber(text, &handle)) {
        error = "output needs " + std::string(what) + " handle number, not \"" + std::string(text) +
                "\".";
        return false;
    }
    *entity = session.World().engine.Entities().Find(handle);
    if (*entity == nullptr) {
        error = "no entity has handle " + std::to_string(handle) + ".";
        return false;
    }
    return true;
}

std::string HandleText(const void* entity) {
    if (entity == nullptr) {
        return "-";
    }
    const sdk::EntityIdentity* identity = static_cast<const sdk::EntityInstance*>(entity)->identity;
    return identity != nullptr ? std::to_string(identity->handle) : std::string("?");
}

std::string DesignerText(const void* entity) {
    const sdk::EntityIdentity* identity =
        entity != nullptr ? static_cast<const sdk::EntityInstance*>(entity)->identity : nullptr;
    return identity != nullptr && identity->designerName != nullptr
               ? EscapedText(identity->designerName)
               : std::string("-");
}

constexpr std::string_view kFireOutputPattern = "server.CEntityIOOutput.FireOutputInternal";

bool Output(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    if (session.World().engine.PatternBroken(kFireOutputPattern)) {
        // The variant breaks the function's own code: the game could not run it.
        error = "output cannot run: this build's FireOutputInternal has its pattern broken.";
        return false;
    }
    void* caller = nullptr;
    void* activator = nullptr;
    if (!ParseEntity(session, "a caller", arguments[0], &caller, error) ||
        (arguments.size() > 2 &&
         !ParseEntity(session, "an activator", arguments[2], &activator, error))) {
        return false;
    }
    server::SimEntityOutputs& outputs = session.World().engine.EntityOutputs();
    const std::size_t before = outputs.Handled().size();
    outputs.Fire(caller, arguments[1], activator);
    // The game's handling, the chained outputs it fired included, in the order it ran.
    std::string text;
    for (std::size_t i = before; i < outputs.Handled().size(); ++i) {
        const server::HandledOutput& handled = outputs.Handled()[i];
        text += "[sim] output handled: name=" + EscapedText(handled.name) +
                " caller=" + HandleText(handled.caller) +
                " designer=" + DesignerText(handled.caller) +
                " activator=" + HandleText(handled.activator) +
                " depth=" + std::to_string(handled.depth) + "\n";
    }
    if (text.empty()) {
        text = "[sim] output " + EscapedText(arguments[1]) + " was not handled by the game\n";
    }
    session.Print(text);
    return true;
}

}  // namespace

std::span<const ScriptCommand> OutputCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{
            "output", "HANDLE NAME [ACTIVATOR]",
            "The game fires output NAME with the entity of HANDLE as its caller (and the entity "
            "of ACTIVATOR as its activator) through FireOutputInternal, where the plug-in's hook "
            "sees it; \"[sim] output handled\" shows each output the game's handling met, the "
            "outputs it fired in turn included.",
            2, 3, &Output},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
