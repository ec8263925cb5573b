/*
 * Translates each service's one-byte status into the code kept in the capability list. Each public
 * function is one call to Map with its own pairs and fallback, and no state is kept. The fallback
 * means a status newly added to a service still gives a nonzero code.
 */
#include "plugin/status/capability_status_codes.h"

#include <initializer_list>
#include <utility>

namespace vorelix::plugin {
namespace {

using Row = std::pair<std::uint8_t, std::uint64_t>;

// Looks `status` up in `rows`; a status that is not listed maps to `other`.
std::uint64_t Map(std::uint8_t status, std::initializer_list<Row> rows,
                  std::uint64_t other) noexcept {
    // Settled before the search, so success cannot fall through to `other`.
    if (status == 0) {
        return 0;
    }
    for (const auto& [from, to] : rows) {
        if (from == status) {
            return to;
        }
    }
    return other;
}

}  // namespace

// Status 3 gives 1503; 7 is not listed, so it gets the fallback 1507, as does 9.
std::uint64_t GameEventStatusCode(std::uint8_t status) noexcept {
    return Map(status,
               {{1, 1501}, {2, 1502}, {3, 1503}, {4, 1504}, {5, 1505}, {6, 1506}, {8, 1508}}, 1507);
}

// Starts at 2103 because 2101 and 2102 already belong to the menu service and localization codes.
std::uint64_t CenterHtmlStatusCode(std::uint8_t status) noexcept {
    return Map(status, {{1, 2103}, {2, 2104}, {3, 2105}, {4, 2106}}, 2107);
}

std::uint64_t EntityTeleportStatusCode(std::uint8_t status) noexcept {
    return Map(status, {{1, 2401}, {2, 2402}, {3, 2403}}, 2404);
}

std::uint64_t PlayerWeaponStatusCode(std::uint8_t status) noexcept {
    return Map(status, {{1, 2501}, {2, 2502}, {3, 2503}}, 2504);
}

std::uint64_t EntityLifecycleStatusCode(std::uint8_t status) noexcept {
    return Map(status, {{1, 2601}, {2, 2602}, {3, 2603}, {4, 2604}, {5, 2605}}, 2606);
}

std::uint64_t EntityOutputStatusCode(std::uint8_t status) noexcept {
    return Map(status, {{1, 2801}, {2, 2802}, {3, 2803}, {4, 2804}, {5, 2805}, {7, 2807}}, 2806);
}

std::uint64_t TraceStatusCode(std::uint8_t status) noexcept {
    return Map(
        status,
        {{1, 2701}, {2, 2702}, {3, 2703}, {4, 2704}, {5, 2705}, {6, 2706}, {7, 2707}, {10, 2708}},
        2709);
}

// Past 4 the last digit no longer follows the status: 8 gives 1706, while 5, 6 and 7 share 1705.
std::uint64_t MovementUserCmdStatusCode(std::uint8_t status) noexcept {
    return Map(status, {{1, 1701}, {2, 1702}, {3, 1703}, {4, 1704}, {8, 1706}, {9, 1707}}, 1705);
}

// Statuses 7 and 8 leave the 18xx range, and 7 gives 1901, the same number as
// kContentPackNotReady.
std::uint64_t Kv3MemoryStatusCode(std::uint8_t status) noexcept {
    return Map(
        status,
        {{1, 1801}, {2, 1802}, {3, 1803}, {4, 1804}, {6, 1806}, {7, 1901}, {8, 1902}, {9, 1807}},
        1805);
}

std::uint64_t ResourceManifestStatusCode(std::uint8_t status) noexcept {
    return Map(status, {{1, 2901}, {2, 2902}, {3, 2903}, {4, 2904}, {5, 2905}}, 2906);
}

}  // namespace vorelix::plugin
