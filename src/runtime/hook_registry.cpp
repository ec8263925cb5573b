#include "runtime/hook_registry.h"

#include <limits>
#include <utility>

namespace vorelix::hooks {

HookHandle& HookHandle::operator=(HookHandle&& other) noexcept {
    if (this != &other) {
        Reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void HookHandle::ReleaseEntry(HookEntry& entry) noexcept {
    if (!entry.active) {
        return;
    }
    // Inactive first, so a callback that reaches this entry again finds nothing to do.
    entry.active = false;
    HookReleaseCallback callback = std::move(entry.releaseCallback);
    entry.releaseCallback = nullptr;
    HookKeepAlive keep_alive = std::move(entry.keepAlive);
    if (callback) {
        // Releases run in destructors and resets; a throwing callback must not end the process.
        try {
            callback();
        } catch (...) {
        }
    }
    // `callback` then `keep_alive` are destroyed here: what the subscription refers to
    // outlives its undoing.
}

void HookHandle::Release() noexcept {
    if (entry_ != nullptr) {
        // Holding a reference keeps the entry alive even if the callback drops this handle.
        const std::shared_ptr<HookEntry> entry = entry_;
        ReleaseEntry(*entry);
    }
}

void HookHandle::Reset() noexcept {
    Release();
    entry_.reset();
}

HookHandle HookRegistry::Register(std::string_view owner_name, HookReleaseCallback release_callback,
                                  HookKeepAlive keep_alive) {
    gameThread_.Check("HookRegistry");
    PruneExpired();
    if (owner_name.empty() || !release_callback) {
        return {};
    }
    auto entry = std::make_shared<HookEntry>();
    entry->ownerName.assign(owner_name);
    entry->releaseCallback = std::move(release_callback);
    entry->keepAlive = std::move(keep_alive);
    if (entries_.size() == entries_.capacity()) {
        entries_.reserve(entries_.empty() ? 16 : entries_.size() * 2);
    }
    // Taken after every allocation, so a failed one consumes no id.
    entry->id = nextId_;
    nextId_ = nextId_ == std::numeric_limits<std::uint64_t>::max() ? 1 : nextId_ + 1;
    entries_.push_back(entry);
    return HookHandle(std::move(entry));
}

void HookRegistry::PruneExpired() noexcept {
    std::erase_if(entries_, [](const std::weak_ptr<HookEntry>& weak) {
        const std::shared_ptr<HookEntry> entry = weak.lock();
        return entry == nullptr || !entry->active;
    });
}

void HookRegistry::ReleaseAll() noexcept {
    gameThread_.Check("HookRegistry");
    // Taken out first: release callbacks may register, which appends to (and prunes) the
    // live list while this one is walked.
    std::vector<std::weak_ptr<HookEntry>> remembered;
    remembered.swap(entries_);
    for (const std::weak_ptr<HookEntry>& weak : remembered) {
        if (const std::shared_ptr<HookEntry> entry = weak.lock()) {
            HookHandle::ReleaseEntry(*entry);
        }
    }
}

}  // namespace vorelix::hooks
