#pragma once
// The scenario a Spray start asks to begin with. The start payload's scenarioId names it when
// present and non-empty, else its targetId. A target that is all decimal digits (no sign, no
// blanks; leading zeros allowed) and whose value n lies in 1..count is position n of the
// collection; any other target, a number out of range included, is compared with the
// scenarios' ids ignoring ASCII letter case, first match wins. So a position wins over an id
// spelled as the same number, and a number too large for 64 bits is only ever an id.
//
// An empty target asks for nothing: the start then plays the automatic order, which the caller
// decides before asking here. Pure; any thread; never throws, never allocates.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "content/scenario/spray_scenario.h"

namespace vorelix::spray {

// The payload's scenarioId when present and non-empty, else its targetId when present, else
// empty. The view points into the given text.
std::string_view SprayScenarioTargetText(const std::optional<std::string>& scenario_id,
                                         const std::optional<std::string>& target_id) noexcept;

// The index into `scenarios` that `target` selects; none for an empty target, a number outside
// 1..count that no id spells, and an id no scenario has.
std::optional<std::size_t> ResolveSprayScenarioTarget(
    std::string_view target, std::span<const content::SprayScenario> scenarios) noexcept;

}  // namespace vorelix::spray
