/*
 * Folds a file name on the fly while matching it against the served folder's prefix, so nothing is
 * copied or allocated.
 */
#include "engine/kv3/kv3_served_path.h"

#include <cstddef>
#include <string_view>

#include "content/content_key.h"

namespace vorelix::engine {

bool IsKv3ServedPath(const char* file_name) noexcept {
    if (file_name == nullptr) {
        return false;
    }
    constexpr std::string_view kPrefix = content::kContentPathPrefix;
    std::size_t matched = 0;
    // Starts false, so a leading separator is compared, not skipped: "/scripts" fails at once,
    // while "Scripts\\ai//_v/x" matches because the second slash is passed over.
    bool afterSeparator = false;
    for (const char* at = file_name; matched < kPrefix.size(); ++at) {
        char c = *at;
        if (c == '\0' || c == ':') {
            return false;
        }
        if (c == '\\') {
            c = '/';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c == '/' && afterSeparator) {
            continue;
        }
        if (c != kPrefix[matched]) {
            return false;
        }
        afterSeparator = c == '/';
        ++matched;
    }
    return true;
}

}  // namespace vorelix::engine
