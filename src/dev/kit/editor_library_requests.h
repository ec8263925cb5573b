#pragma once
// The requests of the scene editor to the desktop app's scene library: their ids, the rules of
// their scene arguments and their payloads, one JSON object on a single line without blanks,
// written by concatenation with the keys in a fixed order and every string value through
// json::JsonQuoteString. Pure; any thread; nothing throws but std::bad_alloc.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::dev {

// The authoring operations a request may name ("status" and "release" have their own forms).
inline constexpr std::string_view kLibraryListOperation = "list";
inline constexpr std::string_view kLibraryExtractOperation = "extract";
inline constexpr std::string_view kLibraryPreviewOperation = "preview";
inline constexpr std::string_view kLibraryImportOperation = "import";
inline constexpr std::string_view kLibraryPlanOperation = "plan";
inline constexpr std::string_view kLibraryBatchOperation = "batch";
inline constexpr std::string_view kLibraryStatusOperation = "status";
inline constexpr std::string_view kLibraryReleaseOperation = "release";

// One request's fields; an empty view is a field left out where it is optional.
struct LibraryRequestFields {
    std::string_view requestId{};
    std::string_view operation{};
    // The draft's scene type word ("prefire", "spray", "sniper"; empty without one) and map.
    std::string_view module{};
    std::string_view map{};
    // The Spray draft's dataset; empty for other drafts. Never written on "release".
    std::string_view dataset{};
    // The scene argument; written when not empty, never on "status" or "release".
    std::string_view scene{};
    // Written on "batch" only, "import" only and "release" only (then last).
    std::string_view planToken{};
    std::string_view authoringId{};
    std::string_view previewId{};
};

// "requestId", "operation", "module", "map", then "dataset", "scene", "planToken" and
// "authoringId" as `fields` and the operation call for them; a "release" ends with "previewId".
std::string BuildLibraryRequestPayload(const LibraryRequestFields& fields);

// An authoring request's id: the steady clock's nanoseconds and the request counter in decimal
// ("5000000000-1"); a status request's: the same after "status-"; a release's: "release-" and
// the preview id.
std::string LibraryAuthoringRequestId(std::int64_t steadyNs, std::uint64_t counter);
std::string LibraryStatusRequestId(std::int64_t steadyNs, std::uint64_t counter);
std::string LibraryReleaseRequestId(std::string_view previewId);

// Whether `operation` is one an authoring request may name ("list", "extract", "preview",
// "import", "plan", "batch"; exact) and `scene` follows its rule: an official scene id for
// "extract" and "preview" (IsOfficialSceneIdText), a local draft name (the local scene store's name
// rule) for "import", anything (or nothing) for the others.
bool IsLibraryAuthoringRequest(std::string_view operation, std::string_view scene) noexcept;

}  // namespace vorelix::dev
