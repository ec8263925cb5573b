/*
 * Populates a starting map with a fixed set of entities from a built-in table. Each start first
 * removes the entities left from the previous one, then goes through the table in order and
 * creates, checks and spawns one entity for each row that fits the map. The handles of the spawned
 * entities are remembered between starts, which is how the next start knows what to clear away.
 */
#include "sim/server/sim_map_entities.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace vorelix::sim::server {
namespace {

// A row of this map name stands on every map.
constexpr std::string_view kEveryMap = "*";

// The Prefire clean-up's entities on de_mirage and de_nuke: target names it looks for (some
// with the "[PR#]" prefix, some in other letter case), names that only look alike, and
// entities around its origin points: exactly on them, 2 units off on one axis (still inside),
// 2.5 units off (outside), and of another designer name.
constexpr SimMapEntityRow kRows[] = {
    {"de_mirage", "prop_dynamic", "[PR#]prop.breakable.01", {-1200.0F, 300.0F, -160.0F}},
    {"de_mirage", "prop_dynamic", "prop.breakable.01.brush", {-1210.0F, 300.0F, -160.0F}},
    {"de_mirage", "prop_dynamic", "PROP.BREAKABLE.02", {-1220.0F, 300.0F, -160.0F}},
    {"de_mirage", "prop_dynamic", "[PR#]prop.breakable.02.brush", {-1230.0F, 300.0F, -160.0F}},
    {"de_mirage", "prop_dynamic", "shutter.l.remainder", {-1240.0F, 300.0F, -160.0F}},
    {"de_mirage", "prop_dynamic", "[PR#]Shutter.R.Remainder", {-1250.0F, 300.0F, -160.0F}},
    {"de_mirage", "prop_dynamic", "prop.breakable.03", {-1260.0F, 300.0F, -160.0F}},
    {"de_mirage", "prop_dynamic", "shutter.l", {-1270.0F, 300.0F, -160.0F}},
    // Found by name and by origin alike.
    {"de_mirage", "prop_dynamic", "prop.breakable.01", {-1919.0F, -269.84747F, -72.0F}},
    {"de_mirage", "prop_dynamic", "", {-1917.0F, -269.84747F, -72.0F}},
    {"de_mirage", "prop_dynamic", "", {-1919.0F, -269.84747F, -69.5F}},
    {"de_mirage", "prop_door_rotating", "", {-1919.0F, -269.84747F, -72.0F}},

    {"de_nuke", "prop_dynamic", "[PR#]nuke_vent", {100.0F, 100.0F, -400.0F}},
    {"de_nuke", "prop_dynamic", "BUTTON_1", {110.0F, 100.0F, -400.0F}},
    {"de_nuke", "prop_door_rotating", "door_01", {120.0F, 100.0F, -400.0F}},
    {"de_nuke", "prop_door_rotating", "[PR#]door_02", {130.0F, 100.0F, -400.0F}},
    {"de_nuke", "prop_door_rotating", "door_03", {140.0F, 100.0F, -400.0F}},
    {"de_nuke", "prop_dynamic", "nuke_vent_cover", {150.0F, 100.0F, -400.0F}},
    {"de_nuke", "prop_door_rotating", "", {1049.0F, -920.0F, -768.0F}},
    {"de_nuke", "prop_door_rotating", "", {1049.5F, -920.0F, -768.0F}},
    {"de_nuke", "prop_door_rotating", "", {1047.0F, -1040.0F, -768.0F}},
    {"de_nuke", "prop_door_rotating", "", {305.19247F, -1350.3822F, -767.99F}},
    {"de_nuke", "prop_door_rotating", "", {257.0F, -1312.0F, -416.0F}},
    {"de_nuke", "prop_door_rotating", "", {257.0F, -1310.0F, -413.5F}},
    {"de_nuke", "prop_dynamic", "", {1116.0F, -1354.0F, -637.25F}},
    {"de_nuke", "prop_dynamic", "", {654.0F, -1613.0F, -637.25F}},
    {"de_nuke", "prop_dynamic", "", {1047.0F, -1040.0F, -768.0F}},
    {"de_nuke", "func_clip_vphysics", "", {640.0F, -400.0F, -706.0F}},
    {"de_nuke", "func_clip_vphysics", "", {640.0F, -402.5F, -706.0F}},
    {"de_nuke", "func_clip_vphysics", "", {640.0F, -1176.0F, -762.4375F}},
    {"de_nuke", "func_clip_vphysics", "", {576.0F, -1200.0F, -773.0F}},
    {"de_nuke", "func_clip_vphysics", "", {-1158.0F, -1213.5F, -392.65048F}},
    {"de_nuke", "func_clip_vphysics", "", {-952.0F, -1222.0F, -392.5F}},
    {"de_nuke", "func_clip_vphysics", "", {-1210.0F, -1214.0F, -392.5F}},

    // Every map's objectives: its two bomb sites and the two sides' buy zones.
    {kEveryMap, "func_bomb_target", "", {1100.0F, 2400.0F, 96.0F}},
    {kEveryMap, "func_bomb_target", "", {-1500.0F, 2600.0F, 32.0F}},
    {kEveryMap, "func_buyzone", "", {-600.0F, -800.0F, 64.0F}},
    {kEveryMap, "func_buyzone", "", {300.0F, 2200.0F, -64.0F}},
};

// Nine significant digits are enough for a float to be read back as exactly the same value, and
// whole numbers stay short: {-1200, 300, -160} gives "-1200 300 -160". A finite value takes at
// most 15 characters, so three with their blanks and the terminator need 48 of the 96 bytes.
std::string OriginText(const std::array<float, 3>& origin) {
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%.9g %.9g %.9g", static_cast<double>(origin[0]),
                  static_cast<double>(origin[1]), static_cast<double>(origin[2]));
    return text.data();
}

}  // namespace

// Gives the whole table, unfiltered by map. The span views constant static data, so it stays valid
// for the life of the program.
std::span<const SimMapEntityRow> SimMapEntities::Rows() noexcept {
    return kRows;
}

SimMapEntities::SimMapEntities(PlayerWorld world, SimEntityLifecycle& lifecycle)
    : world_(std::move(world)), lifecycle_(lifecycle) {}

// The map name is compared exactly, including letter case. A name without rows of its own still
// gets the four rows that stand on every map; de_mirage gets its own 12 and those four, 16 in all.
void SimMapEntities::Start(std::string_view map) {
    for (const std::uint32_t handle : spawned_) {
        // An entity may have gone during the map, so only handles that still lead to one are
        // passed to Remove.
        if (world_.findEntity && world_.findEntity(handle) != nullptr) {
            lifecycle_.Remove(handle);
        }
    }
    // The old handles are dropped before new ones are added, so the next start does not try to
    // remove this batch's predecessors again.
    spawned_.clear();
    for (const SimMapEntityRow& row : kRows) {
        if (row.map != map && row.map != kEveryMap) {
            continue;
        }
        // Creation and spawning are separate steps: the handle comes first, and the key values are
        // handed over with the spawn.
        const std::uint32_t handle = lifecycle_.CreateByName(row.designer);
        void* entity = world_.findEntity ? world_.findEntity(handle) : nullptr;
        // When the handle leads to no entity, the row is skipped and its handle is not kept; the
        // remaining rows still get their turn.
        if (entity == nullptr) {
            continue;
        }
        std::vector<std::pair<std::string, std::string>> keyValues;
        // A row without a target name passes no targetname key at all, rather than one with an
        // empty value.
        if (!row.targetName.empty()) {
            keyValues.emplace_back("targetname", std::string(row.targetName));
        }
        // Key values are pairs of strings, so the origin travels as text; OriginText's precision
        // matters because some rows differ from others by only half a unit.
        keyValues.emplace_back("origin", OriginText(row.origin));
        lifecycle_.Spawn(handle, keyValues);
        // Kept in table order, and only once Spawn has returned, so that the next start can find
        // and remove the entity.
        spawned_.push_back(handle);
    }
}

}  // namespace vorelix::sim::server
