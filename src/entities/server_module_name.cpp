/*
 * Compares only the last component of a path with a fixed lower-case name, so the directory plays
 * no part.
 */
#include "entities/server_module_name.h"

#include <string>
#include <string_view>

namespace vorelix::entities {

bool IsServerModuleName(const std::filesystem::path& path) noexcept {
    constexpr std::string_view kName = "server.dll";
    // Building the string can throw, and an exception leaving a noexcept function would end the
    // process; it counts as no match instead.
    try {
        const std::string name = path.filename().string();
        if (name.size() != kName.size()) {
            return false;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kName[i]) {
                return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace vorelix::entities
