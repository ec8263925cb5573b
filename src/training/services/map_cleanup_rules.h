#pragma once
// The structural clean-up's rules by map: the target names whose entities go, and the origin
// points where an entity of a given designer name goes (within 2 units on every axis). Only
// de_mirage and de_nuke have rules. Pure data and functions; any thread.

#include <array>
#include <span>
#include <string_view>

namespace vorelix::training {

struct OriginRule {
    std::string_view designer;
    std::array<float, 3> origin{};
};

struct MapCleanupRules {
    std::span<const std::string_view> targetNames;
    // The designer names whose entities the origin pass enumerates, in that order.
    std::span<const std::string_view> originDesigners;
    std::span<const OriginRule> originRules;
    // Without the map-entity origin fields: true refuses the map, false skips the origin pass.
    bool originFieldsRequired = false;
};

inline constexpr float kOriginTolerance = 2.0F;

// The text after the last '/' or '\', without a trailing ".bsp" (either case).
std::string_view MapBaseName(std::string_view map) noexcept;
// The rules of a base name ("de_mirage" or "mirage", "de_nuke" or "nuke", compared without
// ASCII case); null for any other map.
const MapCleanupRules* CleanupRulesFor(std::string_view base_name) noexcept;
// Whether `origin` lies within kOriginTolerance of `rule`'s point on every axis (the designer
// name is the caller's).
bool MatchesOriginRule(const OriginRule& rule, const std::array<float, 3>& origin) noexcept;

}  // namespace vorelix::training
