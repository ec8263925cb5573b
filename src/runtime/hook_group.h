#pragma once
// HookGroup: the hooks of one owner ("framework.core" for the plug-in, the scope's owner name
// for a module), released one by one or all together, and at the latest when the group is
// destroyed.
//
// Reentrancy: release callbacks may call Add, Remove and ReleaseAll on this same group (a
// handler that unsubscribes itself or a sibling). While any of these runs a release, removed
// slots are nulled in place and the list is compacted after the outermost one returns, so no
// walk ever sees its vector change under it. Hooks added by a release callback during
// ReleaseAll are released by it too. The group must not be destroyed from one of its own
// release callbacks.
//
// Game thread only (checked in debug builds). The registry must outlive the group, and the group
// every HookGroupRegistration it hands out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/game_thread_checker.h"
#include "runtime/hook_registry.h"

namespace vorelix::hooks {

class HookGroup;

// The owner's hold on one registration in a group (from HookGroup::AddHeld). Dropping it, or
// Reset, removes the registration, which runs its release callback if the group still holds it
// (a group's or the registry's ReleaseAll may have released it first). Move-only.
class HookGroupRegistration {
  public:
    HookGroupRegistration() noexcept = default;
    ~HookGroupRegistration() { Reset(); }
    HookGroupRegistration(HookGroupRegistration&& other) noexcept;
    HookGroupRegistration& operator=(HookGroupRegistration&& other) noexcept;
    HookGroupRegistration(const HookGroupRegistration&) = delete;
    HookGroupRegistration& operator=(const HookGroupRegistration&) = delete;

    // Removes the registration from its group; afterwards empty.
    void Reset() noexcept;

    bool Empty() const noexcept { return id_ == 0; }
    std::uint64_t Id() const noexcept { return id_; }

  private:
    friend class HookGroup;
    HookGroupRegistration(HookGroup& group, std::uint64_t id) noexcept
        : group_(id != 0 ? &group : nullptr), id_(id) {}

    HookGroup* group_ = nullptr;
    std::uint64_t id_ = 0;
};

class HookGroup {
  public:
    HookGroup(HookRegistry& registry, std::string owner_name);
    ~HookGroup();
    HookGroup(const HookGroup&) = delete;
    HookGroup& operator=(const HookGroup&) = delete;

    // Registers a hook under the group's owner name; its id, 0 when refused (empty callback,
    // empty owner name).
    std::uint64_t Add(HookReleaseCallback release_callback, HookKeepAlive keep_alive = {});
    // Add, held by the returned registration; an empty one when refused.
    HookGroupRegistration AddHeld(HookReleaseCallback release_callback,
                                  HookKeepAlive keep_alive = {});
    // Releases and forgets the hook with that id; false when the group holds none.
    bool Remove(std::uint64_t id) noexcept;
    // Releases every hook in registration order; the group stays usable.
    void ReleaseAll() noexcept;

    // Hooks whose entry is still active.
    std::size_t LiveCount() const noexcept;
    const std::string& OwnerName() const noexcept { return ownerName_; }

  private:
    // Takes the handle out of its slot before releasing it, since the release may append
    // to the vector and move the slot.
    void ReleaseSlot(std::size_t index) noexcept;
    void EndPass() noexcept;

    HookRegistry& registry_;
    std::string ownerName_;
    std::vector<HookHandle> handles_;
    int passDepth_ = 0;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::hooks
