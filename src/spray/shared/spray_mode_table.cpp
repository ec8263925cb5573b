/*
 * Scans the mode table from the front, answering a miss by name differently from one by id.
 */
#include "spray/shared/spray_mode_table.h"

namespace vorelix::spray {

std::optional<SprayMode> FindSprayModeByName(std::string_view name) noexcept {
    for (const SprayModeDefinition& row : kSprayModeTable) {
        if (row.name == name) {
            return row.id;
        }
    }
    return std::nullopt;
}

const SprayModeDefinition& FindSprayModeById(SprayMode id) noexcept {
    for (const SprayModeDefinition& row : kSprayModeTable) {
        if (row.id == id) {
            return row;
        }
    }
    // This fallback holds only while the transfer row stays last in the table.
    return kSprayModeTable.back();
}

}  // namespace vorelix::spray
