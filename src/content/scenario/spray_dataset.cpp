/*
 * Gives each drill set the spelling that spray scenario files use; kTransfer and out-of-range
 * values leave the switch for the shared last return, so the name is never empty.
 */
#include "content/scenario/spray_dataset.h"

namespace vorelix::content {

std::string_view SprayDatasetName(SprayDataset dataset) noexcept {
    switch (dataset) {
        case SprayDataset::kNoviceBeginner:
            return "novice_beginner";
        case SprayDataset::kNormal:
            return "normal";
        case SprayDataset::kAdvanced:
            return "advanced";
        case SprayDataset::kExpert:
            return "expert";
        case SprayDataset::kTransfer:
            break;
    }
    return "transfer";
}

}  // namespace vorelix::content
