/*
 * Joins the names of the checks flagged missing into one string, with the separator written before
 * each name but the first.
 */
#include "training/drills/dependency_checks.h"

namespace vorelix::training {

std::string MissingDependencyNames(std::span<const DependencyCheck> checks) {
    std::string list;
    for (const DependencyCheck& check : checks) {
        if (check.missing) {
            if (!list.empty()) {
                list.append(", ");
            }
            list.append(check.name);
        }
    }
    return list;
}

}  // namespace vorelix::training
