#include "nades/core/lineup/nades_spawn_points.h"

namespace vorelix::nades {

NadesSpawnPoints::NadesSpawnPoints(NadesModuleContext& context, NadesFeatureHost& host,
                                   SpawnMarkerSet& markers, NadesSpawnStore& store) noexcept
    : ctx_(context), host_(host), markers_(markers), store_(store) {}

void NadesSpawnPoints::LoadSpawnPoints(std::string_view) noexcept {}

void NadesSpawnPoints::CreateSpawnMarkers(std::string_view) noexcept {}

bool NadesSpawnPoints::TeleportToSpawnPoint(const players::PlayerRef&, std::string_view,
                                            std::string& error) noexcept {
    error.clear();
    return false;
}

void NadesSpawnPoints::PublishSpawnStatus(NadesModuleStatus&) const noexcept {}

}  // namespace vorelix::nades
