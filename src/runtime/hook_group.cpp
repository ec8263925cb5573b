/*
 * Keeps one owner's hook handles in registration order and undoes them on request. Add registers a
 * hook and stores its handle; Remove, ReleaseAll and the destructor move handles out of their
 * slots and reset them, which runs callbacks that are still pending. passDepth_ counts the
 * releases in progress, and slots are erased only while it is 0, so indexes stay valid during
 * callbacks. HookGroupRegistration ties an id to its group and hands it to Remove.
 */
#include "runtime/hook_group.h"

#include <algorithm>
#include <utility>

namespace vorelix::hooks {

HookGroup::HookGroup(HookRegistry& registry, std::string owner_name)
    : registry_(registry), ownerName_(std::move(owner_name)) {}

HookGroup::~HookGroup() {
    ReleaseAll();
}

std::uint64_t HookGroup::Add(HookReleaseCallback release_callback, HookKeepAlive keep_alive) {
    gameThread_.Check("HookGroup");
    // Drops handles whose entry was released elsewhere, such as by the registry's ReleaseAll;
    // skipped during a pass, where erasing would shift slots under the walk.
    if (passDepth_ == 0) {
        std::erase_if(handles_, [](const HookHandle& h) { return !h.IsActive(); });
    }
    HookHandle handle =
        registry_.Register(ownerName_, std::move(release_callback), std::move(keep_alive));
    const std::uint64_t id = handle.Id();
    if (handle.IsActive()) {
        handles_.push_back(std::move(handle));
    }
    return id;
}

HookGroupRegistration HookGroup::AddHeld(HookReleaseCallback release_callback,
                                         HookKeepAlive keep_alive) {
    return HookGroupRegistration(*this, Add(std::move(release_callback), std::move(keep_alive)));
}

void HookGroup::ReleaseSlot(std::size_t index) noexcept {
    HookHandle handle = std::move(handles_[index]);
    handle.Reset();
}

// A Remove called from a callback of ReleaseAll takes the depth from 1 to 2 and back to 1, so it
// erases nothing; the outer call reaches 0 and compacts.
void HookGroup::EndPass() noexcept {
    if (--passDepth_ == 0) {
        std::erase_if(handles_, [](const HookHandle& h) { return h.Empty(); });
    }
}

bool HookGroup::Remove(std::uint64_t id) noexcept {
    gameThread_.Check("HookGroup");
    if (id == 0) {
        return false;
    }
    const auto it = std::find_if(handles_.begin(), handles_.end(),
                                 [id](const HookHandle& h) { return h.Id() == id; });
    if (it == handles_.end()) {
        return false;
    }
    ++passDepth_;
    ReleaseSlot(static_cast<std::size_t>(it - handles_.begin()));
    EndPass();
    return true;
}

void HookGroup::ReleaseAll() noexcept {
    gameThread_.Check("HookGroup");
    ++passDepth_;
    // By index and re-reading the size: callbacks may append.
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        // A callback earlier in this walk may have removed this slot's hook already.
        if (!handles_[i].Empty()) {
            ReleaseSlot(i);
        }
    }
    EndPass();
}

std::size_t HookGroup::LiveCount() const noexcept {
    return static_cast<std::size_t>(std::count_if(
        handles_.begin(), handles_.end(), [](const HookHandle& h) { return h.IsActive(); }));
}

HookGroupRegistration::HookGroupRegistration(HookGroupRegistration&& other) noexcept
    : group_(std::exchange(other.group_, nullptr)), id_(std::exchange(other.id_, 0)) {}

HookGroupRegistration& HookGroupRegistration::operator=(HookGroupRegistration&& other) noexcept {
    if (this != &other) {
        // The hook held so far is released before the other's is taken over, otherwise its id
        // would be lost while the group still held it.
        Reset();
        group_ = std::exchange(other.group_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void HookGroupRegistration::Reset() noexcept {
    // Emptied first: the release callback may reset this same registration again.
    HookGroup* group = std::exchange(group_, nullptr);
    const std::uint64_t id = std::exchange(id_, 0);
    if (group != nullptr) {
        group->Remove(id);
    }
}

}  // namespace vorelix::hooks
