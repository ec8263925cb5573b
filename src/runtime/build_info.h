#pragma once
// Identity of this build as the console and the status block report it.

#include <string_view>

#include "runtime/fnv1a.h"

namespace vorelix::plugin::build_info {

inline constexpr std::string_view kVersion = "0.2.2";
inline constexpr std::string_view kDate = "2026-11-03";
inline constexpr std::string_view kBuildId = "7b1c5a90e2f6-dirty";
inline constexpr std::string_view kHookKitVersion = "1.5.0-beta.25";
inline constexpr std::uint64_t kBuildHash = runtime::Fnv1a64(kBuildId);

}  // namespace vorelix::plugin::build_info
