#pragma once
// TriggerTouchRouter: the two touch outputs of the game's triggers, subscribed once, routed to
// the debug marker, then to the lineup cluster triggers (the training player reaches a lineup
// spot) and last to the spawn triggers (the spawn the training player stands in is highlighted).
//
// The outputs are subscribed while a session runs with spawn points, lineup cluster triggers or
// the debug mode, so a map without spawn data still routes its lineup spots. A touch qualifies
// when the entity behind it is a living human on T or CT; the first such touch binds him as the
// training player when nobody is bound, and anyone else's touches are ignored.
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

class TriggerTouchRouter {
  public:
    static constexpr std::string_view kTriggerDesignerName = "trigger_multiple";
    static constexpr std::string_view kStartTouchOutput = "OnStartTouch";
    static constexpr std::string_view kEndTouchOutput = "OnEndTouch";
    // The reason the module gives once its lineup cluster triggers stand.
    static constexpr std::string_view kClusterMarkersReason = "cluster-markers";

    TriggerTouchRouter(NadesModuleContext& context, NadesFeatureHost& host, NadesMarkerSet& markers,
                       SpawnMarkerSet& spawn_markers, NadesScheduledHandles& handles,
                       NadesSpawnPoints& spawns) noexcept;
    TriggerTouchRouter(const TriggerTouchRouter&) = delete;
    TriggerTouchRouter& operator=(const TriggerTouchRouter&) = delete;

    // Subscribes the two touch outputs once; `reason` names the caller in the log.
    void EnsureSpawnTriggerHooks(std::string_view reason) noexcept;
    // The output callbacks; `context` is the router.
    static void OnTriggerStartTouchOutput(const entities::EntityOutputEvent& event,
                                          void* context) noexcept;
    static void OnTriggerEndTouchOutput(const entities::EntityOutputEvent& event,
                                        void* context) noexcept;
    // One touch offered to the debug marker, the cluster triggers and the spawn triggers in turn.
    void RouteTouch(const entities::EntityOutputEvent& event, bool start) noexcept;
    // True when the caller is a lineup cluster trigger (the touch is consumed).
    bool OnClusterTriggerTouch(const entities::EntityOutputEvent& event, bool start) noexcept;
    bool MarkClusterTouched(std::size_t cluster_index) noexcept;
    void OnSpawnTriggerTouch(const entities::EntityOutputEvent& event, bool start) noexcept;
    // True when the marker index was added to the occupied spawns.
    bool AddOccupiedSpawn(std::uint64_t marker_index) noexcept;
    // The highlight and the occupied spawns dropped, every marker idle again.
    void ClearSpawnMarkerHighlight() noexcept;
    // The player behind a pawn ("player") or a controller ("cs_player_controller").
    std::optional<players::PlayerRef> ResolveSpawnTriggerActivator(void* activator,
                                                                   std::string& error) noexcept;

    const std::vector<std::uint64_t>& OccupiedSpawns() const noexcept {
        return spawns_.OccupiedSpawns();
    }
    const HighlightedSpawn& Highlight() const noexcept { return spawns_.Highlight(); }

  private:
    // The live handle of the entity that fired; none when it is not a live entity.
    std::optional<std::uint32_t> CallerHandle(const void* caller) const noexcept;
    // The activator as a living human on T or CT; none with the failing step's sentence.
    std::optional<players::PlayerRef> QualifyActivator(void* activator,
                                                       std::string& error) noexcept;
    // False when another training player is bound; binds `player` when nobody is.
    bool AcceptTrainingPlayer(const players::PlayerRef& player) noexcept;
    // The highlight moved to the occupied spawn nearest to `player`.
    void RefreshSpawnHighlight(const players::PlayerRef& player) noexcept;
    // The highlight and the occupied spawns dropped and the markers idle, without the check
    // whether anything is highlighted.
    void DropSpawnHighlight() noexcept;
    void PublishSpawnStatus() noexcept { spawns_.PublishSpawnStatus(ctx_.status); }

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    NadesMarkerSet& markers_;
    SpawnMarkerSet& spawnMarkers_;
    // The two output subscription ids.
    NadesScheduledHandles& handles_;
    NadesSpawnPoints& spawns_;
};

}  // namespace vorelix::nades
