#pragma once
// The English texts the Spray menus are drawn with in tests: the shipped English bundle, with
// each Spray text it does not hold yet added as its English fallback (spray_keys.h), which is
// what the bundle holds for it once translated (the content test holds it to that).

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "spray/spray_keys.h"
#include "unit/golden_file.h"

namespace vorelix::spray {

inline constexpr std::string_view kSprayEnglishBundlePath =
    "scripts/ai/_v/00/0000000000000101.jsonc";

inline std::string SprayEnglishJsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

inline std::string SprayEnglishBundleText() {
    std::string text = vorelix::testing::ReadWholeFile(std::filesystem::path(VORELIX_PACK_DIR) /
                                                       kSprayEnglishBundlePath);
    const std::size_t open = text.find("\n{");
    if (open == std::string::npos) {
        ADD_FAILURE() << "no object in the English bundle";
        return text;
    }
    std::string added;
    for (const SprayLocalizedText& row : kSprayLocalizedTexts) {
        const std::string key = SprayEnglishJsonString(row.key);
        if (text.find(key + ":") == std::string::npos) {
            added += key + ": " + SprayEnglishJsonString(row.fallback) + ",\n";
        }
    }
    text.insert(open + 2, "\n" + added);
    return text;
}

}  // namespace vorelix::spray
