#include "spray/spray_scenario_target.h"

#include <cstdint>
#include <limits>

#include "runtime/text_trim.h"

namespace vorelix::spray {
namespace {

// The value of `text` when it is one or more decimal digits and fits in 64 bits.
std::optional<std::uint64_t> SprayTargetPosition(std::string_view text) noexcept {
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kSprayTargetMaximum = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kSprayTargetMaximum - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::string_view SprayScenarioTargetText(const std::optional<std::string>& scenario_id,
                                         const std::optional<std::string>& target_id) noexcept {
    if (scenario_id && !scenario_id->empty()) {
        return *scenario_id;
    }
    if (target_id) {
        return *target_id;
    }
    return {};
}

std::optional<std::size_t> ResolveSprayScenarioTarget(
    std::string_view target, std::span<const content::SprayScenario> scenarios) noexcept {
    if (target.empty()) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> position = SprayTargetPosition(target);
    if (position && *position >= 1 && *position <= scenarios.size()) {
        return static_cast<std::size_t>(*position - 1);
    }
    for (std::size_t index = 0; index < scenarios.size(); ++index) {
        if (runtime::EqualsIgnoreCase(scenarios[index].id, target)) {
            return index;
        }
    }
    return std::nullopt;
}

}  // namespace vorelix::spray
