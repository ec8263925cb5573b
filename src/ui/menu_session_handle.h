#pragma once
// What `MenuService::Open` hands back: the caller's hold on one menu session. The session lives
// while its alive flag is set; resetting or dropping the handle clears the flag, which ends the
// session at once for `MenuService::IsOpen` and takes it down (close callback or centre panel
// cleared) on the service's next Tick. The flag sits in a small shared block, so a handle may
// outlive its session and the service.
//
// Game thread only, like the menu service. Move-only.

#include <memory>

namespace vorelix::ui {

// The block a session and its handle share. The service holds one reference per session and
// one more around every call that may run callbacks, so the flag it checks afterwards is
// always the session's own, even when a callback ended or replaced the session.
struct MenuSessionLease {
    bool alive = true;
};

class MenuSessionHandle {
  public:
    MenuSessionHandle() noexcept = default;
    explicit MenuSessionHandle(std::shared_ptr<MenuSessionLease> lease) noexcept
        : lease_(std::move(lease)) {}
    ~MenuSessionHandle() { Reset(); }
    MenuSessionHandle(MenuSessionHandle&& other) noexcept = default;
    // Ends the session this handle held, then takes `other`'s.
    MenuSessionHandle& operator=(MenuSessionHandle&& other) noexcept;
    MenuSessionHandle(const MenuSessionHandle&) = delete;
    MenuSessionHandle& operator=(const MenuSessionHandle&) = delete;

    // Ends the held session (clears its alive flag) and lets go of it; nothing when empty.
    void Reset() noexcept;
    // Holds a session that nothing has ended yet (its map may have ended: the service's
    // IsOpen says whether it still counts).
    bool IsAlive() const noexcept { return lease_ != nullptr && lease_->alive; }

  private:
    std::shared_ptr<MenuSessionLease> lease_;
};

}  // namespace vorelix::ui
