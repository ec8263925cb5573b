// The boundary service's last error and owner lookup.
#include <string>
#include <string_view>

#include "runtime/assign_error.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::training {
namespace {

// Folds only A-Z, by arithmetic and not by locale, so bytes above 127 in a UTF-8 name must match
// exactly.
char FoldAsciiLetter(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameOwner(std::string_view a, std::string_view b) noexcept {
    // Equal lengths come first, since the loop indexes b with positions counted on a.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAsciiLetter(a[i]) != FoldAsciiLetter(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

void TrainingBoundaryService::SetLastError(std::string_view text) noexcept {
    runtime::AssignErrorView(lastError_, text);
}

// The pointer goes into entries_, so it must not be kept across an activation or a clear.
const TrainingBoundaryEntry* TrainingBoundaryService::FindEntry(
    std::string_view owner) const noexcept {
    for (const TrainingBoundaryEntry& entry : entries_) {
        if (SameOwner(entry.owner, owner)) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace vorelix::training
