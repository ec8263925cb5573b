#pragma once
// The drill sets of recoil training: which scenarios a Spray mode loads. Novice and beginner
// share the first. Constant data; any thread.

#include <cstdint>
#include <string_view>

namespace vorelix::content {

enum class SprayDataset : std::uint8_t {
    kNoviceBeginner = 0,
    kNormal = 1,
    kAdvanced = 2,
    kExpert = 3,
    kTransfer = 4,
};

inline constexpr std::uint8_t kSprayDatasetCount = 5;

// "novice_beginner", "normal", "advanced", "expert"; "transfer" for 4 and every other value.
std::string_view SprayDatasetName(SprayDataset dataset) noexcept;

}  // namespace vorelix::content
