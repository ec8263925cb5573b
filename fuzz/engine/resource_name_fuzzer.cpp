// Any bytes as a resource name the game hands over or the manifest is given.
// - The KV3 served-folder test must agree with a plain reading of its rule (fold case and "\",
//   skip doubled separators, stop at ":" and the end), and whatever it accepts, the content key
//   must either key or reject without reading past the name.
// - What NormalizeResourcePath gives is empty or a path the manifest takes: at most 260
//   characters, no control character, ':' or '\', no leading '/', nothing below '!' at its end;
//   and it is the end of the input's trimmed text, with slashes for backslashes. (Trimming comes
//   before the leading slashes go, so "/ a" keeps its space: not idempotent.)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/content_key.h"
#include "engine/kv3/kv3_served_path.h"
#include "engine/manifest/resource_path.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The rule, read independently: the name normalised up to the prefix's length.
bool ExpectedServed(std::string_view name) {
    std::string normalised;
    for (const char raw : name) {
        if (raw == ':') {
            return false;
        }
        char c = raw == '\\' ? '/' : raw;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c == '/' && !normalised.empty() && normalised.back() == '/') {
            continue;
        }
        normalised.push_back(c);
        if (normalised.size() == vorelix::content::kContentPathPrefix.size()) {
            return normalised == vorelix::content::kContentPathPrefix;
        }
        if (!vorelix::content::kContentPathPrefix.starts_with(normalised)) {
            return false;
        }
    }
    return false;
}

bool Below(char c, char limit) {
    return static_cast<unsigned char>(c) < static_cast<unsigned char>(limit);
}

void CheckManifestPath(std::string_view input) {
    const std::string path = vorelix::engine::NormalizeResourcePath(input);
    if (path.empty()) {
        return;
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckManifestPath(bytes);
    // The game's names end at their first zero byte.
    const std::string name(bytes.c_str());
    const bool served = vorelix::engine::IsKv3ServedPath(name.c_str());
    Require(served == ExpectedServed(name));
    const vorelix::content::ContentKey key = vorelix::content::MakeContentKey(name);
    if (served) {
        Require(key.status != vorelix::content::ContentKeyStatus::kNone);
    }
    if (key.status == vorelix::content::ContentKeyStatus::kValid) {
        Require(key.key != 0);
        Require(key.normalised_length <= vorelix::content::kContentPathMaxLength);
    }
    return 0;
}
