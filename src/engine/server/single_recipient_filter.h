#pragma once
// SingleRecipientFilter: the engine's recipient filter for one player, laid out as the engine's
// abstract filter (a game-convention virtual table, then the recipient mask) so that the engine
// can call it while a message is posted. It lives on the poster's stack for the call.

#include <cstdint>

namespace vorelix::engine {

class SingleRecipientFilter {
  public:
    // Only bit `slot` set; no recipient for a slot above 63.
    explicit SingleRecipientFilter(std::uint32_t slot) noexcept;
    SingleRecipientFilter(const SingleRecipientFilter&) = delete;
    SingleRecipientFilter& operator=(const SingleRecipientFilter&) = delete;

    std::uint64_t Recipients() const noexcept { return recipients_; }
    const std::uint64_t* RecipientMask() const noexcept { return &recipients_; }
    // The object the engine receives.
    void* AsEngineFilter() noexcept { return this; }

  private:
    // Read by the engine through the object, never by our code.
    [[maybe_unused]] const void* const* vtable_;
    std::uint64_t recipients_;
};

}  // namespace vorelix::engine
