#include "sim/engine/sim_console.h"

#include <utility>

#include "sdk/engine_memory.h"

namespace vorelix::sim::engine {

void SimConsole::BindImports(game::GameImportTable& imports) {
    imports.Bind("tier0.dll", "CCvar_FindConVar", &FindConVarSlot);
    imports.Bind("tier0.dll", "CCvar_GetConVarData", &GetConVarDataSlot);
    imports.Bind("tier0.dll", "CCvar_FindConCommand", &FindConCommandSlot);
    imports.Bind("tier0.dll", "CCvar_DispatchConCommand", &DispatchSlot);
    imports.Bind("tier0.dll", "CCvar_GetCommandBreakCharacters", &BreakCharactersSlot);
    imports.Bind("tier0.dll", "CCvar_RegisterConCommand", &RegisterSlot);
    imports.Bind("tier0.dll", "CCvar_UnregisterConCommand", &UnregisterSlot);
    imports.Bind("tier0.dll", "CCvar_GetConCommandData", &CommandDataSlot);
    imports.Bind("engine2.dll", "CEngineServer_ServerCommand", &ServerCommandSlot);
    imports.Bind("engine2.dll", "CEngineServer_ClientCommand", &ClientCommandSlot);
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
    if (FindAny(name) != sdk::kConVarNone || FindConCommand(name) != sdk::kConCommandNone ||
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
    const sdk::ConVarRef ref = FindAny(name);
    return ref != sdk::kConVarNone && !variables_[ref].refusing ? ref : sdk::kConVarNone;
}

sdk::ConVarRef SimConsole::FindAny(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < variables_.size(); ++i) {
        if (!variables_[i].removed && variables_[i].name == name) {
            return static_cast<sdk::ConVarRef>(i);
        }
    }
    return sdk::kConVarNone;
}

sdk::ConVarData* SimConsole::Data(sdk::ConVarRef ref) noexcept {
    return ref < variables_.size() && !variables_[ref].removed ? &variables_[ref].data : nullptr;
}

bool SimConsole::RemoveConVar(std::string_view name) noexcept {
    const sdk::ConVarRef ref = FindAny(name);
    if (ref == sdk::kConVarNone) {
        return false;
    }
    // The record stays (references are indexes for good); its string is released with the
    // console.
    variables_[ref].removed = true;
    return true;
}

bool SimConsole::RefuseConVar(std::string_view name) noexcept {
    const sdk::ConVarRef ref = FindAny(name);
    if (ref == sdk::kConVarNone) {
        return false;
    }
    variables_[ref].refusing = true;
    return true;
}

sdk::ConCommandRef SimConsole::AddCommand(std::string_view name, std::string_view help,
                                          std::uint64_t flags) {
    if (name.empty() || Find(name) != sdk::kConVarNone ||
        FindConCommand(name) != sdk::kConCommandNone ||
        conCommands_.size() >= sdk::kConCommandNone) {
        return sdk::kConCommandNone;
    }
    Command& command = conCommands_.emplace_back();
    command.name = name;
    command.help = help;
    command.data.name = command.name.c_str();
    command.data.helpText = command.help.c_str();
    command.data.flags = flags;
    return static_cast<sdk::ConCommandRef>(conCommands_.size() - 1);
}

sdk::ConCommandRef SimConsole::AddConCommand(std::string_view name, std::uint64_t flags,
                                             GameCommandFn body) {
    const sdk::ConCommandRef ref = AddCommand(name, {}, flags);
    if (ref != sdk::kConCommandNone) {
        conCommands_[ref].body = std::move(body);
    }
    return ref;
}

sdk::ConCommandRef SimConsole::RegisterConCommand(const char* name, const char* help,
                                                  std::uint64_t flags,
                                                  sdk::ICommandCallback* callback) {
    if (name == nullptr || callback == nullptr) {
        return sdk::kConCommandNone;
    }
    const sdk::ConCommandRef ref =
        AddCommand(name, help != nullptr ? help : "", flags | sdk::kConCommandFlagNotDispatchable);
    if (ref != sdk::kConCommandNone) {
        conCommands_[ref].data.callback = callback;
    }
    return ref;
}

void SimConsole::UnregisterConCommand(sdk::ConCommandRef ref) noexcept {
    if (ref >= conCommands_.size()) {
        return;
    }
    Command& command = conCommands_[ref];
    command.registered = false;
    command.data.callback = nullptr;
    command.data.flags |= sdk::kConCommandFlagNotDispatchable;
    command.body = nullptr;
}

sdk::ConCommandData* SimConsole::CommandData(sdk::ConCommandRef ref) noexcept {
    return ref < conCommands_.size() ? &conCommands_[ref].data : nullptr;
}

SimConsole::DispatchResult SimConsole::Dispatch(sdk::ConCommandRef ref,
                                                const sdk::CommandContext& context,
                                                const sdk::CCommand& command) {
    ++dispatchesServed_;
    if (ref >= conCommands_.size()) {
        return DispatchResult::kUnknown;
    }
    // Records stay where they are (a deque that only grows); a body is copied before it runs,
    // as it may unregister its own command.
    const Command& record = conCommands_[ref];
    if (!record.registered || (record.data.flags & sdk::kConCommandFlagNotDispatchable) != 0) {
        return DispatchResult::kNotDispatchable;
    }
    if (sdk::ICommandCallback* callback = record.data.callback; callback != nullptr) {
        callback->CommandCallback(context, command);
        return DispatchResult::kRan;
    }
    if (record.body) {
        const GameCommandFn body = record.body;
        body(context, command);
        return DispatchResult::kRan;
    }
    return DispatchResult::kNoBody;
}

sdk::ConCommandRef SimConsole::FindConCommand(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < conCommands_.size(); ++i) {
        if (conCommands_[i].registered && conCommands_[i].name == name) {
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

void SimConsole::DispatchSlot(void*, sdk::ConCommandRef ref, const sdk::CommandContext& context,
                              const sdk::CCommand& command) {
    SimConsole* console = game::ImportTarget<SimConsole>::Current();
    if (console != nullptr) {
        console->Dispatch(ref, context, command);
    }
}

const sdk::CommandBreakSet* SimConsole::BreakCharactersSlot(void*) {
    SimConsole* console = game::ImportTarget<SimConsole>::Current();
    return console != nullptr ? &console->BreakSet() : nullptr;
}

sdk::ConCommandRef SimConsole::RegisterSlot(void*, const char* name, const char* help,
                                            std::uint64_t flags, sdk::ICommandCallback* callback) {
    SimConsole* console = game::ImportTarget<SimConsole>::Current();
    return console != nullptr ? console->RegisterConCommand(name, help, flags, callback)
                              : sdk::kConCommandNone;
}

void SimConsole::UnregisterSlot(void*, sdk::ConCommandRef ref) {
    SimConsole* console = game::ImportTarget<SimConsole>::Current();
    if (console != nullptr) {
        console->UnregisterConCommand(ref);
    }
}

sdk::ConCommandData* SimConsole::CommandDataSlot(void*, sdk::ConCommandRef ref) {
    SimConsole* console = game::ImportTarget<SimConsole>::Current();
    return console != nullptr ? console->CommandData(ref) : nullptr;
}

void SimConsole::ServerCommandSlot(void*, const char* command) {
    SimConsole* console = game::ImportTarget<SimConsole>::Current();
    if (console == nullptr || command == nullptr) {
        return;
    }
    // Nothing unwinds into game code.
    try {
        console->RecordCommand(command);
        if (console->OnServerCommand) {
            const std::function<void(std::string_view)> run = console->OnServerCommand;
            run(command);
        }
    } catch (...) {
    }
}

void SimConsole::ClientCommandSlot(void*, std::int32_t slot, const char* format,
                                   const char* argument) {
    SimConsole* console = game::ImportTarget<SimConsole>::Current();
    if (console == nullptr || format == nullptr) {
        return;
    }
    // Nothing unwinds into game code.
    try {
        const bool plain = std::string_view(format) == "%s";
        const ClientCommandLine& recorded = console->clientCommands_.Emplace(
            ClientCommandLine{slot, plain ? std::string(argument != nullptr ? argument : "(null)")
                                          : std::string(format)});
        if (console->OnClientCommand) {
            // A copy of both: the game may hand the engine more lines from inside.
            const std::function<void(std::int32_t, std::string_view)> run =
                console->OnClientCommand;
            const std::string line = recorded.line;
            run(slot, line);
        }
    } catch (...) {
    }
}

}  // namespace vorelix::sim::engine
