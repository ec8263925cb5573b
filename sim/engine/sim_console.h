#pragma once
// SimConsole: the engine's console variables as ICvar serves them (a reference per variable,
// records laid out as sdk/cvar.h declares them, one user slot each), the console commands the
// game has declared (name and flags, found by name), and the server command buffer, which
// records every line the plug-in hands to IVEngineServer2. Variables and commands share one
// name space. The bound ICvar and IVEngineServer2 slots serve the live console (one at a time;
// a second is refused with std::runtime_error). Game thread only.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cvar.h"
#include "sdk/game_abi.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"

namespace vorelix::sim::engine {

class SimConsole {
  public:
    // Binds tier0.dll's ICvar slots (FindConVar, GetConVarData, FindConCommand) and
    // engine2.dll's IVEngineServer2 ServerCommand to the live console.
    static void BindImports(game::GameImportTable& imports);

    SimConsole() = default;
    ~SimConsole();
    SimConsole(const SimConsole&) = delete;
    SimConsole& operator=(const SimConsole&) = delete;

    // Adds a variable of `type` holding `value` (a string variable takes `text` instead);
    // returns its reference. A name that a variable or command has is refused with kConVarNone.
    sdk::ConVarRef AddConVar(std::string_view name, sdk::ConVarType type, sdk::ConVarValue value,
                             std::string_view text = {});
    // ICvar slot 11.
    sdk::ConVarRef Find(std::string_view name) const noexcept;
    // ICvar slot 41.
    sdk::ConVarData* Data(sdk::ConVarRef ref) noexcept;

    // Declares a console command; returns its reference. An empty name, or one that a variable
    // or command has, is refused with kConCommandNone.
    sdk::ConCommandRef AddConCommand(std::string_view name, std::uint64_t flags);
    // ICvar slot 17: the command of exactly that name, or kConCommandNone.
    sdk::ConCommandRef FindConCommand(std::string_view name) const noexcept;

    void RecordCommand(std::string_view line) { commands_.emplace_back(line); }
    // Every line handed to the command buffer, as handed (with its line feed).
    const std::vector<std::string>& Commands() const noexcept { return commands_; }

  private:
    static VORELIX_GAME_CALL sdk::ConVarRef FindConVarSlot(void* self, const char* name,
                                                           bool allow_developer);
    static VORELIX_GAME_CALL sdk::ConVarData* GetConVarDataSlot(void* self, sdk::ConVarRef ref);
    static VORELIX_GAME_CALL sdk::ConCommandRef FindConCommandSlot(void* self, const char* name);
    static VORELIX_GAME_CALL void ServerCommandSlot(void* self, const char* command);

    struct Variable {
        std::string name;
        sdk::ConVarValue value{};
        sdk::ConVarData data;
    };

    struct Command {
        std::string name;
        std::uint64_t flags = 0;
    };

    std::deque<Variable> variables_;
    std::vector<Command> conCommands_;
    std::vector<std::string> commands_;
    game::ImportTarget<SimConsole> imports_{*this, "Another simulated console is running."};
};

}  // namespace vorelix::sim::engine
