#pragma once
// CommandService: console commands registered with the engine's cvar system (ICvar slots 17,
// 42, 43, 44), and chat handlers that see every chat line a player says before the game does.
// Chat is reached through a hook on the console dispatch (ICvar slot 20, on tier0's CCvar
// virtual table): a "say" or "say_team" of a resolved player goes to every live chat handler,
// and a line that one of them consumes never reaches the game's say.
//
// Commands and handlers belong to their owner's HookGroup: the group's entry keeps the record
// alive and its release unregisters the command from the engine (exactly once) and silences the
// handler. The service keeps only weak references, compacted after each chat pass.
//
// A command handler's caller is the engine's command context (sdk::kConsoleCommandSlot for the
// server console), never anything in the command's text: commands are client-executable
// (flags 0x2000004), so a handler that changes state checks the caller itself.
//
// Threads: the game thread (the one Prepare was given), except the dispatch hook, which the
// engine may enter on any thread: off the game thread it only counts and passes the command on.
// The counters are atomic, so GetStatus may be read beside the hook. Handler exceptions never
// leave the service; they are counted. A handler may release its own or another's entry, or
// register new ones, while it runs. Failures return 0 (or false) with one English sentence in
// `error`, which every operation that takes it clears first.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/chat_message.h"
#include "commands/command_invocation.h"
#include "engine/hooks/native_hook.h"
#include "engine/server/engine_interfaces.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "sdk/command.h"
#include "sdk/cvar.h"
#include "sdk/game_abi.h"

namespace vorelix::commands {

inline constexpr const char* kCommandChatOwner = "framework.command.chat";
// What every registered command carries: client-executable as the game's own chat commands.
inline constexpr std::uint64_t kRegisteredCommandFlags = 0x2000004;
inline constexpr std::size_t kMaxCommandNameLength = 64;
// The virtual table whose dispatch slot carries the chat hook.
inline constexpr const char* kCvarModule = "tier0";
inline constexpr const char* kCvarClass = "CCvar";

inline constexpr const char* kPrepareRequirementsText =
    "CommandService requires ICvar, a valid game-thread id, and a player identity resolver.";
inline constexpr const char* kCvarTableText = "S2BINLIB004 could not resolve the CCvar vtable.";
inline constexpr const char* kOwnershipText =
    "CommandService could not register command-dispatch ownership.";
inline constexpr const char* kCommandNotReadyText =
    "Commands can only be registered by a ready CommandService on the game thread.";
inline constexpr const char* kCommandNameText =
    "Command name must contain only lowercase ASCII letters, digits, or underscores, and the "
    "handler must be valid.";
inline constexpr const char* kCvarUnavailableText = "ICvar is unavailable.";
inline constexpr const char* kCommandTakenText = "Command name is already registered: ";
inline constexpr const char* kCommandRejectedText = "ICvar rejected command registration: ";
inline constexpr const char* kCommandOwnerText = "Command owner rejected registration.";
inline constexpr const char* kChatNotReadyText =
    "Chat handlers require a ready game-thread CommandService and a valid callback.";
inline constexpr const char* kChatOwnerText = "Chat handler owner rejected registration.";

using CommandHandler = std::function<void(const CommandInvocation&)>;
using ChatHandler = std::function<ChatDecision(const ChatMessage&)>;
// The player in a slot as of now; none when the slot holds no current player.
using PlayerResolver = std::function<std::optional<players::PlayerIdentity>(std::int32_t slot)>;

// 1 to 64 bytes, each a lower-case ASCII letter, a digit or '_'.
bool IsValidCommandName(std::string_view name) noexcept;

struct CommandServiceStatus {
    bool ready = false;
    // The hook is in place and its ownership entry is still active.
    bool dispatchHookInstalled = false;
    std::uint64_t commandCount = 0;      // live, active commands
    std::uint64_t chatHandlerCount = 0;  // live, active chat handlers
    std::uint64_t commandInvocations = 0;
    std::uint64_t commandFailures = 0;  // handler calls that threw
    std::uint64_t chatCommandsSeen = 0;
    std::uint64_t offThreadRejects = 0;
    std::uint64_t chatLinesDispatched = 0;
    std::uint64_t chatLinesConsumed = 0;
    // Lines whose player did not resolve or was invalid, and chat handler calls that threw.
    std::uint64_t chatFailures = 0;
};

class CommandService {
  public:
    CommandService();
    // UnregisterAll; the hook is removed.
    ~CommandService();
    CommandService(const CommandService&) = delete;
    CommandService& operator=(const CommandService&) = delete;

    // Starts from nothing (UnregisterAll), then needs ICvar in `interfaces` (which outlives the
    // service's use), a game thread and a resolver, and the published native runtime to find
    // CCvar's table; hooks its dispatch and registers the hook's ownership as
    // kCommandChatOwner in `registry`, whose release removes the hook. A failure leaves the
    // service unprepared with no hook.
    bool Prepare(const engine::EngineInterfaces* interfaces, hooks::HookRegistry& registry,
                 os::ThreadId game_thread, PlayerResolver resolver, std::string& error);

    // The command's entry id in `owner`, 0 when refused: not ready or off the game thread, a bad
    // name or empty handler, no ICvar, a name the engine knows, the engine's refusal, the
    // group's refusal (the command is unregistered again).
    std::uint64_t RegisterCommand(hooks::HookGroup& owner, std::string name, std::string help,
                                  CommandHandler handler, std::string& error);
    // The handler's entry id in `owner`, 0 when refused. Handlers registered during a chat
    // pass see the lines after it.
    std::uint64_t RegisterChatHandler(hooks::HookGroup& owner, ChatHandler handler,
                                      std::string& error);
    // The same for a training module's chat command, never throwing: false with the service's
    // refusal in `error`, or `fallback` when it left none (memory ran out included).
    bool RegisterModuleChatHandler(hooks::HookGroup& owner, ChatHandler handler,
                                   std::string_view fallback, std::string& error) noexcept;

    // Offers the line (trimmed as TrimChatLine says) to every live handler in registration
    // order; true when at least one consumed it. Every handler sees every line, whatever the
    // others answered or threw. Nothing is offered when the service is not ready, off the game
    // thread, for a speaker that is no complete player, or for a line with nothing left.
    bool DispatchChat(const ChatMessage& message);

    CommandServiceStatus GetStatus() const noexcept;

    // Not ready; every command unregistered from the engine, every handler silenced, the hook
    // and its ownership released, the engine table, resolver and thread forgotten. The owners'
    // entries stay and find their records inactive when released later.
    void UnregisterAll() noexcept;

    // The dispatch hook's body: a say or say_team with argument text, of a player the resolver
    // finds, on the game thread, goes to DispatchChat; a consumed line ends here. Everything
    // else goes on to the engine's dispatch.
    void OnDispatchCommand(void* cvar, sdk::ConCommandRef ref, const sdk::CommandContext& context,
                           const sdk::CCommand& command);

    // The hook on the console dispatch, for tests.
    const engine::NativeHook& DispatchHook() const noexcept { return dispatchHook_; }

  private:
    struct State;

    static VORELIX_GAME_CALL void DispatchDetour(void* self, sdk::ConCommandRef ref,
                                                 const sdk::CommandContext& context,
                                                 const sdk::CCommand& command);
    void PassOn(void* cvar, sdk::ConCommandRef ref, const sdk::CommandContext& context,
                const sdk::CCommand& command) const;
    bool OnGameThread() const noexcept;
    void RemoveHook() noexcept;
    bool IsReady() const noexcept;

    // The service the detour serves; written before the hook goes in, cleared after it is out.
    static inline std::atomic<CommandService*> published_{nullptr};

    std::unique_ptr<State> state_;
    const engine::EngineInterfaces* interfaces_ = nullptr;
    PlayerResolver resolver_;
    std::atomic<os::ThreadId> gameThread_{0};
    hooks::HookHandle ownership_;
    engine::NativeHook dispatchHook_;
};

}  // namespace vorelix::commands
