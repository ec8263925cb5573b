#pragma once
// NadesSpawnPoints: the current map's spawn points, loaded from the content pack when the
// training player is ready, shown by the spawn marker set, and the teleport of the training
// player to the highlighted one (the use key on a spawn); the spawn section of the status.
//
// It also holds what the trigger touch router keeps about the spawns: the spawn triggers the
// training player stands in and the one highlighted, which a load or a rebuild of the markers
// drops.
//
// The teleport sends "setpos" and "setang" rebuilt from the spawn point's parsed numbers; the
// content's own command text never reaches a client.
//
// Game thread only; nothing throws.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/nades_module_status.h"
#include "nades/core/nades_scheduled_handles.h"
#include "nades/tools/nades_spawn_data.h"
#include "nades/tools/spawn_marker_set.h"
#include "players/player_identity.h"

namespace vorelix::nades {

// The highlighted spawn marker; the index means nothing while inactive.
struct HighlightedSpawn {
    std::uint64_t index = 0;
    bool active = false;

    friend bool operator==(const HighlightedSpawn& a, const HighlightedSpawn& b) noexcept {
        return a.active == b.active && (!a.active || a.index == b.index);
    }
};

class NadesSpawnPoints {
  public:
    static constexpr std::string_view kLoadFailedText = "Nades spawn points could not be loaded.";
    static constexpr std::string_view kMarkersFailedText =
        "Nades spawn markers could not be created.";
    static constexpr std::string_view kTeleportCommandFailedText =
        "Nades spawn teleport command failed.";

    // `handles` holds the touch output subscription ids the router keeps.
    NadesSpawnPoints(NadesModuleContext& context, NadesFeatureHost& host, SpawnMarkerSet& markers,
                     NadesSpawnStore& store, const NadesScheduledHandles& handles) noexcept;
    NadesSpawnPoints(const NadesSpawnPoints&) = delete;
    NadesSpawnPoints& operator=(const NadesSpawnPoints&) = delete;

    // Replaces the spawn points with the current map's (none outside a session); the markers,
    // the highlight and the occupied spawns are dropped first.
    void LoadSpawnPoints(std::string_view reason) noexcept;
    // Rebuilds the markers of the loaded points and makes sure the touch outputs are subscribed;
    // nothing outside a session or without points.
    void CreateSpawnMarkers(std::string_view reason) noexcept;
    // Moves `player` to the highlighted spawn point. False with an empty `error` when none is
    // highlighted; false with the sentence to show him otherwise.
    bool TeleportToSpawnPoint(const players::PlayerRef& player, std::string_view reason,
                              std::string& error) noexcept;
    void PublishSpawnStatus(NadesModuleStatus& status) const noexcept;

    // The points, the markers, the highlight and the occupied spawns dropped (a stop).
    void Clear() noexcept;
    // Clear, and the last error emptied (the runtime reset).
    void Reset() noexcept;
    void ClearSpawnError() noexcept { spawnError_.clear(); }
    // Keeps `text` as the last spawn error; "" when it cannot be stored.
    void SetSpawnError(std::string_view text) noexcept;
    // "[VORELIX] Nades spawn EVENT: REASON" on the console.
    static void LogSpawnEvent(std::string_view event, std::string_view reason) noexcept;

    std::span<const NadesSpawnPoint> SpawnPoints() const noexcept { return spawnPoints_; }
    const std::string& SpawnError() const noexcept { return spawnError_; }
    // The spawn triggers the training player is inside (marker indices, in order of entry,
    // without duplicates) and the highlighted one.
    std::vector<std::uint64_t>& OccupiedSpawns() noexcept { return occupiedSpawns_; }
    const std::vector<std::uint64_t>& OccupiedSpawns() const noexcept { return occupiedSpawns_; }
    HighlightedSpawn& Highlight() noexcept { return highlightedSpawn_; }
    const HighlightedSpawn& Highlight() const noexcept { return highlightedSpawn_; }

  private:
    // The translation of `key` in the module's locale, or `fallback`.
    std::string Translate(std::string_view key, std::string_view fallback) const noexcept;
    // Keeps the translation of `key` as `error` and the spawn error, logs `event`; false.
    bool RejectTeleport(std::string_view key, std::string_view fallback, std::string_view event,
                        std::string_view reason, std::string& error) noexcept;
    bool PlayerCanTeleport(const players::PlayerRef& player) const noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    SpawnMarkerSet& markers_;
    NadesSpawnStore& store_;
    const NadesScheduledHandles& handles_;
    std::vector<NadesSpawnPoint> spawnPoints_;
    std::string spawnError_;
    std::vector<std::uint64_t> occupiedSpawns_;
    HighlightedSpawn highlightedSpawn_;
};

}  // namespace vorelix::nades
