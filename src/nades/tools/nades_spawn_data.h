#pragma once
// The Nades spawn points of the ten competitive maps, read from the embedded content pack: one
// JSON document per map, its index, the loaded point record and the load state the module keeps.
//
// A document is an object with optional finite numbers "ctVisualYawDegrees", "tVisualYawDegrees",
// "ctVisualZOffset" and "tVisualZOffset" (0 when missing or null) and the arrays "ct" and "t" of
// entries {"origin": "x y z", "angles": "pitch yaw roll", "priority": int32, "hammerUniqueId":
// text}; member lookups are exact and the first member of a name counts. An entry that breaks a
// rule is counted invalid and skipped, the others still load; a point keeps the position of its
// entry in the array, so a skipped entry leaves a gap in the ids and labels. A broken visual
// field or a document that does not parse fails the whole load. Every refusal names its field
// path in the status (`Status().Field()`): empty for the document itself, the visual field's name,
// or the member of a skipped entry ("ct[3].origin", "t[0]" for an entry that is not an object).
//
// LoadNadesSpawnData runs on the game thread; the rest are pure functions on the caller's data.
// The bytes read from the pack are zero-filled before they are freed, on every path. Nothing
// throws out of the loader: running out of memory is its "loading failed" sentence. The other
// functions that return or build texts fail only by std::bad_alloc.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/packed_content_store.h"
#include "runtime/status.h"

namespace vorelix::json {
class JsonFieldReader;
struct JsonValue;
}  // namespace vorelix::json

namespace vorelix::nades {

// One row of NadesSpawnContentIndex: a map and the content path of its spawn document.
struct NadesSpawnContentRow {
    std::string_view mapName;
    std::string_view contentPath;
};

// The ten rows, "de_ancient" .. "de_vertigo", in the order they are searched; static storage.
std::span<const NadesSpawnContentRow> NadesSpawnContentIndex() noexcept;

// One loaded spawn point.
struct NadesSpawnPoint {
    std::string id;     // side key, ':', zero-based position in its array: "ct:0", "t:3"
    std::string label;  // one-based position in its array: "1", "4"
    std::string side;   // "ct" or "t"
    // "setpos x y z;setang pitch yaw roll", each number with six decimals and a '.' mark.
    std::string command;
    std::string hammerUniqueId;
    std::array<float, 3> origin{};
    std::array<float, 3> visualOrigin{};  // the origin raised by the side's visual z offset
    std::array<float, 3> angles{};        // pitch, yaw, roll in degrees
    float visualYaw = 0.0F;               // the side's visual yaw in degrees
    std::int32_t priority = 0;
};

// The module's spawn load state, published in its spawn status.
struct NadesSpawnStore {
    const content::PackedContentStore* contentStore = nullptr;
    // The content store's ready state when the module is prepared; true after any load that
    // reached the entries.
    bool ready = false;
    std::uint64_t indexedMaps = 0;  // the rows of the index, set when the module is prepared
    std::uint64_t loadAttempts = 0;
    std::uint64_t failures = 0;
    std::uint64_t openFailures = 0;
    // Invalid entries, documents and visual fields, over all loads.
    std::uint64_t invalidCount = 0;
    std::uint64_t loadedPoints = 0;  // of the last load; 0 while it runs and after a failure
    content::ContentPackStatus lastContentStatus = content::ContentPackStatus::kNone;
    std::string mapName;  // of the last load request
    // The last failure's text, or the warning of a load that skipped entries.
    std::string lastError;

    // Every counter, flag and status to 0, the pointer to null, both texts empty.
    void Reset() noexcept;
    // Counts one failure and stores `message` as `error` and as the last error (both "Nades
    // spawn store failed." when storing fails). Always false.
    bool Fail(std::string_view message, std::string& error) noexcept;
};

// Loads the spawn points of `map_name` from the store's content store into `points`, CT points
// before T points, each side in array order. True when at least one point loaded (the store's
// last error may then hold the warning that entries were skipped); false with the reason in
// `error` and in the store's last error, and `points` empty.
//
// The status form gives the same sentence as its message; a refusal of the document adds its
// field: the root (empty) for a document that does not parse or is not an object, the visual
// field, or for "no valid spawn points" the member of the last entry skipped (empty when there
// was none).
runtime::Status LoadNadesSpawnData(NadesSpawnStore& store, std::string_view map_name,
                                   std::vector<NadesSpawnPoint>& points) noexcept;
bool LoadNadesSpawnData(NadesSpawnStore& store, std::string_view map_name,
                        std::vector<NadesSpawnPoint>& points, std::string& error) noexcept;

// Trimmed of white space, cut after the last '/' or '\', without a final ".bsp" (exactly these
// lower-case letters), lower-cased.
std::string NormalizeSpawnMapName(std::string_view map_name);

// Whether a requested map names an index row's map: both normalised and non-empty, and equal,
// or equal once the requested name's "de_" is dropped or, without one, put in front.
bool SpawnMapNamesMatch(std::string_view index_map_name, std::string_view requested_map_name);

// Appends the valid points of the array `side_key` of `root` (nothing when it is missing or not
// an array) and counts each invalid entry in `invalid_count`. With a reader, each invalid entry
// is recorded as a refusal of the member that broke its rule (the last one stays): its path
// below `side_key`, with "Nades spawn JSON field '<key>' must be a string." for a text member of
// another type and no sentence otherwise (an entry's reasons are not reported).
void ParseNadesSpawnTeamEntries(const json::JsonValue& root, std::string_view side_key,
                                float visual_yaw, float visual_z_offset,
                                std::vector<NadesSpawnPoint>& points, std::uint64_t& invalid_count,
                                json::JsonFieldReader& reader);
void ParseNadesSpawnTeamEntries(const json::JsonValue& root, std::string_view side_key,
                                float visual_yaw, float visual_z_offset,
                                std::vector<NadesSpawnPoint>& points, std::uint64_t& invalid_count);

// The text of member `key`; none for a missing or null member, and none with `error` set for a
// member of another type.
std::optional<std::string_view> ReadSpawnStringField(const json::JsonValue& entry,
                                                     std::string_view key, std::string& error);

// The next run of non-white-space bytes at or after `position`, which moves past it; none when
// only white space is left.
std::optional<std::string_view> NextSpawnToken(std::string_view text,
                                               std::size_t& position) noexcept;

// One whole token as a finite 32-bit float: an optional '-', digits with an optional fraction and
// an optional exponent. No '+', no hexadecimal form, no infinity or NaN, nothing out of range.
bool ParseSpawnFloat(std::string_view token, float& out) noexcept;

}  // namespace vorelix::nades
