#pragma once
// The desktop messages of the coordinate capture and of the professional favourites: readers of
// the three answers the desktop sends ("nades-coordinate-capture-config",
// "nades-coordinate-capture-save-response", "nades-pro-bookmark-response") and writers of the two
// requests the module sends ("nades-coordinate-capture-save-request",
// "nades-pro-bookmark-request").
//
// Every reader parses its payload with `json::JsonValue::Parse`, which must give an object.
// Members are found by name, byte for byte; when a key occurs twice the first occurrence counts,
// and a member of the wrong type counts as missing. A generation is a number holding a whole,
// non-negative value that fits an int64 (2^63 and above are refused, never converted); a
// fraction, a negative value or a string is refused. A refusal is one English sentence, with the
// member it concerns as its field ("generation"; none when the payload is not one object); the
// outputs then hold their defaults. Other members are ignored.
//
// The writers give compact JSON (no white space) with the members in a fixed order; every text
// goes through `json::AppendQuotedJsonString` and integers are plain decimal.
//
// Pure functions on the caller's data; any thread. Only running out of memory throws
// (std::bad_alloc).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace vorelix::nades {

// "nades-coordinate-capture-config": {"enabled": BOOL, "generation": N}, both required.
struct CoordinateCaptureConfig {
    bool enabled = false;
    std::int64_t generation = 0;
};

// "nades-coordinate-capture-save-response". generation and success are required; the texts
// read as empty when missing or not strings.
struct CoordinateSaveResponse {
    std::int64_t generation = 0;
    bool success = false;
    std::string requestId;
    std::string captureId;
    std::string positionId;
    std::string updatedAt;
};

// "nades-pro-bookmark-response". mapGeneration, sessionGeneration and success are required; the
// texts read as empty when missing or not strings; bookmarked is absent unless it is a bool.
struct FavoriteResponse {
    std::int64_t mapGeneration = 0;
    std::int64_t sessionGeneration = 0;
    bool success = false;
    std::string requestId;
    std::string positionId;
    std::optional<bool> bookmarked;
    std::string error;
};

// Success with `out` filled, or the refusal with `out` reset.
runtime::Status ReadCoordinateCaptureConfig(std::string_view payload, CoordinateCaptureConfig& out);
runtime::Status ReadCoordinateSaveResponse(std::string_view payload, CoordinateSaveResponse& out);
runtime::Status ReadFavoriteResponse(std::string_view payload, FavoriteResponse& out);
// As above: true with `out` filled, or false with `out` reset and the sentence alone in `error`
// (emptied on success).
bool ReadCoordinateCaptureConfig(std::string_view payload, CoordinateCaptureConfig& out,
                                 std::string& error);
bool ReadCoordinateSaveResponse(std::string_view payload, CoordinateSaveResponse& out,
                                std::string& error);
bool ReadFavoriteResponse(std::string_view payload, FavoriteResponse& out, std::string& error);

// The members of a save request, in the order they are written.
struct CoordinateSaveRequest {
    std::string_view requestId;
    std::string_view captureId;
    std::string_view positionId;
    std::string_view mapId;
    std::int64_t generation = 0;
    std::string_view grenadeType;             // "smoke", "flash", "grenade" or "molotov"
    std::array<double, 3> releasePosition{};  // x, y, z
    std::array<double, 3> releaseAngles{};    // pitch, yaw, roll
    std::array<double, 3> effectPosition{};   // x, y, z
    std::string_view effectKind;              // "smoke_detonation", ...
    std::int32_t projectileHandle = -1;
    std::string_view expectedUpdatedAt;  // left out when empty
};

// The save request's payload:
// {"requestId":..,"captureId":..,"positionId":..,"mapId":..,"generation":N,"grenadeType":..,
//  "releasePosition":{"x":..,"y":..,"z":..},"releaseAngles":{"pitch":..,"yaw":..,"roll":..},
//  "effectPosition":{"x":..,"y":..,"z":..},"effectKind":..,"projectileHandle":N
//  [,"expectedUpdatedAt":..]}
// Each double is written as printf's "%.9g" writes it in the C locale, whatever the process
// locale. A non-finite double has no JSON form: the result is then empty.
std::string WriteCoordinateSaveRequest(const CoordinateSaveRequest& request);

// The members of a bookmark request, in the order they are written.
struct FavoriteRequest {
    std::string_view requestId;
    std::string_view positionId;
    bool favorite = true;  // "favorite" for ".fav", "unfavorite" for ".unfav"
    std::int64_t mapGeneration = 0;
    std::int64_t sessionGeneration = 0;
};

// {"requestId":..,"positionId":..,"action":"favorite"|"unfavorite","mapGeneration":N,
//  "sessionGeneration":N}
std::string WriteFavoriteRequest(const FavoriteRequest& request);

}  // namespace vorelix::nades
