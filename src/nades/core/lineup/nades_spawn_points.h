#pragma once
// NadesSpawnPoints: the current map's spawn points, loaded from the content pack when the
// training player is ready, shown by the spawn marker set, and the teleport of the training
// player to the highlighted one (the use key on a spawn); the spawn section of the status.
//
// Its operations answer neutrally until the spawn points are written: nothing is loaded or
// shown, no teleport happens (false, no sentence: no spawn point is highlighted) and the status
// is left as it is.
//
// Game thread only; nothing throws.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/nades_module_status.h"
#include "nades/tools/nades_spawn_data.h"
#include "nades/tools/spawn_marker_set.h"
#include "players/player_identity.h"

namespace vorelix::nades {

class NadesSpawnPoints {
  public:
    NadesSpawnPoints(NadesModuleContext& context, NadesFeatureHost& host, SpawnMarkerSet& markers,
                     NadesSpawnStore& store) noexcept;
    NadesSpawnPoints(const NadesSpawnPoints&) = delete;
    NadesSpawnPoints& operator=(const NadesSpawnPoints&) = delete;

    void LoadSpawnPoints(std::string_view reason) noexcept;
    void CreateSpawnMarkers(std::string_view reason) noexcept;
    // False with an empty `error` when no spawn point is highlighted.
    bool TeleportToSpawnPoint(const players::PlayerRef& player, std::string_view reason,
                              std::string& error) noexcept;
    void PublishSpawnStatus(NadesModuleStatus& status) const noexcept;

    std::span<const NadesSpawnPoint> SpawnPoints() const noexcept { return spawnPoints_; }
    const std::string& SpawnError() const noexcept { return spawnError_; }

  private:
    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] SpawnMarkerSet& markers_;
    [[maybe_unused]] NadesSpawnStore& store_;
    std::vector<NadesSpawnPoint> spawnPoints_;
    std::string spawnError_;
};

}  // namespace vorelix::nades
