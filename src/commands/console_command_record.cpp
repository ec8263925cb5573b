/*
 * Runs command and chat handlers so that a handler can release its own record while it is still on
 * the stack. A running call is counted in calls_; Release clears active_ and destroys the handler
 * at once if the count is zero, otherwise the last call to return does it. active_ is atomic but
 * calls_ is a plain int, so calls and releases belong on one thread. A command record takes calls
 * only after Register succeeds, whereas a chat record starts active.
 */
#include "commands/console_command_record.h"

namespace vorelix::commands {
namespace {

// Counts a call under way; when the last one returns from a released record, its handler goes.
template <class Handler>
class CallScope {
  public:
    CallScope(int& calls, Handler& handler, const std::atomic<bool>& active) noexcept
        : calls_(calls), handler_(handler), active_(active) {
        ++calls_;
    }
    ~CallScope() {
        // A handler that re-enters itself takes calls_ from 1 to 2: the inner return leaves 1 and
        // keeps the handler, the outer one reaches 0 and may clear it. Being a destructor, this
        // also runs when the handler throws.
        if (--calls_ == 0 && !active_.load(std::memory_order_acquire)) {
            handler_ = nullptr;
        }
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    int& calls_;
    Handler& handler_;
    const std::atomic<bool>& active_;
};

sdk::ConCommandData* CommandData(void* cvar, sdk::ConCommandRef reference) noexcept {
    return sdk::CallVirtual<sdk::ConCommandData*, sdk::ConCommandRef>(
        cvar, sdk::cvar_slot::kGetConCommandData, reference);
}

}  // namespace

bool ConsoleCommandRecord::Register(std::uint64_t flags) noexcept {
    const sdk::ConCommandRef reference =
        sdk::CallVirtual<sdk::ConCommandRef, const char*, const char*, std::uint64_t,
                         sdk::ICommandCallback*>(cvar_, sdk::cvar_slot::kRegisterConCommand,
                                                 name_.c_str(), help_.c_str(), flags, this);
    if (reference == sdk::kConCommandNone) {
        return false;
    }
    reference_ = reference;
    if (sdk::ConCommandData* data = CommandData(cvar_, reference_)) {
        data->flags &= ~sdk::kConCommandFlagNotDispatchable;
    }
    // Set last, so whoever sees the record active through IsActive also finds reference_ filled
    // in.
    active_.store(1, std::memory_order_release);
    return true;
}

void ConsoleCommandRecord::Release() noexcept {
    // Only the caller that clears the flag unregisters: the engine hears of it once.
    if (active_.exchange(0, std::memory_order_acq_rel) == 0) {
        return;
    }
    if (cvar_ != nullptr && reference_ != sdk::kConCommandNone) {
        sdk::CallVirtual<void, sdk::ConCommandRef>(cvar_, sdk::cvar_slot::kUnregisterConCommand,
                                                   reference_);
        if (sdk::ConCommandData* data = CommandData(cvar_, reference_)) {
            data->flags |= sdk::kConCommandFlagNotDispatchable;
        }
    }
    // Forgotten only now, because both engine calls above still need the reference to find the
    // command.
    reference_ = sdk::kConCommandNone;
    referenceWord_ = 0;
    if (calls_ == 0) {
        handler_ = nullptr;
    }
}

void ConsoleCommandRecord::CommandCallback(const sdk::CommandContext& context,
                                           const sdk::CCommand& command) {
    if (!IsActive() || !handler_) {
        return;
    }
    // The handler may release the record's entry, the record's last owner.
    const std::shared_ptr<ConsoleCommandRecord> self = weak_from_this().lock();
    invocations_.fetch_add(1, std::memory_order_relaxed);
    ++calls_;
    try {
        handler_(CommandInvocation{context.playerSlot, &command});
    } catch (...) {
        // The exception stops here, so calls_ is lowered below after a throw as well.
        failures_.fetch_add(1, std::memory_order_relaxed);
    }
    if (--calls_ == 0 && !IsActive()) {
        handler_ = nullptr;
    }
}

void ChatHandlerRecord::Release() noexcept {
    active_.store(false, std::memory_order_release);
    if (calls_ == 0) {
        handler_ = nullptr;
    }
}

ChatDecision ChatHandlerRecord::Call(const ChatMessage& message) {
    if (!IsActive() || !handler_) {
        return ChatDecision::Pass;
    }
    const CallScope<Handler> scope(calls_, handler_, active_);
    return handler_(message);
}

}  // namespace vorelix::commands
