#pragma once
// TrainingBotAiProfileService: the bot behaviour tree (`mp_bot_ai_bt`) a training module loads
// for the server's bots, through the bound EngineService. It remembers the owner whose tree is
// loaded and the tree's path; only that owner clears it again. Four counters: apply requests,
// failed applies, clear requests and clears refused for another owner.
//
// A tree path is 1 to 1008 characters (so `mp_bot_ai_bt "<path>"` fits one engine command) and
// holds no '"', ';' or control character; anything else is refused with "Training Bot AI tree
// path is empty or unsafe." before any command runs.
//
// Game thread only (checked in debug builds from BindEngine to Reset; Apply also refuses any
// thread but the engine's recorded game thread). Failures print one "[VORELIX] training Bot AI
// failed ..." line through the log. Nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/game_thread_checker.h"

namespace vorelix::engine {
class EngineService;
}  // namespace vorelix::engine

namespace vorelix::training {

class TrainingBotAiProfileService {
  public:
    static constexpr std::size_t kCounterCount = 4;
    // Counter indexes, in the order Counters() holds them.
    static constexpr std::size_t kApplyRequests = 0;
    static constexpr std::size_t kFailedApplies = 1;
    static constexpr std::size_t kClearRequests = 2;
    static constexpr std::size_t kClearsRefused = 3;
    static constexpr std::size_t kMaxTreePathLength = 1008;

    TrainingBotAiProfileService() = default;
    TrainingBotAiProfileService(const TrainingBotAiProfileService&) = delete;
    TrainingBotAiProfileService& operator=(const TrainingBotAiProfileService&) = delete;

    // Binds the engine service (not owned; it outlives the binding).
    void BindEngine(engine::EngineService& engine) noexcept {
        gameThread_.Bind();
        engine_ = &engine;
    }
    // The engine binding, owner and tree path emptied, the four counters zero.
    void Reset() noexcept;

    // Loads `tree_path` for `owner` (replacing another owner's tree). On failure the current
    // owner and tree stay as they were.
    bool Apply(std::string_view owner, std::string_view tree_path, std::string_view reason,
               std::string& error) noexcept;
    // Only the current owner (byte for byte) clears: the tree set to an empty path, then its
    // cache cleared. Owner and tree are forgotten whether or not the commands ran; another
    // owner (or an empty one) changes nothing and gets false.
    bool Clear(std::string_view owner, std::string_view reason) noexcept;

    engine::EngineService* Engine() const noexcept { return engine_; }
    const std::string& Owner() const noexcept { return owner_; }
    const std::string& TreePath() const noexcept { return treePath_; }
    const std::array<std::uint64_t, kCounterCount>& Counters() const noexcept { return counters_; }

  private:
    engine::EngineService* engine_ = nullptr;  // first: the binding the host sets
    std::string owner_;
    std::string treePath_;
    std::array<std::uint64_t, kCounterCount> counters_{};
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

// Clears the tree cache, loads `tree_path` with `mp_bot_ai_bt "<path>"` and clears the cache
// again, stopping at the first command that fails (its error). Clears `error` first.
bool ApplyBotAiTree(const engine::EngineService& engine, std::string_view tree_path,
                    std::string& error) noexcept;

}  // namespace vorelix::training
