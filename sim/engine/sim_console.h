#pragma once
// SimConsole: the engine's console variables as ICvar serves them (a reference per variable,
// records laid out as sdk/cvar.h declares them, one user slot each), the console commands (the
// game's own, declared with a body or none, and those registered through ICvar slot 42 with a
// callback object), their dispatch (ICvar slot 20), and the server command buffer, which
// records every line the plug-in hands to IVEngineServer2. Variables and commands share one
// name space. The bound ICvar and IVEngineServer2 slots serve the live console (one at a time;
// a second is refused with std::runtime_error). Game thread only.
//
// A command's reference is its index for good: an unregistered command keeps its record
// (not dispatchable, no callback, not found by name) so that a late read of its data finds
// nothing to run, and its reference is never given to another.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/command.h"
#include "sdk/cvar.h"
#include "sdk/game_abi.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"

namespace vorelix::sim::engine {

class SimConsole {
  public:
    // The break characters of the console's tokenizer (ICvar slot 32).
    static constexpr std::string_view kBreakCharacters = "{}()':";
    // A game command's body: who runs it and the tokenised line.
    using GameCommandFn = std::function<void(const sdk::CommandContext&, const sdk::CCommand&)>;

    // What a dispatch (ICvar slot 20) did with a command.
    enum class DispatchResult : std::uint8_t {
        kRan,              // its callback object or body ran
        kNotDispatchable,  // unregistered, or flagged kConCommandFlagNotDispatchable
        kNoBody,           // a declared command with nothing to run
        kUnknown,          // no command has that reference
    };

    // Binds tier0.dll's ICvar slots (FindConVar, GetConVarData, FindConCommand, the command
    // slots 20, 32, 42, 43, 44) and engine2.dll's IVEngineServer2 ServerCommand (slot 45) and
    // ClientCommand (slot 46) to the live console.
    static void BindImports(game::GameImportTable& imports);

    SimConsole() = default;
    ~SimConsole();
    SimConsole(const SimConsole&) = delete;
    SimConsole& operator=(const SimConsole&) = delete;

    // Adds a variable of `type` holding `value` (a string variable takes `text` instead);
    // returns its reference. A name that a variable or command has is refused with kConVarNone.
    sdk::ConVarRef AddConVar(std::string_view name, sdk::ConVarType type, sdk::ConVarValue value,
                             std::string_view text = {});
    // ICvar slot 11: a variable that refuses the plug-in is not found.
    sdk::ConVarRef Find(std::string_view name) const noexcept;
    // The game's own look-up: a refusing variable too.
    sdk::ConVarRef FindAny(std::string_view name) const noexcept;
    // ICvar slot 41 (null for a removed variable).
    sdk::ConVarData* Data(sdk::ConVarRef ref) noexcept;
    // The variable is gone: found by no name, its data by no reference; false when there is
    // none.
    bool RemoveConVar(std::string_view name) noexcept;
    // The plug-in's look-ups (slot 11) no longer find the variable, so its reads and writes
    // fail; the game's own console still sets it. False when there is none.
    bool RefuseConVar(std::string_view name) noexcept;

    // Declares a console command; returns its reference. An empty name, or one that a variable
    // or command has, is refused with kConCommandNone. A game command runs `body` when
    // dispatched; one declared without does nothing.
    sdk::ConCommandRef AddConCommand(std::string_view name, std::uint64_t flags,
                                     GameCommandFn body = {});
    // ICvar slot 42: a command whose dispatch calls `callback` (slot 0, the game convention).
    // Refused with kConCommandNone for a null or empty name, a null callback or a taken name.
    // The new command is flagged kConCommandFlagNotDispatchable until its owner clears the
    // flag in its data.
    sdk::ConCommandRef RegisterConCommand(const char* name, const char* help, std::uint64_t flags,
                                          sdk::ICommandCallback* callback);
    // ICvar slot 43: drops the callback, flags the command not dispatchable and frees its name.
    // An unknown or already unregistered reference changes nothing.
    void UnregisterConCommand(sdk::ConCommandRef ref) noexcept;
    // ICvar slot 44: the command's record, or null for a reference no command ever had.
    sdk::ConCommandData* CommandData(sdk::ConCommandRef ref) noexcept;
    // The body of ICvar slot 20: runs the command of `ref` as `context` says.
    DispatchResult Dispatch(sdk::ConCommandRef ref, const sdk::CommandContext& context,
                            const sdk::CCommand& command);
    // Calls that reached the console's own slot 20 body (a hook that swallows a command keeps
    // it from here).
    std::uint64_t DispatchesServed() const noexcept { return dispatchesServed_; }
    const sdk::CommandBreakSet& BreakSet() const noexcept { return breakSet_; }

    // A console line: the tokenizer's warnings (tier0's Warning) among them.
    void Print(std::string_view line) { printed_.Emplace(line); }
    // The newest lines (bounded_records.h), oldest first.
    const std::vector<std::string>& Printed() const noexcept { return printed_.Newest(); }
    const server::BoundedRecords<std::string>& PrintedRecords() const noexcept { return printed_; }
    // ICvar slot 17: the command of exactly that name, or kConCommandNone.
    sdk::ConCommandRef FindConCommand(std::string_view name) const noexcept;

    void RecordCommand(std::string_view line) { commands_.Emplace(line); }
    // The newest lines handed to the command buffer, as handed (with its line feed), oldest first
    // (bounded_records.h).
    const std::vector<std::string>& Commands() const noexcept { return commands_.Newest(); }
    const server::BoundedRecords<std::string>& CommandRecords() const noexcept { return commands_; }
    // What the server does with a line handed to the command buffer (after it is recorded, from
    // inside the call); empty: nothing.
    std::function<void(std::string_view line)> OnServerCommand;

    // ---- Client commands (IVEngineServer2 slot 46) ----
    // A line handed to the engine as a client's own command, with the slot it came with; the
    // line is the formatted text ("%s" and its argument), any other format as it was given.
    struct ClientCommandLine {
        std::int32_t slot = -1;
        std::string line;
        bool operator==(const ClientCommandLine&) const = default;
    };
    // The newest lines, oldest first (bounded_records.h).
    const std::vector<ClientCommandLine>& ClientCommands() const noexcept {
        return clientCommands_.Newest();
    }
    const server::BoundedRecords<ClientCommandLine>& ClientCommandRecords() const noexcept {
        return clientCommands_;
    }
    // What the game does with a client's line (after it is recorded, from inside the call);
    // empty: nothing.
    std::function<void(std::int32_t slot, std::string_view line)> OnClientCommand;

  private:
    static VORELIX_GAME_CALL sdk::ConVarRef FindConVarSlot(void* self, const char* name,
                                                           bool allow_developer);
    static VORELIX_GAME_CALL sdk::ConVarData* GetConVarDataSlot(void* self, sdk::ConVarRef ref);
    static VORELIX_GAME_CALL sdk::ConCommandRef FindConCommandSlot(void* self, const char* name);
    static VORELIX_GAME_CALL void ServerCommandSlot(void* self, const char* command);
    // The game's slot is variadic; in the game convention its first variadic argument arrives
    // where a fourth fixed one would, and only "%s" reads it.
    static VORELIX_GAME_CALL void ClientCommandSlot(void* self, std::int32_t slot,
                                                    const char* format, const char* argument);
    static VORELIX_GAME_CALL void DispatchSlot(void* self, sdk::ConCommandRef ref,
                                               const sdk::CommandContext& context,
                                               const sdk::CCommand& command);
    static VORELIX_GAME_CALL const sdk::CommandBreakSet* BreakCharactersSlot(void* self);
    static VORELIX_GAME_CALL sdk::ConCommandRef RegisterSlot(void* self, const char* name,
                                                             const char* help, std::uint64_t flags,
                                                             sdk::ICommandCallback* callback);
    static VORELIX_GAME_CALL void UnregisterSlot(void* self, sdk::ConCommandRef ref);
    static VORELIX_GAME_CALL sdk::ConCommandData* CommandDataSlot(void* self,
                                                                  sdk::ConCommandRef ref);

    struct Variable {
        std::string name;
        sdk::ConVarValue value{};
        sdk::ConVarData data;
        bool removed = false;
        bool refusing = false;
    };

    struct Command {
        std::string name;
        std::string help;
        sdk::ConCommandData data;
        GameCommandFn body;
        bool registered = true;  // false once unregistered: found by no name
    };

    sdk::ConCommandRef AddCommand(std::string_view name, std::string_view help,
                                  std::uint64_t flags);

    std::deque<Variable> variables_;
    // A deque: the records' addresses are handed out (slot 44) and stay.
    std::deque<Command> conCommands_;
    server::BoundedRecords<std::string> commands_;
    server::BoundedRecords<ClientCommandLine> clientCommands_;
    server::BoundedRecords<std::string> printed_;
    sdk::CommandBreakSet breakSet_ = sdk::MakeCommandBreakSet(kBreakCharacters);
    std::uint64_t dispatchesServed_ = 0;
    game::ImportTarget<SimConsole> imports_{*this, "Another simulated console is running."};
};

}  // namespace vorelix::sim::engine
