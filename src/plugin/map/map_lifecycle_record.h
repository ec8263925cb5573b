#pragma once
// The map life-cycle record: whether a map is active, its name, and the map generation that every
// level start and every level end that finds a map active moves forward. Services and tasks keep
// the generation they were bound to; one captured during a map compares unequal with every value
// after the map ended. Generations skip 0, which means "no map". Game thread only (checked in
// debug builds; Reset leaves it unbound, as constructed).

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/game_thread_checker.h"

namespace vorelix::plugin {

struct MapLifecycleRecord {
    bool active = false;
    std::uint64_t generation = 0;
    std::uint64_t starts = 0;
    std::uint64_t shutdowns = 0;
    std::uint64_t ignoredShutdowns = 0;
    std::string mapName;
    [[no_unique_address]] runtime::GameThreadChecker gameThread;

    // `generation` + 1, 0 becoming 1.
    static std::uint64_t NextGeneration(std::uint64_t generation) noexcept {
        return generation + 1 == 0 ? 1 : generation + 1;
    }

    // A level start: a new generation, active, counted, named. Returns the new generation.
    std::uint64_t Start(std::string_view name) {
        gameThread.Check("MapLifecycleRecord");
        generation = NextGeneration(generation);
        active = true;
        ++starts;
        mapName.assign(name);
        return generation;
    }
    // A level end that finds a map active: a new generation, inactive, counted, unnamed.
    // Returns the new generation.
    std::uint64_t End() noexcept {
        gameThread.Check("MapLifecycleRecord");
        generation = NextGeneration(generation);
        active = false;
        ++shutdowns;
        mapName.clear();
        return generation;
    }
    // A level end that finds no map active changes nothing else.
    void IgnoreShutdown() noexcept {
        gameThread.Check("MapLifecycleRecord");
        ++ignoredShutdowns;
    }
    // The map that `bound_generation` was captured in still runs.
    bool IsCurrent(std::uint64_t bound_generation) const noexcept {
        return active && generation == bound_generation;
    }
    // As constructed (the framework reset).
    void Reset() noexcept {
        gameThread.Check("MapLifecycleRecord");
        *this = MapLifecycleRecord{};
    }
};

// The record's map name, or "unknown" while it has none. Fails only by std::bad_alloc.
inline std::string TextOrUnknown(const MapLifecycleRecord& record) {
    return record.mapName.empty() ? std::string("unknown") : record.mapName;
}

}  // namespace vorelix::plugin
