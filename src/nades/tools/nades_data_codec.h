#pragma once
// The lineup data exchange with the desktop application: the text of a "nades-data-request"
// payload, the reader of a "nades-data-response" payload, and the check that an answer belongs to
// the map that is loaded.
//
// The reader is strict: every member it knows is checked, and the first fault fails the whole
// answer with one English sentence at its field path (one bad lineup refuses every lineup of the
// answer). It reads the first member of a name, treats a null member as a missing one and ignores
// members it does not know. Two faults fail with the sentence left empty, for the caller's generic
// text: an interaction version that is empty or over 128 bytes, and a technique summary text over
// 128 bytes. Every number it keeps is finite; integers are range-checked before they are converted.
// After a failure the output holds what was read before the fault and is to be discarded.
//
// Stateless pure functions on the caller's data; any thread. They fail only by std::bad_alloc.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nades/tools/nades_lineup_data.h"
#include "runtime/status.h"

namespace vorelix::json {
struct JsonValue;
}  // namespace vorelix::json

namespace vorelix::nades {

// What a lineup data request asks for.
struct NadesDataRequest {
    std::string map;
    // "official", "mine" or "pro", already normalised; empty is written as "official".
    std::string source;
    // The one lineup asked for; empty for all.
    std::string targetId;
    // The match map and round of a professional lineup request; empty and absent otherwise.
    std::string matchMapId;
    std::optional<std::int64_t> round;
    std::string requestId;
    // Only the lineups the user bookmarked.
    bool bookmarked = false;
};

// One JSON object without white space: "map" and "source" always, then "targetId",
// "matchMapId", "round", "requestId" when given and "bookmarked" (true) only when set, in this
// order. Texts go through the shared JSON escaper.
std::string WriteNadesDataRequest(const NadesDataRequest& request);

// Resets `out`, then reads the parsed response `root` into it: success, or the first fault with
// its sentence (empty in the two cases named above) and its field path ("data.clusters[3].items
// [0].interaction.groundProbe.nearPosition.x").
runtime::Status ReadNadesDataResponse(const json::JsonValue& root, NadesDataResponse& out);

// As ReadNadesDataResponse over the payload `text`, with the sentence alone in `error` (the
// parser's when `text` is not JSON).
bool ParseNadesDataResponse(std::string_view text, NadesDataResponse& out, std::string& error);

// Whether the parsed answer `root` names a request other than `request_id`: its "requestId" is
// a non-empty string that differs, or not a string at all. An answer without one, or with an
// empty or null one, names none. Read before anything else of the answer, so that another
// request's answer, however malformed, is left alone.
bool IsAnswerToAnotherRequest(const json::JsonValue& root, std::string_view request_id) noexcept;

// Whether an answer's map (its "mapId", or "map" when that is empty) names the loaded map: equal
// ignoring ASCII case, or equal to the loaded name with its short letter prefix ("de_") dropped
// after trimming white space. Only the loaded name is shortened: "dust2" matches a loaded
// "de_dust2", "de_dust2" does not match a loaded "dust2".
bool MatchesNadesMapName(std::string_view responseMap, std::string_view loadedMap) noexcept;

}  // namespace vorelix::nades
