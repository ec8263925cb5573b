#pragma once
// HookRegistry: hands out the hook entries through which every subscription with a game
// service (commands, chat, game events, entity outputs, HUD clicks, native hooks) is held.
//
// An entry owns the callback that undoes its subscription. Releasing the entry runs that
// callback exactly once and then drops the keep-alive, so whatever the subscription refers to
// lives until the subscription is gone. Ids come from one counter per registry: 1, 2, 3 ...,
// 0 skipped when it wraps; a refused registration (empty owner name or callback) consumes no
// id and returns an empty handle.
//
// Release callbacks run synchronously, possibly while the service that owns the subscription
// is calling its subscribers (a handler that unsubscribes itself). Services must therefore
// make removal during their own dispatch safe: null the entry and prune after the outermost
// pass. Release callbacks must not throw (they run in destructors; an exception is swallowed);
// they log their own problems. A release callback may register new hooks and release others,
// including through ReleaseAll.
//
// Game thread only (checked in debug builds); no locks (the shared counts are atomic only
// because they are shared pointers). The registry must outlive every HookGroup built on it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/game_thread_checker.h"

namespace vorelix::hooks {

using HookReleaseCallback = std::function<void()>;
using HookKeepAlive = std::shared_ptr<void>;

struct HookEntry {
    std::uint64_t id = 0;
    std::string ownerName;
    HookReleaseCallback releaseCallback;
    HookKeepAlive keepAlive;
    bool active = true;
};

// The owner's reference to one entry. Move-only; destroying it or assigning over it releases
// the entry it held.
class HookHandle {
  public:
    HookHandle() noexcept = default;
    explicit HookHandle(std::shared_ptr<HookEntry> entry) noexcept : entry_(std::move(entry)) {}
    ~HookHandle() { Reset(); }

    HookHandle(HookHandle&& other) noexcept = default;
    HookHandle& operator=(HookHandle&& other) noexcept;
    HookHandle(const HookHandle&) = delete;
    HookHandle& operator=(const HookHandle&) = delete;

    // Runs the release callback if the entry is still active; otherwise nothing.
    void Release() noexcept;
    // Release, then drop the reference.
    void Reset() noexcept;

    bool Empty() const noexcept { return entry_ == nullptr; }
    std::uint64_t Id() const noexcept { return entry_ != nullptr ? entry_->id : 0; }
    bool IsActive() const noexcept { return entry_ != nullptr && entry_->active; }

    // Releases `entry` as a handle would.
    static void ReleaseEntry(HookEntry& entry) noexcept;

  private:
    std::shared_ptr<HookEntry> entry_;
};

class HookRegistry {
  public:
    // `first_id` is 1 in the plug-in; tests start near the wrap. 0 counts as 1.
    explicit HookRegistry(std::uint64_t first_id = 1) noexcept
        : nextId_(first_id == 0 ? 1 : first_id) {}
    HookRegistry(const HookRegistry&) = delete;
    HookRegistry& operator=(const HookRegistry&) = delete;

    HookHandle Register(std::string_view owner_name, HookReleaseCallback release_callback,
                        HookKeepAlive keep_alive = {});
    // Forgets entries that are gone or released.
    void PruneExpired() noexcept;
    // Releases every remembered entry that still exists, in registration order, then forgets
    // them (the framework reset). Entries registered by release callbacks meanwhile are kept.
    void ReleaseAll() noexcept;

    std::size_t RememberedCount() const noexcept { return entries_.size(); }

  private:
    std::uint64_t nextId_;
    std::vector<std::weak_ptr<HookEntry>> entries_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::hooks
