#include "players/view_snap_rva.h"

#include "engine/audit/audited_game_build.h"

// Found only while the audit header declares no kViewSnapRva: unqualified lookup inside
// ViewSnapRva below sees the header's constant first (the using-directive places it in
// namespace vorelix) and reaches this one, in the global scope, only when there is none.
namespace {
[[maybe_unused]] constexpr std::uint64_t kViewSnapRva = 0;
}  // namespace

namespace vorelix::players {

std::uint64_t ViewSnapRva() noexcept {
    using namespace ::vorelix::game_audit;
    return kViewSnapRva;
}

}  // namespace vorelix::players
