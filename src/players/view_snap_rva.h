#pragma once
// The view-snap function's fixed relative address in the audited server library, as the build
// audit (vorelix/game_audit.h) carries it; 0 while the audit carries none, which leaves the
// function unbound. Trusted only once the library's digest equalled the audited one.

#include <cstdint>

namespace vorelix::players {

std::uint64_t ViewSnapRva() noexcept;

}  // namespace vorelix::players
