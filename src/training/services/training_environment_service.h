#pragma once
// TrainingEnvironmentService: the server settings a training module changes for its session
// (bound to the EngineService, through which they are read and written), with the owner that
// changed them, a label for the logs and five counters.
//
// Game thread only (checked in debug builds from BindEngine to Reset). The module host binds
// the engine after the reset at every Prepare; the modules that use it fill the owner, label
// and counters as their work lands. Nothing throws.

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

class TrainingEnvironmentService {
  public:
    static constexpr std::size_t kCounterCount = 5;

    TrainingEnvironmentService() = default;
    TrainingEnvironmentService(const TrainingEnvironmentService&) = delete;
    TrainingEnvironmentService& operator=(const TrainingEnvironmentService&) = delete;

    // Binds the engine service (not owned; it outlives the binding).
    void BindEngine(engine::EngineService& engine) noexcept {
        gameThread_.Bind();
        engine_ = &engine;
    }
    // The engine binding, owner and label emptied, the five counters zero.
    void Reset() noexcept;

    // Records who changed the environment and how the logs name it (an allocation failure
    // leaves both empty).
    void SetOwner(std::string_view owner, std::string_view label) noexcept;
    // Counter `which` (below kCounterCount) + 1; others are ignored.
    void Count(std::size_t which) noexcept;

    engine::EngineService* Engine() const noexcept { return engine_; }
    const std::string& Owner() const noexcept { return owner_; }
    const std::string& Label() const noexcept { return label_; }
    const std::array<std::uint64_t, kCounterCount>& Counters() const noexcept { return counters_; }

  private:
    engine::EngineService* engine_ = nullptr;  // first: the binding the host sets
    std::string owner_;
    std::string label_;
    std::array<std::uint64_t, kCounterCount> counters_{};
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::training
