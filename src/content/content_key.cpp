#include "content/content_key.h"

#include <array>

namespace vorelix::content {

ContentKey MakeContentKey(std::string_view path) noexcept {
    if (path.empty()) {
        return {};
    }
    std::array<char, kContentPathMaxLength> normalised{};
    std::size_t length = 0;
    bool marked_invalid = false;
    for (const char raw : path) {
        if (raw == '\0') {
            break;
        }
        if (raw == ':') {
            marked_invalid = true;
            break;
        }
        char c = raw == '\\' ? '/' : raw;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c == '/' && length > 0 && normalised[length - 1] == '/') {
            continue;
        }
        if (length == normalised.size()) {
            marked_invalid = true;
            break;
        }
        normalised[length++] = c;
    }
    const std::string_view text(normalised.data(), length);
    if (!text.starts_with(kContentPathPrefix)) {
        return {};
    }

    ContentKey result;
    result.key = ContentKeyOfNormalisedPath(text);
    result.normalised_length = length;
    bool dot_dot = false;
    std::size_t segment_start = 0;
    while (segment_start <= text.size()) {
        const std::size_t slash = text.find('/', segment_start);
        const std::size_t segment_end = slash == std::string_view::npos ? text.size() : slash;
        if (text.substr(segment_start, segment_end - segment_start) == "..") {
            dot_dot = true;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        segment_start = slash + 1;
    }
    result.status =
        marked_invalid || dot_dot ? ContentKeyStatus::kInvalid : ContentKeyStatus::kValid;
    return result;
}

}  // namespace vorelix::content
