#pragma once
// TriggerTouchRouter: the two touch outputs of the game's triggers, subscribed once, routed to
// the lineup cluster triggers (the training player reaches a lineup spot) and to the spawn
// triggers (the spawn the training player stands in is highlighted).
//
// Its operations answer neutrally until the touch routing is written: nothing is subscribed,
// no touch is consumed or counted (false) and no player is found behind a touch.
//
// Game thread only; nothing throws.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entities/entity_output_subscription.h"
#include "nades/core/lineup/nades_spawn_points.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/nades_scheduled_handles.h"
#include "nades/tools/nades_marker_set.h"
#include "nades/tools/spawn_marker_set.h"
#include "players/player_identity.h"

namespace vorelix::nades {

// The highlighted spawn marker; the index means nothing while inactive.
struct HighlightedSpawn {
    std::uint64_t index = 0;
    bool active = false;
};

class TriggerTouchRouter {
  public:
    TriggerTouchRouter(NadesModuleContext& context, NadesFeatureHost& host, NadesMarkerSet& markers,
                       SpawnMarkerSet& spawn_markers, NadesScheduledHandles& handles,
                       NadesSpawnPoints& spawns) noexcept;
    TriggerTouchRouter(const TriggerTouchRouter&) = delete;
    TriggerTouchRouter& operator=(const TriggerTouchRouter&) = delete;

    // Subscribes the two touch outputs once.
    bool EnsureSpawnTriggerHooks(std::string_view reason) noexcept;
    // The output callbacks; `context` is the router.
    static void OnTriggerStartTouchOutput(const entities::EntityOutputEvent& event,
                                          void* context) noexcept;
    static void OnTriggerEndTouchOutput(const entities::EntityOutputEvent& event,
                                        void* context) noexcept;
    // True when the caller is a lineup cluster trigger (the touch is consumed).
    bool OnClusterTriggerTouch(const entities::EntityOutputEvent& event, bool start) noexcept;
    bool MarkClusterTouched(std::size_t cluster_index) noexcept;
    void OnSpawnTriggerTouch(const entities::EntityOutputEvent& event, bool start) noexcept;
    bool AddOccupiedSpawn(std::uint64_t marker_index) noexcept;
    void ClearSpawnMarkerHighlight() noexcept;
    std::optional<players::PlayerRef> ResolveSpawnTriggerActivator(void* activator,
                                                                   std::string& error) noexcept;

    const std::vector<std::uint64_t>& OccupiedSpawns() const noexcept { return occupiedSpawns_; }
    const HighlightedSpawn& Highlight() const noexcept { return highlightedSpawn_; }

  private:
    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] NadesMarkerSet& markers_;
    [[maybe_unused]] SpawnMarkerSet& spawnMarkers_;
    // The two output subscription ids.
    [[maybe_unused]] NadesScheduledHandles& handles_;
    [[maybe_unused]] NadesSpawnPoints& spawns_;
    std::vector<std::uint64_t> occupiedSpawns_;  // in order of entry, no duplicates
    HighlightedSpawn highlightedSpawn_;
};

}  // namespace vorelix::nades
