// Any bytes as a resource path. What NormalizeResourcePath gives is empty or a path the manifest
// takes: at most 260 characters, no control character, ':' or '\', no leading '/', nothing below
// '!' at its end; and it is the end of the input's trimmed text, with slashes for backslashes.
// (Trimming comes before the leading slashes go, so "/ a" keeps its space: not idempotent.)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/manifest/resource_path.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Below(char c, char limit) {
    return static_cast<unsigned char>(c) < static_cast<unsigned char>(limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string path = vorelix::engine::NormalizeResourcePath(input);
    if (path.empty()) {
        return 0;
    }
    Require(path.size() <= vorelix::engine::kMaxResourcePathLength);
    Require(path.front() != '/' && !Below(path.back(), '!'));
    for (const char c : path) {
        Require(!Below(c, ' ') && c != ':' && c != '\\');
    }
    std::string_view trimmed = input;
    while (!trimmed.empty() && Below(trimmed.back(), '!')) {
        trimmed.remove_suffix(1);
    }
    std::string turned(trimmed);
    for (char& c : turned) {
        if (c == '\\') {
            c = '/';
        }
    }
    Require(turned.ends_with(path));
    return 0;
}
