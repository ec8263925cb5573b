#pragma once
// TrainingModuleShell: the base slots of a training module whose own work has not filled it
// yet. Each of the six modules' classes stands on it until then, so the product never holds a
// fake module: the coordinator finds the module by its name, Start and Reconfigure refuse with
// kTrainingModuleNotBuiltText (so a start fails as any refused start does), Stop is accepted at
// any time and changes nothing, map notifications are heard and ignored. Slots 7 to 19 keep
// TrainingModule's base behaviour. Game thread only, but for the user-command slots 13 to 16,
// which stay TrainingModule's (they hold nothing, so any thread may call them); debug builds
// check the slots it implements and, through CheckGameThread, the module's own operations
// (the module binds the check at its Prepare and lets it go at its release). Nothing throws.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/game_thread_checker.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_module.h"

namespace vorelix::ui {
class HudService;
}  // namespace vorelix::ui

namespace vorelix::training {

inline constexpr std::string_view kTrainingModuleNotBuiltText =
    "This training module is not built yet.";

// The callbacks through which a module starts or stops training on its own; the module host
// hands them over at Load.
using TrainingStartCallback =
    std::function<bool(const StartTrainingPayload& payload, std::string& error)>;
using TrainingStopCallback = std::function<bool(std::string& error)>;

// A module's start and stop callbacks, stored by the rule of the module that keeps them.
struct TrainingControlCallbacks {
    TrainingStartCallback start;
    TrainingStopCallback stop;

    // Each as handed over, empty or not (PreAim, Sniper).
    void StoreEach(TrainingStartCallback startCallback,
                   TrainingStopCallback stopCallback) noexcept {
        start = std::move(startCallback);
        stop = std::move(stopCallback);
    }
    // Both when both are non-empty, otherwise neither (Nades, SprayControl).
    void StoreBothOrNone(TrainingStartCallback startCallback,
                         TrainingStopCallback stopCallback) noexcept {
        if (startCallback && stopCallback) {
            StoreEach(std::move(startCallback), std::move(stopCallback));
        } else {
            Clear();
        }
    }
    void Clear() noexcept {
        start = nullptr;
        stop = nullptr;
    }
};

// A stop the training player asked for from chat, and its reply: `stop` (a copy, since the
// module it stops may release its own callbacks inside it) runs, then `slot` is told in chat
// `requested` when it stopped or refused without a text, else the refusal's text, each through
// the chat colour tags. Nothing of the calling module is touched after the callback; out of
// memory the player misses the reply. Game thread.
void RunStopRequestWithChatReply(TrainingStopCallback stop, ui::HudService* hud, std::int32_t slot,
                                 std::string_view requested) noexcept;

class TrainingModuleShell : public TrainingModule {
  public:
    std::string_view Name() const noexcept override { return name_; }
    void OnMapBegin(std::string_view map, std::uint64_t mapGeneration) override;
    void OnMapEnd() override { CheckGameThread(); }
    // Refused: kTrainingModuleNotBuiltText in `error`.
    bool Start(const StartTrainingPayload& payload, bool switchedModule, std::uint64_t sessionId,
               std::string& error) override;
    // Refused: kTrainingModuleNotBuiltText in `error`.
    bool Reconfigure(const StartTrainingPayload& payload, std::uint64_t sessionId,
                     std::string& error) override;
    // No session ever runs, so there is nothing to end.
    void Stop(TrainingStopReason reason) override;

  protected:
    // The refusal of every operation that needs the module's own work: false with
    // kTrainingModuleNotBuiltText in `error`.
    static bool RefuseNotBuilt(std::string& error) noexcept;

    // `name` is one of KnownTrainingModuleNames (a literal: it outlives the module).
    explicit TrainingModuleShell(std::string_view name) noexcept : name_(name) {}

    // The thread check the module's Prepare binds to its thread, every game-thread operation
    // makes (a report names the module) and the release lets go of, so the next Prepare may come
    // from the thread of another Load.
    void BindGameThread() noexcept { gameThread_.Bind(); }
    void CheckGameThread() const noexcept { gameThread_.Check(name_.data()); }
    void UnbindGameThread() noexcept { gameThread_.Unbind(); }

  private:
    std::string_view name_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::training
