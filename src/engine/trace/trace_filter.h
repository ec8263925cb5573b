#pragma once
// TraceFilter: the filter a trace hands the game, built on the caller's stack for one trace.
// Its first 72 bytes are the game's trace-filter record (virtual table, collision setup,
// ignored entity ids, layer and mask bytes, in the game's layout); the system's own part
// follows: the ignore list, the excluded designer names, the only-these list with its flag and
// the entity system that resolves designer names. The game calls its virtual slot 1,
// ShouldHitEntity, for each entity the ray reaches; slot 0 is the destructor (nothing to free).
//
// The lists are borrowed for the filter's life. Game thread only, as the trace that builds it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorelix::entities {
class EntitySystem;
}  // namespace vorelix::entities

namespace vorelix::engine {

// What a caller asks of a trace; the lists are borrowed for the call.
struct TraceOptions {
    const void* ignoreFirst = nullptr;
    const void* ignoreSecond = nullptr;
    std::span<const void* const> ignore;
    std::span<const std::string_view> excludedNames;
    std::span<const void* const> only;
    bool onlyListed = false;  // `only` restricts the trace when it is not empty
    bool solidOnly = false;   // the solid-only collision setup instead of the player one
};

inline constexpr std::size_t kGameTraceFilterSize = 72;
inline constexpr std::size_t kTraceFilterSize = 136;
// Designer names are compared over at most this many characters.
inline constexpr std::size_t kMaxDesignerNameLength = 127;

struct alignas(8) TraceFilter {
    std::uint8_t game[kGameTraceFilterSize] = {};
    const void* const* ignore = nullptr;
    std::size_t ignoreCount = 0;
    const std::string_view* excludedNames = nullptr;
    std::size_t excludedNameCount = 0;
    const void* const* only = nullptr;
    std::size_t onlyCount = 0;
    bool onlyListed = false;
    const entities::EntitySystem* entities = nullptr;

    // Fills the game part for `options` (the two option entities' ids read through `entities`;
    // -1 where absent or unresolved) and the own part.
    TraceFilter(const TraceOptions& options, const entities::EntitySystem* entity_system) noexcept;
    TraceFilter(const TraceFilter&) = delete;
    TraceFilter& operator=(const TraceFilter&) = delete;

    // The game's question: false for no entity, an ignored one, one whose designer name is
    // excluded (ASCII letters folded, same length), or, with `onlyListed` and a non-empty only
    // list, one not in it; true otherwise.
    bool ShouldHitEntity(const void* entity) const noexcept;

    // The virtual table the game part starts with.
    static const void* const* VirtualTable() noexcept;
};

}  // namespace vorelix::engine
