/*
 * Chooses, for a map name, the fixed lists that say which map entities the structural clean-up
 * takes, and tests a position against one origin point. A caller strips a path with MapBaseName,
 * hands the result to CleanupRulesFor and gets a pointer to a constant table, or null. The tables
 * are constexpr views over the arrays here, so that pointer and its spans stay valid for the whole
 * run.
 */
#include "training/services/map_cleanup_rules.h"

#include <cmath>

#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kMirageTargets[] = {
    "[PR#]prop.breakable.01",       "prop.breakable.01",        "[PR#]prop.breakable.01.brush",
    "prop.breakable.01.brush",      "[PR#]prop.breakable.02",   "prop.breakable.02",
    "[PR#]prop.breakable.02.brush", "prop.breakable.02.brush",  "[PR#]shutter.l.remainder",
    "shutter.l.remainder",          "[PR#]shutter.r.remainder", "shutter.r.remainder",
};
constexpr std::string_view kMirageDesigners[] = {"prop_dynamic"};
constexpr OriginRule kMirageOrigins[] = {
    {"prop_dynamic", {-1919.0F, -269.84747F, -72.0F}},
};

constexpr std::string_view kNukeTargets[] = {
    "[PR#]nuke_vent", "nuke_vent", "[PR#]button_1", "button_1",
    "[PR#]door_01",   "door_01",   "[PR#]door_02",  "door_02",
};
// A designer name used in kNukeOrigins must also stand here: the origin pass searches by this
// list, so rules for an unlisted name would not be tried.
constexpr std::string_view kNukeDesigners[] = {"prop_door_rotating", "prop_dynamic",
                                               "func_clip_vphysics"};
constexpr OriginRule kNukeOrigins[] = {
    {"prop_door_rotating", {1047.0F, -920.0F, -768.0F}},
    {"prop_door_rotating", {1047.0F, -1040.0F, -768.0F}},
    {"prop_door_rotating", {305.19247F, -1350.3822F, -767.99F}},
    {"prop_door_rotating", {257.0F, -1310.0F, -416.0F}},
    {"prop_dynamic", {1116.0F, -1354.0F, -637.25F}},
    {"prop_dynamic", {654.0F, -1613.0F, -637.25F}},
    {"func_clip_vphysics", {640.0F, -400.0F, -706.0F}},
    {"func_clip_vphysics", {640.0F, -1176.0F, -762.4375F}},
    {"func_clip_vphysics", {576.0F, -1200.0F, -773.0F}},
    {"func_clip_vphysics", {-1158.0F, -1213.5F, -392.65048F}},
    {"func_clip_vphysics", {-952.0F, -1222.0F, -392.5F}},
    {"func_clip_vphysics", {-1210.0F, -1214.0F, -392.5F}},
};

constexpr MapCleanupRules kMirage{kMirageTargets, kMirageDesigners, kMirageOrigins, false};
constexpr MapCleanupRules kNuke{kNukeTargets, kNukeDesigners, kNukeOrigins, true};

}  // namespace

std::string_view MapBaseName(std::string_view map) noexcept {
    const std::size_t slash = map.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        map.remove_prefix(slash + 1);
    }
    constexpr std::string_view kSuffix = ".bsp";
    // The size test must come first: for a shorter text the subtraction would wrap and substr
    // would throw inside a noexcept function. "maps/de_nuke.bsp" leaves here as "de_nuke".
    if (map.size() >= kSuffix.size() &&
        runtime::EqualsIgnoreCase(map.substr(map.size() - kSuffix.size()), kSuffix)) {
        map.remove_suffix(kSuffix.size());
    }
    return map;
}

const MapCleanupRules* CleanupRulesFor(std::string_view base_name) noexcept {
    if (runtime::EqualsIgnoreCase(base_name, "de_mirage") ||
        runtime::EqualsIgnoreCase(base_name, "mirage")) {
        return &kMirage;
    }
    if (runtime::EqualsIgnoreCase(base_name, "de_nuke") ||
        runtime::EqualsIgnoreCase(base_name, "nuke")) {
        return &kNuke;
    }
    return nullptr;
}

// The bound is inclusive and applies per axis, so the region is a cube: for a rule at x 1047, an
// origin at x 1049 still matches and one at 1049.5 does not.
bool MatchesOriginRule(const OriginRule& rule, const std::array<float, 3>& origin) noexcept {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // NaN compares false and so never matches.
        if (!(std::fabs(origin[axis] - rule.origin[axis]) <= kOriginTolerance)) {
            return false;
        }
    }
    return true;
}

}  // namespace vorelix::training
