/*
 * Ends a session by clearing the alive flag shared with the service, on reset or before taking
 * over another handle's session.
 */
#include "ui/menu_session_handle.h"

#include <utility>

namespace vorelix::ui {

MenuSessionHandle& MenuSessionHandle::operator=(MenuSessionHandle&& other) noexcept {
    if (this != &other) {
        Reset();
        lease_ = std::move(other.lease_);
    }
    return *this;
}

void MenuSessionHandle::Reset() noexcept {
    if (lease_ != nullptr) {
        lease_->alive = false;
        lease_.reset();
    }
}

}  // namespace vorelix::ui
