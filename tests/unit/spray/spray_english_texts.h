#pragma once
// The English texts the Spray menus are drawn with in tests: the shipped English bundle, which
// holds every Spray text as its English fallback (the content test holds it to that).

#include <filesystem>
#include <string>
#include <string_view>

#include "unit/golden_file.h"

namespace vorelix::spray {

inline constexpr std::string_view kSprayEnglishBundlePath =
    "scripts/ai/_v/00/0000000000000101.jsonc";

inline std::string SprayEnglishBundleText() {
    return vorelix::testing::ReadWholeFile(std::filesystem::path(VORELIX_PACK_DIR) /
                                           kSprayEnglishBundlePath);
}

}  // namespace vorelix::spray
