#pragma once
// TestModuleReplay: the bot replay playback a test module holds as its real module holds it.
// Nades and SniperTraining own one BotReplayPlaybackService, SprayControl a
// BotReplayPlaybackGroup, each prepared with its real module's name, bot name and collision group
// ("nades" "VORELIX-REPLAY" 5, "sniper" "VORELIX-SNIPER" 0, "spray" "VORELIX-SPRAY" 0), the
// module's resource scope (the playbacks' tick tasks run on its tick group) and three callbacks
// that print, as the module's other lines:
//   [VORELIX] test module <name>: replay diag severity=<S> code=<C> message=<M|none>
//   [VORELIX] test module <name>: replay stopped reason=<R> bot=<slot> generation=<G>
//       frames=<F> cursor=<C>
//   [VORELIX] test module <name>: replay input commands=<N> applied=<N> frame-zero=<N>
//       drift-samples=<N> max-drift=<D> drift-corrections=<N> edge-corrections=<N>
//       (after the stopped line, for a playback whose commands carried its input)
//   [VORELIX] test module <name>: replay completed generation=<G>
// (texts console-safe). The official replays come through the module's BotReplayFileStore:
// SniperTraining's runs its worker (a cache hit is used at once, a miss is queued and its result
// arrives through the main-thread dispatcher), SprayControl's loads on the game thread; Nades
// has none. Prepare binds and starts the store; the module's clean-up stops every playback with
// its reason and forgets the loads still on their way; Reset resets playback and store.
//
// Each command the game runs for a replaying bot (the module's WantsBotUserCmdOverride and
// OverrideBotUserCmd, keyed by the bot's MovementServices) goes to ApplyBotUserCmd of the
// playback that drives it, whose applied flag the module returns; the first failure of a
// playback prints, once:
//   [VORELIX] test module <name>: replay input failed: <error>
//
// Game thread only (the store's worker aside). Nothing throws but the constructor.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/bot_replay_file_store.h"
#include "training/services/bot_replay_playback_group.h"
#include "training/services/bot_replay_playback_service.h"

namespace vorelix::runtime {
class ModuleResourceScope;
}  // namespace vorelix::runtime
namespace vorelix::training {
struct TrainingModuleServices;
}  // namespace vorelix::training

namespace vorelix::sim::modules {

// How a module replays, as its real module does.
struct TestReplayTraits {
    enum class Playback : std::uint8_t { kNone, kService, kGroup };
    enum class Store : std::uint8_t { kNone, kWorker, kGameThread };
    Playback playback = Playback::kNone;
    Store store = Store::kNone;
    std::string_view module;   // the stage records' module
    std::string_view botName;  // the bot's name at a start
    std::uint8_t collisionGroup = 0;
    std::string_view storeLabel;  // the store's label ("Sniper", "SprayControl")
};

// Uses a recording at hand: true with what it did in `result`, or false with a sentence.
using TestReplayUse = std::function<bool(const training::BotReplayRecording& recording,
                                         std::string& result, std::string& error)>;
// Told what a use that waited for a load gave (`ok`, then `result` or `error`).
using TestReplayLater =
    std::function<void(bool ok, const std::string& result, const std::string& error)>;

class TestModuleReplay {
  public:
    // `name` is the module's (a literal), printed on each line.
    TestModuleReplay(std::string_view name, const TestReplayTraits& traits);
    TestModuleReplay(const TestModuleReplay&) = delete;
    TestModuleReplay& operator=(const TestModuleReplay&) = delete;

    // Binds the playback to the services and the scope, and starts the store on the content pack
    // (with the dispatcher when it runs a worker).
    void Prepare(const training::TrainingModuleServices& services,
                 runtime::ModuleResourceScope& scope) noexcept;
    // Every playback stopped with `reason`; loads on their way forgotten.
    void Stop(std::string_view reason) noexcept;
    // Playback and store reset, loads forgotten.
    void Reset() noexcept;

    // Null for a module that replays through a group, and the other way round.
    training::BotReplayPlaybackService* Service() noexcept {
        return service_ ? &*service_ : nullptr;
    }
    training::BotReplayPlaybackGroup* Group() noexcept { return group_ ? &*group_ : nullptr; }
    // Playbacks running now.
    std::uint64_t CountActive() const noexcept;
    // The playback that drives the bot of these MovementServices; null when none does.
    training::BotReplayPlaybackService* Driving(std::uint64_t movement_services) noexcept;
    // The command handed to that playback: its applied flag (false when none drives the bot);
    // a failure prints its line, once per playback.
    bool ApplyBotUserCmd(std::uint64_t movement_services,
                         movement::UserCmdSnapshot& snapshot) noexcept;
    // Starts on the service or through the group.
    bool StartPlayback(training::BotReplayPlaybackStartRequest& request, std::string& error);
    // PrepareBot on the service, or on a service the group makes for it and deletes after.
    bool PrepareBot(const players::PlayerRef& bot, const training::BotReplayRecording& recording,
                    std::string& error);

    // The official replay `replay` of `map` handed to `use`: at once when the store has it at
    // hand (true or false with what `use` gave), else queued: true with "queued" in `result`,
    // and `later` is told what `use` gave once the load arrives (or the load's sentence). False
    // with a sentence when the module has no store or the store refused.
    bool WithOfficialReplay(std::string_view map, std::string_view replay, TestReplayUse use,
                            TestReplayLater later, std::string& result, std::string& error);

  private:
    // The binding's callbacks print the module's lines.
    void Print(const std::string& text) const noexcept;

    std::string_view name_;
    TestReplayTraits traits_;
    std::optional<training::BotReplayPlaybackService> service_;
    std::optional<training::BotReplayPlaybackGroup> group_;
    std::optional<training::BotReplayFileStore> store_;
    // Loads queued while this token lives use their recording; Stop and Reset replace it.
    std::shared_ptr<int> loads_;
    training::BotReplayDiagnosticCallback diagnostic_;
    training::BotReplayStopCallback stopped_;
    training::BotReplayStopCallback completed_;
    // The playbacks (service, generation) whose input failure was printed; Stop and Reset
    // forget them.
    std::vector<std::pair<const training::BotReplayPlaybackService*, std::uint64_t>> failed_;
};

}  // namespace vorelix::sim::modules
