/*
 * Runs several bot playbacks side by side by giving each start a service of its own, bound from
 * one stored binding. StartPlayback prunes idle services, makes and lists a new one and starts it
 * there; StopAll stops and frees them, and Reset does that before it forgets the binding. Prepare
 * has to come first, since CreateService refuses without players and a scope. Callbacks may
 * re-enter the group in the middle of a start or stop, which is why the list is swapped out or
 * searched again and a busy service is kept.
 */
#include "training/services/bot_replay_playback_group.h"

#include <algorithm>
#include <new>
#include <utility>

#include "runtime/assign_error.h"

namespace vorelix::training {

BotReplayPlaybackGroup::~BotReplayPlaybackGroup() {
    Reset();
}

void BotReplayPlaybackGroup::Prepare(const BotReplayPlaybackBinding& binding) noexcept {
    // The old playbacks are stopped under the old binding, so their stopped callbacks are the ones
    // bound before.
    Reset();
    players_ = binding.players;
    engine_ = binding.engine;
    scope_ = binding.scope;
    diagnostics_ = binding.diagnostics;
    CopyBindingParts(binding, moduleName_, defaultBotName_, diagnostic_, stopped_, completed_);
}

void BotReplayPlaybackGroup::Reset() noexcept {
    // The group is still bound while the playbacks stop, so a stopped callback can start another
    // one through it at this point.
    StopAll("reset");
    players_ = nullptr;
    engine_ = nullptr;
    scope_ = nullptr;
    moduleName_.clear();
    defaultBotName_.clear();
    diagnostic_ = nullptr;
    stopped_ = nullptr;
    completed_ = nullptr;
    diagnostics_ = nullptr;
}

void BotReplayPlaybackGroup::PruneIdle() noexcept {
    // Compacts in place and keeps creation order: from idle, active A, null, busy B, A moves to 0
    // and B to 1, and the list shrinks to 2.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < services_.size(); ++i) {
        std::unique_ptr<BotReplayPlaybackService>& service = services_[i];
        if (service == nullptr) {
            continue;
        }
        if (!service->IsActive() && !service->IsBusy()) {
            service->Reset();
            service.reset();
            continue;
        }
        if (kept != i) {
            services_[kept] = std::move(service);
        }
        ++kept;
    }
    services_.resize(kept);
}

std::unique_ptr<BotReplayPlaybackService> BotReplayPlaybackGroup::CreateService(
    std::string& error) noexcept {
    error.clear();
    if (players_ == nullptr || scope_ == nullptr) {
        runtime::AssignErrorView(error, "Bot replay playback group is not ready.");
        return nullptr;
    }
    std::unique_ptr<BotReplayPlaybackService> service;
    try {
        service = std::make_unique<BotReplayPlaybackService>();
    } catch (...) {
        runtime::AssignErrorView(error, "Bot replay playback service allocation failed.");
        return nullptr;
    }
    BotReplayPlaybackBinding binding;
    binding.players = players_;
    binding.engine = engine_;
    binding.scope = scope_;
    binding.moduleName = moduleName_;
    binding.defaultBotName = defaultBotName_;
    // Zero makes the service skip its collision step, whatever group the binding given to Prepare
    // named.
    binding.collisionGroup = 0;
    // These point at the group's own callbacks; the service copies them in its Prepare, so it does
    // not depend on them later.
    binding.diagnostic = &diagnostic_;
    binding.stopped = &stopped_;
    binding.completed = &completed_;
    binding.diagnostics = diagnostics_;
    service->Prepare(binding);
    return service;
}

bool BotReplayPlaybackGroup::StartPlayback(BotReplayPlaybackStartRequest& request,
                                           std::string& error) noexcept {
    PruneIdle();
    std::unique_ptr<BotReplayPlaybackService> created = CreateService(error);
    if (created == nullptr) {
        return false;
    }
    // Taken before the move below empties `created`; the service itself stays put when the vector
    // reallocates.
    BotReplayPlaybackService* service = created.get();
    try {
        services_.push_back(std::move(created));
    } catch (...) {
        runtime::AssignErrorView(error, "Bot replay playback group allocation failed.");
        return false;
    }
    // Callbacks of the start may add services or move the list, so the new one is found again
    // by its address.
    if (service->StartPlayback(request, error)) {
        return true;
    }
    const auto entry = std::find_if(services_.begin(), services_.end(),
                                    [service](const std::unique_ptr<BotReplayPlaybackService>& p) {
                                        return p.get() == service;
                                    });
    // The end test comes first: a service no longer in the list must not be touched through the
    // raw pointer.
    if (entry != services_.end() && !service->IsBusy()) {
        service->Reset();
        services_.erase(entry);
    }
    return false;
}

void BotReplayPlaybackGroup::StopAll(std::string_view reason) noexcept {
    // Moved to a local list so that a stopped callback that starts or prunes playbacks cannot
    // invalidate this loop.
    std::vector<std::unique_ptr<BotReplayPlaybackService>> stopping;
    stopping.swap(services_);
    for (const std::unique_ptr<BotReplayPlaybackService>& service : stopping) {
        if (service != nullptr) {
            static_cast<void>(service->StopPlayback(reason));
        }
    }
    // What a callback started meanwhile is in services_ now and stays; a service whose own call
    // is still on the stack (StopAll came from its callback) goes back in front of it, idle, for
    // a later start to prune.
    std::size_t front = 0;
    // `front` keeps the order: with B1 and B2 busy and N started by a callback, the result is B1,
    // B2, N.
    for (std::unique_ptr<BotReplayPlaybackService>& service : stopping) {
        if (service == nullptr) {
            continue;
        }
        if (!service->IsBusy()) {
            service->Reset();
            service.reset();
            continue;
        }
        try {
            services_.insert(services_.begin() + static_cast<std::ptrdiff_t>(front),
                             std::move(service));
            ++front;
        } catch (...) {
            // Never freed under its own caller: lost rather than deleted.
            static_cast<void>(service.release());
        }
    }
}

std::uint64_t BotReplayPlaybackGroup::CountActive() const noexcept {
    return static_cast<std::uint64_t>(
        std::count_if(services_.begin(), services_.end(),
                      [](const std::unique_ptr<BotReplayPlaybackService>& service) {
                          return service != nullptr && service->IsActive();
                      }));
}

BotReplayPlaybackService* BotReplayPlaybackGroup::FindActive(
    const void* movement_services) noexcept {
    if (movement_services == nullptr) {
        return nullptr;
    }
    for (const std::unique_ptr<BotReplayPlaybackService>& service : services_) {
        if (service != nullptr && service->IsActive() &&
            service->MovementServices() == movement_services) {
            return service.get();
        }
    }
    return nullptr;
}

}  // namespace vorelix::training
