#pragma once
// TrainingBotAiProfileService: the behaviour profile a training module gives the server's bots
// (bound to the EngineService, through which the bot settings are read and written), with the
// owner that set it, the behaviour tree's path and four counters.
//
// Game thread only (checked in debug builds from BindEngine to Reset). The module host binds
// the engine after the reset at every Prepare; the modules that use it fill the owner, tree
// path and counters as their work lands. Nothing throws.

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

    // Records who set the profile and its behaviour tree's path (an allocation failure leaves
    // both empty).
    void SetOwner(std::string_view owner, std::string_view tree_path) noexcept;
    // Counter `which` (below kCounterCount) + 1; others are ignored.
    void Count(std::size_t which) noexcept;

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

}  // namespace vorelix::training
