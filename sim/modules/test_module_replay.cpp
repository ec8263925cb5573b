/*
 * Gives a test module its replay playback, through a single service, a group of services or
 * neither, plus an optional store of official recordings. The constructor picks the parts from the
 * traits, and Prepare binds them to the host's services before they are used. Game-thread commands
 * go to whichever playback drives the bot, and playback events come back through callbacks that
 * print log lines. A shared token ties queued loads to the current run: replacing or dropping it
 * makes results that arrive later do nothing.
 */
#include "sim/modules/test_module_replay.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <utility>

#include "content/scenario/replay_catalogs.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/module_resource_scope.h"
#include "training/host/training_module_services.h"

namespace vorelix::sim::modules {
namespace {

using training::BotReplayPlaybackStopSummary;

// An empty text prints as "none", so that no key in the log line is left without a value.
std::string ReplayText(std::string_view text) {
    return text.empty() ? std::string("none") : runtime::ConsoleSafeText(text);
}

}  // namespace

TestModuleReplay::TestModuleReplay(std::string_view name, const TestReplayTraits& traits)
    : name_(name), traits_(traits) {
    // At most one of service_ and group_ is ever made, and with neither the module plays nothing.
    // The other methods choose their path by testing these optionals, so they need no look at the
    // traits for it.
    if (traits_.playback == TestReplayTraits::Playback::kService) {
        service_.emplace();
    } else if (traits_.playback == TestReplayTraits::Playback::kGroup) {
        group_.emplace();
    }
    if (traits_.store != TestReplayTraits::Store::kNone) {
        store_.emplace();
    }
    // The callbacks capture this, and Prepare hands out the addresses of the members holding them.
    // The object must stay where it is while a playback may still call them.
    diagnostic_ = [this](std::uint8_t severity, std::string_view code, std::string_view message) {
        Print("replay diag severity=" + std::to_string(severity) + " code=" + ReplayText(code) +
              " message=" + ReplayText(message));
    };
    stopped_ = [this](const BotReplayPlaybackStopSummary& summary) {
        Print("replay stopped reason=" + ReplayText(summary.stopReason) +
              " bot=" + std::to_string(summary.session.bot.slot) +
              " generation=" + std::to_string(summary.session.generation) +
              " frames=" + std::to_string(summary.session.recording.frames.size()) +
              " cursor=" + std::to_string(summary.session.frameCursor));
        const training::BotReplayInputStatistics& input = summary.statistics.input;
        // A playback that applied no input has no figures worth a second line, so only the stop
        // line is printed.
        if (input.inputApplications == 0) {
            return;
        }
        char drift[32];
        std::snprintf(drift, sizeof(drift), "%.2f", static_cast<double>(input.maximumDrift));
        Print("replay input commands=" + std::to_string(input.inputApplications) +
              " applied=" + std::to_string(input.inputMutationsApplied) +
              " frame-zero=" + std::to_string(input.frameZeroApplications) +
              " drift-samples=" + std::to_string(input.driftSamples) + " max-drift=" + drift +
              " drift-corrections=" + std::to_string(input.driftCorrections) +
              " edge-corrections=" + std::to_string(input.attackEdgeCorrections));
    };
    completed_ = [this](const BotReplayPlaybackStopSummary& summary) {
        Print("replay completed generation=" + std::to_string(summary.session.generation));
    };
}

// The name is a view without a guaranteed terminator, hence the explicit length in the format.
void TestModuleReplay::Print(const std::string& text) const noexcept {
    runtime::Log::Printf("[VORELIX] test module %.*s: %s\n", static_cast<int>(name_.size()),
                         name_.data(), text.c_str());
}

void TestModuleReplay::Prepare(const training::TrainingModuleServices& services,
                               runtime::ModuleResourceScope& scope) noexcept {
    const training::BotReplayPlaybackBinding binding{
        .players = services.players,
        .engine = services.engine,
        .scope = &scope,
        .moduleName = traits_.module,
        .defaultBotName = traits_.botName,
        .collisionGroup = traits_.collisionGroup,
        .diagnostic = &diagnostic_,
        .stopped = &stopped_,
        .completed = &completed_,
        .diagnostics = services.diagnostics,
    };
    if (service_) {
        service_->Prepare(binding);
    }
    if (group_) {
        group_->Prepare(binding);
    }
    if (store_) {
        // A worker that could not start shows up as the store's refusal of the first load.
        store_->Start(services.contentStore, traits_.store == TestReplayTraits::Store::kWorker
                                                 ? services.dispatcher
                                                 : nullptr);
    }
    try {
        // The int's value is never read; only its lifetime matters, as queued loads hold weak
        // references to it. The catch is needed because the method is noexcept and an escaping
        // exception would end the process.
        loads_ = std::make_shared<int>(0);
    } catch (...) {
        // Out of memory: queued loads are dropped when they arrive.
        loads_.reset();
    }
}

void TestModuleReplay::Stop(std::string_view reason) noexcept {
    failed_.clear();
    // Dropping the old token expires the loads queued so far, so none of them can start a playback
    // after the stop. The new token lets loads queued from here on run. The store is not touched,
    // so the module can go on loading without another Prepare.
    loads_.reset();
    try {
        loads_ = std::make_shared<int>(0);
    } catch (...) {
        // Out of memory: queued loads are dropped when they arrive.
    }
    if (service_) {
        service_->StopPlayback(reason);
    }
    if (group_) {
        group_->StopAll(reason);
    }
}

void TestModuleReplay::Reset() noexcept {
    failed_.clear();
    // Unlike Stop, this makes no new token, so pending results are dropped and loads queued later
    // would be too, until Prepare runs again.
    loads_.reset();
    if (service_) {
        service_->Reset();
    }
    if (group_) {
        group_->Reset();
    }
    if (store_) {
        store_->Reset();
    }
}

std::uint64_t TestModuleReplay::CountActive() const noexcept {
    if (service_) {
        // A single service counts as 0 or 1; a group reports its own number.
        return service_->IsActive() ? 1 : 0;
    }
    return group_ ? group_->CountActive() : 0;
}

training::BotReplayPlaybackService* TestModuleReplay::Driving(
    std::uint64_t movement_services) noexcept {
    // The key is only compared by address, never dereferenced here. For a single service a zero
    // value matches nothing, even if the service has no movement services recorded either.
    const void* key = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(movement_services));
    if (service_) {
        return key != nullptr && service_->IsActive() && service_->MovementServices() == key
                   ? &*service_
                   : nullptr;
    }
    return group_ ? group_->FindActive(key) : nullptr;
}

bool TestModuleReplay::ApplyBotUserCmd(std::uint64_t movement_services,
                                       movement::UserCmdSnapshot& snapshot) noexcept {
    training::BotReplayPlaybackService* service = Driving(movement_services);
    if (service == nullptr) {
        return false;
    }
    // Read before the command is applied, so that a failure is filed under the playback the
    // command was meant for, even if applying it changes the session.
    const std::uint64_t generation = service->Session() ? service->Session()->generation : 0;
    const training::BotReplayUserCmdResult result = service->ApplyBotUserCmd(
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(movement_services)), snapshot);
    if (!result.failed) {
        return result.applied;
    }
    // Service and generation together name one playback. A failing input can recur with every
    // command, so the pair is remembered and its error printed once; a later playback with
    // generation 8 after 7 is a new pair and prints again.
    const std::pair<const training::BotReplayPlaybackService*, std::uint64_t> playback{service,
                                                                                       generation};
    if (std::find(failed_.begin(), failed_.end(), playback) != failed_.end()) {
        return result.applied;
    }
    try {
        failed_.push_back(playback);
        Print("replay input failed: " + ReplayText(result.error));
    } catch (...) {
        // Out of memory: the line is dropped.
    }
    return result.applied;
}

bool TestModuleReplay::StartPlayback(training::BotReplayPlaybackStartRequest& request,
                                     std::string& error) {
    bool started = false;
    if (service_) {
        started = service_->StartPlayback(request, error);
    } else if (group_) {
        started = group_->StartPlayback(request, error);
    } else {
        error = "The module replays no bots.";
    }
    // The pairs hold raw service addresses, and a reused address could match an old entry and
    // silence a real failure, so the list starts afresh with each successful start. A refused
    // start keeps it.
    if (started) {
        // A group may have made the new playback's service where a pruned one was.
        failed_.clear();
    }
    return started;
}

bool TestModuleReplay::PrepareBot(const players::PlayerRef& bot,
                                  const training::BotReplayRecording& recording,
                                  std::string& error) {
    if (service_) {
        return service_->PrepareBot(bot, recording, error);
    }
    if (group_) {
        // As the SprayControl module places a bot: a service of the group's, for this call only.
        const std::unique_ptr<training::BotReplayPlaybackService> service =
            group_->CreateService(error);
        return service != nullptr && service->PrepareBot(bot, recording, error);
    }
    error = "The module replays no bots.";
    return false;
}

bool TestModuleReplay::WithOfficialReplay(std::string_view map, std::string_view replay,
                                          TestReplayUse use, TestReplayLater later,
                                          std::string& result, std::string& error) {
    if (!store_) {
        error = "The module has no official replay store.";
        return false;
    }
    // The store kind also selects the catalogue: the worker kind reads the Sniper entries, the
    // game-thread kind the Spray ones.
    const std::span<const content::OfficialReplayEntry> catalog =
        traits_.store == TestReplayTraits::Store::kWorker ? content::SniperReplayCatalog()
                                                          : content::SprayReplayCatalog();
    std::shared_ptr<const training::BotReplayRecording> recording;
    // On this path, and on a cache hit below, the use runs before the call returns and its outcome
    // is the return value; `later` is not called.
    if (traits_.store == TestReplayTraits::Store::kGameThread) {
        if (!store_->LoadRecording(recording, catalog, traits_.storeLabel, map, replay, error)) {
            return false;
        }
        return use(*recording, result, error);
    }
    // The Sniper module's way: the cache first, else a load on the worker whose result comes
    // back on the game thread.
    if (store_->TryGetCachedRecording(catalog, traits_.storeLabel, map, replay, recording, error)) {
        return use(*recording, result, error);
    }
    // Weak, so that a queued load does not itself keep the token alive and defeat the check for a
    // stop.
    const std::weak_ptr<int> token = loads_;
    const bool queued = store_->QueueAsyncLoad(
        catalog, traits_.storeLabel, map, replay,
        [token, use = std::move(use),
         later = std::move(later)](training::BotReplayLoadResult load) {
            // Checked before anything captured is used, since the use and the follow-up may refer
            // to a run that has ended. Neither is called then, so a caller must not count on
            // `later` always arriving.
            if (token.expired()) {
                return;
            }
            try {
                std::string used;
                std::string failure;
                bool ok = false;
                // A load marked ok but without a recording is treated as a failure too, which
                // keeps the dereference valid. Either way `later` gets the outcome, with the text
                // in `used` on success and in `failure` otherwise.
                if (load.ok && load.recording != nullptr) {
                    ok = use(*load.recording, used, failure);
                } else {
                    failure = std::move(load.error);
                }
                later(ok, used, failure);
            } catch (...) {
                // Out of memory: the load's use is dropped.
            }
        },
        error);
    if (!queued) {
        return false;
    }
    // True here means only that the load was accepted; whether the recording could be used is told
    // later through the callback.
    result = "queued";
    return true;
}

}  // namespace vorelix::sim::modules
