#include "sim/engine/sim_console.h"

#include "sdk/engine_memory.h"

namespace vorelix::sim::engine {

void SimConsole::BindImports(game::GameImportTable& imports) {
    imports.Bind("tier0.dll", "CCvar_FindConVar", &FindConVarSlot);
    imports.Bind("tier0.dll", "CCvar_GetConVarData", &GetConVarDataSlot);
    imports.Bind("tier0.dll", "CCvar_FindConCommand", &FindConCommandSlot);
    imports.Bind("engine2.dll", "CEngineServer_ServerCommand", &ServerCommandSlot);
}

SimConsole::~SimConsole() {
    for (Variable& variable : variables_) {
        if (variable.data.type == sdk::ConVarType::kString) {
            sdk::EngineStringRelease(variable.value.asString);
        }
    }
}

sdk::ConVarRef SimConsole::AddConVar(std::string_view name, sdk::ConVarType type,
                                     sdk::ConVarValue value, std::string_view text) {
    if (Find(name) != sdk::kConVarNone || FindConCommand(name) != sdk::kConCommandNone ||
        variables_.size() >= sdk::kConVarNone) {
        return sdk::kConVarNone;
    }
    Variable& variable = variables_.emplace_back();
    variable.name = name;
    variable.value = value;
    if (type == sdk::ConVarType::kString) {
        variable.value.asString = {};
        if (!sdk::EngineStringAssign(variable.value.asString, text)) {
            variables_.pop_back();
            return sdk::kConVarNone;
        }
    }
    variable.data.name = variable.name.c_str();
    variable.data.type = type;
    variable.data.userSlotCount = 1;
    variable.data.values = &variable.value;
    return static_cast<sdk::ConVarRef>(variables_.size() - 1);
}

sdk::ConVarRef SimConsole::Find(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < variables_.size(); ++i) {
        if (variables_[i].name == name) {
            return static_cast<sdk::ConVarRef>(i);
        }
    }
    return sdk::kConVarNone;
}

sdk::ConVarData* SimConsole::Data(sdk::ConVarRef ref) noexcept {
    return ref < variables_.size() ? &variables_[ref].data : nullptr;
}

sdk::ConCommandRef SimConsole::AddConCommand(std::string_view name, std::uint64_t flags) {
    if (name.empty() || Find(name) != sdk::kConVarNone ||
        FindConCommand(name) != sdk::kConCommandNone ||
        conCommands_.size() >= sdk::kConCommandNone) {
        return sdk::kConCommandNone;
    }
    conCommands_.push_back({std::string(name), flags});
    return static_cast<sdk::ConCommandRef>(conCommands_.size() - 1);
}

sdk::ConCommandRef SimConsole::FindConCommand(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < conCommands_.size(); ++i) {
        if (conCommands_[i].name == name) {
            return static_cast<sdk::ConCommandRef>(i);
        }
    }
    return sdk::kConCommandNone;
}

// The slot bodies carry no context of their own: they serve the live console.

sdk::ConVarRef SimConsole::FindConVarSlot(void*, const char* name, bool) {
    SimConsole* console = game::ImportTarget<SimConsole>::Current();
    return console != nullptr && name != nullptr ? console->Find(name) : sdk::kConVarNone;
}

sdk::ConVarData* SimConsole::GetConVarDataSlot(void*, sdk::ConVarRef ref) {
    SimConsole* console = game::ImportTarget<SimConsole>::Current();
    return console != nullptr ? console->Data(ref) : nullptr;
}

sdk::ConCommandRef SimConsole::FindConCommandSlot(void*, const char* name) {
    SimConsole* console = game::ImportTarget<SimConsole>::Current();
    return console != nullptr && name != nullptr ? console->FindConCommand(name)
                                                 : sdk::kConCommandNone;
}

void SimConsole::ServerCommandSlot(void*, const char* command) {
    SimConsole* console = game::ImportTarget<SimConsole>::Current();
    if (console != nullptr && command != nullptr) {
        console->RecordCommand(command);
    }
}

}  // namespace vorelix::sim::engine
