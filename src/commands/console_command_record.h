#pragma once
// ConsoleCommandRecord: one console command the CommandService registered, and the callback
// object the engine calls when the command runs. ChatHandlerRecord: one chat handler. Both are
// held by their owner's HookGroup entry (the keep-alive) and referenced weakly by the service.
//
// Release (the group's release callback, and UnregisterAll) deactivates a record once: a
// command is unregistered from the engine and flagged not dispatchable, its reference
// forgotten. A handler released while it runs (it released its own entry) is destroyed when
// its call returns, never under it. Game thread, except the counters.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "commands/chat_message.h"
#include "commands/command_invocation.h"
#include "sdk/command.h"
#include "sdk/cvar.h"
#include "sdk/game_abi.h"

namespace vorelix::commands {

class ConsoleCommandRecord final : public sdk::ICommandCallback,
                                   public std::enable_shared_from_this<ConsoleCommandRecord> {
  public:
    using Handler = std::function<void(const CommandInvocation&)>;

    ConsoleCommandRecord(void* cvar, std::string name, std::string help, Handler handler)
        : cvar_(cvar),
          name_(std::move(name)),
          help_(std::move(help)),
          handler_(std::move(handler)) {}
    ~ConsoleCommandRecord() = default;
    ConsoleCommandRecord(const ConsoleCommandRecord&) = delete;
    ConsoleCommandRecord& operator=(const ConsoleCommandRecord&) = delete;

    // Registers the command with the engine (ICvar slot 42) and, once it has a reference,
    // clears its not-dispatchable flag and marks the record active. False when the engine
    // refused it.
    bool Register(std::uint64_t flags) noexcept;
    // Deactivates the record; the first call unregisters the command from the engine.
    void Release() noexcept;

    // The engine's call: the handler with the context's slot, when active. A throwing handler
    // is counted in Failures.
    VORELIX_GAME_CALL void CommandCallback(const sdk::CommandContext& context,
                                           const sdk::CCommand& command) override;

    bool IsActive() const noexcept { return active_.load(std::memory_order_acquire) != 0; }
    const std::string& Name() const noexcept { return name_; }
    sdk::ConCommandRef Reference() const noexcept { return reference_; }
    std::uint64_t Invocations() const noexcept {
        return invocations_.load(std::memory_order_relaxed);
    }
    std::uint64_t Failures() const noexcept { return failures_.load(std::memory_order_relaxed); }

  private:
    void* cvar_;
    std::string name_;
    std::string help_;
    Handler handler_;
    sdk::ConCommandRef reference_ = sdk::kConCommandNone;
    std::uint32_t referenceWord_ = 0;  // the engine's word beside the reference
    std::atomic<std::uint8_t> active_{0};
    int calls_ = 0;  // handler calls under way
    std::atomic<std::uint64_t> invocations_{0};
    std::atomic<std::uint64_t> failures_{0};
};

class ChatHandlerRecord {
  public:
    using Handler = std::function<ChatDecision(const ChatMessage&)>;

    explicit ChatHandlerRecord(Handler handler) : handler_(std::move(handler)) {}
    ChatHandlerRecord(const ChatHandlerRecord&) = delete;
    ChatHandlerRecord& operator=(const ChatHandlerRecord&) = delete;

    void Release() noexcept;
    // The handler's decision while active (Pass otherwise); what it throws passes through.
    ChatDecision Call(const ChatMessage& message);
    bool IsActive() const noexcept { return active_.load(std::memory_order_acquire); }

  private:
    Handler handler_;
    std::atomic<bool> active_{true};
    int calls_ = 0;
};

}  // namespace vorelix::commands
