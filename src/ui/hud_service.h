#pragma once
// HudService: a line of text on one player's screen, in the console (channel 2), the chat area
// (3) or the centre (4), sent as the engine's user message "CUserMessageTextMsg" (id 124) to
// that player alone. The message descriptor is resolved at Prepare; when the engine has not
// registered it yet, every later Print tries again until it succeeds, and the service stays
// ready from then on (until it is prepared anew).
//
// Game thread only: Print and the resolution check the caller against the thread given to
// Prepare; no locks. Operations that take an error text clear it first and, on failure, write
// one sentence; nothing here throws.

#include <cstdint>
#include <string>
#include <string_view>

#include "os/thread.h"

namespace vorelix::engine {
class EngineInterfaces;
}  // namespace vorelix::engine

namespace vorelix::ui {

// How the TextMsg descriptor resolution went, for status and tests.
struct HudResolution {
    bool eventSystemPresent = false;
    bool networkMessagesPresent = false;
    bool descriptorFound = false;
    bool descriptorUsable = false;  // it has metadata
    bool shortNameOnly = false;     // found by "TextMsg", not by the full name
    bool messageIdMatched = false;
    std::uint16_t messageIdSeen = 0;
};

struct HudCounters {
    std::uint64_t resolutionAttempts = 0;
    std::uint64_t textsSent = 0;
    std::uint64_t textsFailed = 0;
};

class HudService {
  public:
    static constexpr std::uint32_t kConsoleChannel = 2;
    static constexpr std::uint32_t kChatChannel = 3;
    static constexpr std::uint32_t kCentreChannel = 4;
    static constexpr std::size_t kMaxTextBytes = 4096;

    // Forgets everything, takes the game event system and network messages interfaces from
    // `interfaces` (both optional there) and the game thread, and resolves the descriptor once.
    // A failure is logged, not fatal: Print retries. Call on the game thread.
    void Prepare(const engine::EngineInterfaces& interfaces, os::ThreadId game_thread_id) noexcept;

    // Unprepared, as constructed: no interfaces, no descriptor, no thread, counters 0.
    void Reset() noexcept { *this = HudService{}; }

    // True at once when ready; otherwise one resolution attempt. A success on the second or a
    // later attempt logs that the deferred resolution succeeded.
    bool EnsureTextMsgReady(std::string& error) noexcept;

    // Sends `text` on `channel` (2..4) to `slot` (0..63) alone: 1..4096 bytes, no NUL byte.
    // Every refusal and failure is counted.
    bool Print(std::uint32_t slot, std::uint32_t channel, std::string_view text,
               std::string& error) noexcept;

    // Print's two steps, for callers that have resolved already.
    bool ValidateOutput(std::uint32_t channel, std::string_view text,
                        std::string& error) const noexcept;
    bool SendTextMsg(std::uint32_t slot, std::uint32_t channel, std::string_view text,
                     std::string& error) noexcept;

    bool IsReady() const noexcept { return ready_; }
    const HudResolution& Resolution() const noexcept { return resolution_; }
    const HudCounters& Counters() const noexcept { return counters_; }

  private:
    bool OnGameThread() const noexcept;
    bool Resolve(std::string& error) noexcept;

    void* eventSystem_ = nullptr;
    void* networkMessages_ = nullptr;
    void* descriptor_ = nullptr;
    os::ThreadId gameThreadId_ = 0;
    HudResolution resolution_;
    HudCounters counters_;
    bool ready_ = false;
};

}  // namespace vorelix::ui
