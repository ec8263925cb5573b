// Any bytes as a Spray scenario target. No crash; an answer is an index of the collection; a
// target of digits alone whose value (read without limit) lies in 1..count selects exactly that
// position; any other answer is a scenario whose id equals the target ignoring ASCII case, the
// first such one; no answer means neither applies. An empty target selects nothing.
//
// The first byte is the collection's size (1 to 4 of the ids below); the rest is the target.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "content/scenario/spray_scenario.h"
#include "runtime/text_trim.h"
#include "spray/spray_scenario_target.h"

namespace {

constexpr std::array<std::string_view, 4> kSprayFuzzIds = {"long_a", "3", "Mid_Door", "12"};

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The target's position when it is digits alone and its value is 1..count, read so that no
// value wraps: once it passes the count it stays past it.
std::optional<std::size_t> ReferencePosition(std::string_view target, std::size_t count) {
    if (target.empty()) {
        return std::nullopt;
    }
    std::size_t value = 0;
    for (const char c : target) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        if (value <= count) {
            value = value * 10 + static_cast<std::size_t>(c - '0');
        }
    }
    if (value < 1 || value > count) {
        return std::nullopt;
    }
    return value - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t count = 1 + data[0] % kSprayFuzzIds.size();
    const std::string_view target(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<vorelix::content::SprayScenario> scenarios(count);
    for (std::size_t i = 0; i < count; ++i) {
        scenarios[i].id = kSprayFuzzIds[i];
    }

    const std::optional<std::size_t> answer =
        vorelix::spray::ResolveSprayScenarioTarget(target, scenarios);
    if (target.empty()) {
        Check(!answer.has_value());
        return 0;
    }
    const std::optional<std::size_t> position = ReferencePosition(target, count);
    if (position) {
        Check(answer == position);
        return 0;
    }
    std::optional<std::size_t> by_id;
    for (std::size_t i = 0; i < count && !by_id; ++i) {
        if (vorelix::runtime::EqualsIgnoreCase(scenarios[i].id, target)) {
            by_id = i;
        }
    }
    Check(answer == by_id);
    return 0;
}
