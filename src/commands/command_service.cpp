/*
 * Hooks the engine's console dispatch and turns say and say_team into chat messages for registered
 * handlers, and registers console commands for owners. Prepare must succeed first: it publishes
 * the service, installs the hook and sets ready last, and registration and chat dispatch are
 * refused until then. A typed line runs from DispatchDetour through OnDispatchCommand, which
 * resolves the speaker, to DispatchChat, and PassOn hands it to the engine unless a handler
 * consumed it. Records belong to the owners' groups while State holds weak references, so whoever
 * walks the lists must lock each one and check that it is still active.
 */
#include "commands/command_service.h"

#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/console_command_record.h"
#include "engine/hooks/native_runtime.h"
#include "runtime/assign_error.h"
#include "sdk/native_runtime.h"

namespace vorelix::commands {
namespace {

constexpr std::string_view kSay = "say";
constexpr std::string_view kSayTeam = "say_team";
constexpr std::uint32_t kLastPlayerSlot = 63;

// Drops the references whose record is gone or released, keeping the order of the rest.
template <class Record>
void Compact(std::vector<std::weak_ptr<Record>>& records) {
    std::erase_if(records, [](const std::weak_ptr<Record>& weak) {
        const std::shared_ptr<Record> record = weak.lock();
        return record == nullptr || !record->IsActive();
    });
}

// A speaker the handlers may be offered: slot 0..63 and a session.
bool IsSpeaker(const players::PlayerIdentity& identity) noexcept {
    // The unsigned cast folds both bounds into one test: slot -1 becomes 4294967295 and fails just
    // as 64 does.
    return static_cast<std::uint32_t>(identity.slot) <= kLastPlayerSlot && identity.sessionId != 0;
}

// Asks the published native runtime for the CCvar table by module and class name. The result is
// null without a runtime or on a nonzero code, and Prepare then gives up.
void** FindCvarTable() noexcept {
    void* runtime = engine::NativeRuntime::Current();
    if (runtime == nullptr) {
        return nullptr;
    }
    void* table = nullptr;
    const auto code = sdk::CallVirtual<std::int32_t>(runtime, sdk::native_runtime_slot::kFindVtable,
                                                     kCvarModule, kCvarClass, &table);
    return code == 0 ? static_cast<void**>(table) : nullptr;
}

}  // namespace

// The two lists have no lock; registering and the chat pass touch them only after the game-thread
// check. The counters and ready are atomic because the hook also uses them from other threads.
struct CommandService::State {
    std::vector<std::weak_ptr<ConsoleCommandRecord>> commands;
    std::vector<std::weak_ptr<ChatHandlerRecord>> handlers;
    std::atomic<std::uint64_t> chatCommandsSeen{0};
    std::atomic<std::uint64_t> offThreadRejects{0};
    std::atomic<std::uint64_t> chatLinesDispatched{0};
    std::atomic<std::uint64_t> chatLinesConsumed{0};
    std::atomic<std::uint64_t> chatFailures{0};
    std::atomic<bool> ready{false};
};

bool IsValidCommandName(std::string_view name) noexcept {
    if (name.empty() || name.size() > kMaxCommandNameLength) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

CommandService::CommandService() : state_(std::make_unique<State>()) {}

CommandService::~CommandService() {
    UnregisterAll();
    RemoveHook();
    ownership_.Reset();
}

bool CommandService::Prepare(const engine::EngineInterfaces* interfaces,
                             hooks::HookRegistry& registry, os::ThreadId game_thread,
                             PlayerResolver resolver, std::string& error) {
    // Preparing a second time first undoes the earlier preparation, commands and handlers
    // included, so a failure below does not leave the old state in force.
    UnregisterAll();
    error.clear();
    // A thread id of 0 is refused because gameThread_ uses 0 for "none", and OnGameThread would
    // then be false on every thread.
    if (interfaces == nullptr || interfaces->Get(engine::EngineInterfaceId::kCvar) == nullptr ||
        game_thread == 0 || !resolver) {
        runtime::AssignError(error, kPrepareRequirementsText);
        return false;
    }
    interfaces_ = interfaces;
    resolver_ = std::move(resolver);
    gameThread_.store(game_thread, std::memory_order_release);

    void** table = FindCvarTable();
    if (table == nullptr) {
        runtime::AssignError(error, kCvarTableText);
        UnregisterAll();
        return false;
    }
    // The detour finds the service before the hook can call it.
    published_.store(this, std::memory_order_release);
    // From here the engine may enter the detour, but ready is still false, so OnDispatchCommand
    // just passes commands on until the last step below.
    if (!dispatchHook_.InstallVirtual(engine::NativeRuntime::Current(),
                                      &table[sdk::cvar_slot::kDispatchConCommand],
                                      reinterpret_cast<void*>(&DispatchDetour), error)) {
        const std::string hookError = error;
        UnregisterAll();
        error = hookError;
        return false;
    }
    // Lets the registry take the hook out by releasing this entry. The callback captures `this`,
    // so the entry must not outlive the service; UnregisterAll releases it. RemoveHook leaves
    // ready alone, so registering still works after such a release.
    ownership_ = registry.Register(kCommandChatOwner, [this] { RemoveHook(); });
    if (!ownership_.IsActive()) {
        UnregisterAll();
        runtime::AssignError(error, kOwnershipText);
        return false;
    }
    // Set last, with release order: a thread that reads true through IsReady also sees the
    // resolver, interfaces and thread id stored above.
    state_->ready.store(true, std::memory_order_release);
    return true;
}

std::uint64_t CommandService::RegisterCommand(hooks::HookGroup& owner, std::string name,
                                              std::string help, CommandHandler handler,
                                              std::string& error) {
    error.clear();
    if (!IsReady() || !OnGameThread()) {
        runtime::AssignError(error, kCommandNotReadyText);
        return 0;
    }
    if (!IsValidCommandName(name) || !handler) {
        runtime::AssignError(error, kCommandNameText);
        return 0;
    }
    void* cvar =
        interfaces_ != nullptr ? interfaces_->Get(engine::EngineInterfaceId::kCvar) : nullptr;
    if (cvar == nullptr) {
        runtime::AssignError(error, kCvarUnavailableText);
        return 0;
    }
    // The engine is asked before a record is made, so a name it already knows, whoever registered
    // it, is refused with its own message.
    if (sdk::CallVirtual<sdk::ConCommandRef, const char*>(cvar, sdk::cvar_slot::kFindConCommand,
                                                          name.c_str()) != sdk::kConCommandNone) {
        runtime::AssignErrorJoined(error, kCommandTakenText, name);
        return 0;
    }
    // The name is copied, not moved, because the rejection message below still needs it.
    auto record =
        std::make_shared<ConsoleCommandRecord>(cvar, name, std::move(help), std::move(handler));
    if (!record->Register(kRegisteredCommandFlags)) {
        runtime::AssignErrorJoined(error, kCommandRejectedText, name);
        return 0;
    }
    ConsoleCommandRecord* released = record.get();
    // The callback holds a plain pointer, which stays valid because the same entry also receives
    // the shared pointer that keeps the record alive.
    const std::uint64_t id = owner.Add([released] { released->Release(); }, record);
    if (id == 0) {
        // The engine already has the command by now and no group entry exists to release it later,
        // so it has to be undone here.
        record->Release();
        runtime::AssignError(error, kCommandOwnerText);
        return 0;
    }
    // Stored as a weak reference: once the group lets the record go, the service does not keep it
    // alive.
    state_->commands.push_back(record);
    return id;
}

bool CommandService::RegisterModuleChatHandler(hooks::HookGroup& owner, ChatHandler handler,
                                               std::string_view fallback,
                                               std::string& error) noexcept {
    error.clear();
    std::uint64_t id = 0;
    try {
        id = RegisterChatHandler(owner, std::move(handler), error);
    } catch (const std::bad_alloc&) {
        id = 0;
    }
    // RegisterChatHandler clears `error` on entry, so an empty one here means it left no sentence,
    // as when memory ran out. A specific refusal is kept over the fallback.
    if (id == 0 && error.empty()) {
        runtime::AssignErrorView(error, fallback);
    }
    return id != 0;
}

std::uint64_t CommandService::RegisterChatHandler(hooks::HookGroup& owner, ChatHandler handler,
                                                  std::string& error) {
    error.clear();
    if (!IsReady() || !OnGameThread() || !handler) {
        runtime::AssignError(error, kChatNotReadyText);
        return 0;
    }
    auto record = std::make_shared<ChatHandlerRecord>(std::move(handler));
    ChatHandlerRecord* released = record.get();
    // Same ownership as for commands: the group holds the record, the callback a plain pointer to
    // it.
    const std::uint64_t id = owner.Add([released] { released->Release(); }, record);
    if (id == 0) {
        record->Release();
        runtime::AssignError(error, kChatOwnerText);
        return 0;
    }
    state_->handlers.push_back(record);
    return id;
}

bool CommandService::DispatchChat(const ChatMessage& message) {
    State& state = *state_;
    if (!IsReady()) {
        return false;
    }
    if (!OnGameThread()) {
        state.offThreadRejects.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Checked here as well as in OnDispatchCommand, since DispatchChat is public and may be called
    // without the hook. The line counts as a failure, not as dispatched.
    if (!IsSpeaker(message.speaker)) {
        state.chatFailures.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // The hook passes the raw argument text, so a line typed as "!nades save" with its quotes
    // reaches handlers as !nades save.
    const std::string_view text = TrimChatLine(message.text);
    if (text.empty()) {
        return false;
    }
    state.chatLinesDispatched.fetch_add(1, std::memory_order_relaxed);

    // Handlers registered during the pass wait for the next line; those released during it
    // are skipped from then on.
    std::vector<std::shared_ptr<ChatHandlerRecord>> snapshot;
    // The copy holds strong references, so a handler that releases its own entry does not destroy
    // the record it is running in, and one that registers another may grow state.handlers without
    // disturbing this loop.
    snapshot.reserve(state.handlers.size());
    for (const std::weak_ptr<ChatHandlerRecord>& weak : state.handlers) {
        if (std::shared_ptr<ChatHandlerRecord> record = weak.lock();
            record != nullptr && record->IsActive()) {
            snapshot.push_back(std::move(record));
        }
    }
    const ChatMessage line{message.speaker, message.teamOnly, text};
    bool consumed = false;
    for (const std::shared_ptr<ChatHandlerRecord>& record : snapshot) {
        try {
            // The call stands left of the || so that it runs even when the line is already
            // consumed; the other way round, later handlers would miss it. If it throws, the
            // assignment does not happen and an earlier Consume stands.
            consumed = record->Call(line) == ChatDecision::Consume || consumed;
        } catch (...) {
            state.chatFailures.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Runs after the loop, when no handler is executing. The snapshot still holds its records, so
    // those released during the pass are dropped through IsActive, not through an expired
    // reference.
    Compact(state.handlers);
    if (consumed) {
        state.chatLinesConsumed.fetch_add(1, std::memory_order_relaxed);
    }
    return consumed;
}

CommandServiceStatus CommandService::GetStatus() const noexcept {
    CommandServiceStatus status;
    if (state_ == nullptr) {
        return status;
    }
    const State& state = *state_;
    status.ready = state.ready.load(std::memory_order_acquire);
    status.dispatchHookInstalled = dispatchHook_.IsInstalled() && ownership_.IsActive();
    // Invocations and failures are summed over live commands, so these totals fall when a command
    // is released. The chat counters belong to the service and keep rising through UnregisterAll
    // and a new Prepare.
    for (const std::weak_ptr<ConsoleCommandRecord>& weak : state.commands) {
        if (const std::shared_ptr<ConsoleCommandRecord> record = weak.lock();
            record != nullptr && record->IsActive()) {
            ++status.commandCount;
            status.commandInvocations += record->Invocations();
            status.commandFailures += record->Failures();
        }
    }
    for (const std::weak_ptr<ChatHandlerRecord>& weak : state.handlers) {
        if (const std::shared_ptr<ChatHandlerRecord> record = weak.lock();
            record != nullptr && record->IsActive()) {
            ++status.chatHandlerCount;
        }
    }
    status.chatCommandsSeen = state.chatCommandsSeen.load(std::memory_order_relaxed);
    status.offThreadRejects = state.offThreadRejects.load(std::memory_order_relaxed);
    status.chatLinesDispatched = state.chatLinesDispatched.load(std::memory_order_relaxed);
    status.chatLinesConsumed = state.chatLinesConsumed.load(std::memory_order_relaxed);
    status.chatFailures = state.chatFailures.load(std::memory_order_relaxed);
    return status;
}

void CommandService::UnregisterAll() noexcept {
    if (state_ != nullptr) {
        State& state = *state_;
        // Cleared before anything is released, so a release that tries to register again is
        // refused and the hook passes commands straight on.
        state.ready.store(false, std::memory_order_release);
        // Taken out first: a release may come back into the service.
        std::vector<std::weak_ptr<ConsoleCommandRecord>> commands = std::move(state.commands);
        std::vector<std::weak_ptr<ChatHandlerRecord>> handlers = std::move(state.handlers);
        state.commands.clear();
        state.handlers.clear();
        for (const std::weak_ptr<ConsoleCommandRecord>& weak : commands) {
            // The lock fails when the owner's group has already dropped the record; there is
            // nothing left to release then.
            if (const std::shared_ptr<ConsoleCommandRecord> record = weak.lock()) {
                record->Release();
            }
        }
        for (const std::weak_ptr<ChatHandlerRecord>& weak : handlers) {
            if (const std::shared_ptr<ChatHandlerRecord> record = weak.lock()) {
                record->Release();
            }
        }
    }
    ownership_.Release();
    // The ownership callback also calls RemoveHook, but when Prepare fails before or at the
    // ownership step no such entry is active, so the hook is removed directly too.
    RemoveHook();
    interfaces_ = nullptr;
    resolver_ = nullptr;
    gameThread_.store(0, std::memory_order_release);
}

void CommandService::OnDispatchCommand(void* cvar, sdk::ConCommandRef ref,
                                       const sdk::CommandContext& context,
                                       const sdk::CCommand& command) {
    State& state = *state_;
    // A bare "say" has ArgC 1, which leaves the name empty and sends the command to the engine;
    // "say hi" has 2 and is treated as chat.
    const std::string_view name = command.ArgC() >= 2 ? command.Arg(0) : std::string_view();
    if (!IsReady() || (name != kSay && name != kSayTeam)) {
        PassOn(cvar, ref, context, command);
        return;
    }
    // Counted before the thread test, so a say arriving off the game thread raises both
    // chatCommandsSeen and offThreadRejects.
    state.chatCommandsSeen.fetch_add(1, std::memory_order_relaxed);
    const bool teamOnly = name == kSayTeam;
    if (!OnGameThread()) {
        state.offThreadRejects.fetch_add(1, std::memory_order_relaxed);
        PassOn(cvar, ref, context, command);
        return;
    }
    if (!resolver_) {
        PassOn(cvar, ref, context, command);
        return;
    }
    // The speaker is the engine's command context, never anything in the line.
    std::optional<players::PlayerIdentity> identity;
    try {
        // The resolver is the caller's function, and an exception must not travel up into the
        // engine that called the hook. A throw is treated as no player.
        identity = resolver_(context.playerSlot);
    } catch (...) {
        identity.reset();
    }
    // A say without a valid speaker, such as one from slot -1 for which the resolver finds nobody,
    // still reaches the game; only the handlers miss it.
    if (!identity || !IsSpeaker(*identity)) {
        state.chatFailures.fetch_add(1, std::memory_order_relaxed);
        PassOn(cvar, ref, context, command);
        return;
    }
    bool consumed = false;
    try {
        consumed = DispatchChat(ChatMessage{*identity, teamOnly, command.ArgS()});
    } catch (...) {
        // Out of memory for the pass: the game shows the line.
        consumed = false;
    }
    // Leaving out this call is what consuming means: the engine's say does not run for the line.
    if (!consumed) {
        PassOn(cvar, ref, context, command);
    }
}

void CommandService::DispatchDetour(void* self, sdk::ConCommandRef ref,
                                    const sdk::CommandContext& context,
                                    const sdk::CCommand& command) {
    // `self` is the engine's cvar object, not the service, so the instance has to come from
    // published_.
    if (CommandService* service = published_.load(std::memory_order_acquire)) {
        service->OnDispatchCommand(self, ref, context, command);
    }
}

void CommandService::PassOn(void* cvar, sdk::ConCommandRef ref, const sdk::CommandContext& context,
                            const sdk::CCommand& command) const {
    // Calls the dispatch that the hook replaced, with the same arguments. Calling through the
    // table slot instead would enter the detour again.
    if (const auto original = dispatchHook_.Original<sdk::DispatchConCommandFn>()) {
        original(cvar, ref, context, command);
    }
}

bool CommandService::OnGameThread() const noexcept {
    const os::ThreadId gameThread = gameThread_.load(std::memory_order_acquire);
    return gameThread != 0 && gameThread == os::CurrentThreadId();
}

bool CommandService::IsReady() const noexcept {
    return state_->ready.load(std::memory_order_acquire);
}

// The hook goes out before the pointer is cleared, so a call still entering through the slot finds
// its service. The exchange clears published_ only while it names this service, so tearing down
// one instance does not unpublish another. Teardown can come here more than once, and a repeat
// leaves the pointer as it is.
void CommandService::RemoveHook() noexcept {
    dispatchHook_.Remove();
    CommandService* expected = this;
    published_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

}  // namespace vorelix::commands
