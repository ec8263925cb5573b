#pragma once
// The six training modules, found by name. The registry does not own them: they are members of
// the plug-in's module host, which outlives every use of the registry. Filled once at plug-in
// load, cleared at unload; its contents do not change in between. Game thread only (checked in
// debug builds from the first use after a Clear to the next Clear; Clear itself only lets go,
// as the host that calls it checks, so a use after the release cannot keep the next Load's
// thread out), no lock; failures are reported by the results alone, nothing is logged.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/game_thread_checker.h"
#include "training/session/training_module.h"

namespace vorelix::training {

class TrainingModuleRegistry {
  public:
    static constexpr std::size_t kCapacity = kTrainingModuleCount;

    // Appends `module` and returns true. False, with nothing changed, for a null module, when
    // six are registered, when the module's name is empty, or when Find already finds a module
    // for that name (checked in that order).
    bool Register(TrainingModule* module);

    // The first registered module whose name equals `name` byte for byte; otherwise, only when
    // `name` is exactly one of KnownTrainingModuleNames, the first whose name equals it with
    // every byte ASCII lower-cased on both sides; otherwise null. So "nades" never finds
    // "Nades", and only a canonical name reaches a module whose own name differs in case.
    TrainingModule* Find(std::string_view name) const noexcept;

    // All six pointers null, count 0.
    void Clear() noexcept;

    std::size_t Count() const noexcept { return static_cast<std::size_t>(count_); }
    // The registered modules in registration order (the order of the map notifications).
    std::span<TrainingModule* const> Modules() const noexcept {
        gameThread_.Check("TrainingModuleRegistry");
        return Registered();
    }

  private:
    std::span<TrainingModule* const> Registered() const noexcept {
        return {modules_.data(), static_cast<std::size_t>(count_)};
    }

    std::array<TrainingModule*, kCapacity> modules_{};
    std::uint64_t count_ = 0;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::training
