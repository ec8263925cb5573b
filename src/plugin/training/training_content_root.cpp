/*
 * Climbs two levels from the configuration file: "a/b/link.cfg" gives "a", while "b/link.cfg"
 * gives an empty path, since "b" has no parent.
 */
#include "plugin/training/training_content_root.h"

namespace vorelix::plugin {

std::filesystem::path TrainingContentRoot(const std::filesystem::path& config_file) noexcept {
    try {
        if (!config_file.has_parent_path()) {
            return {};
        }
        const std::filesystem::path folder = config_file.parent_path();
        return folder.has_parent_path() ? folder.parent_path() : std::filesystem::path();
    } catch (...) {
        return {};
    }
}

}  // namespace vorelix::plugin
