#pragma once
// SimMapEntities: the entities a map's own file brings, spawned at every map start (inside
// StartupServer, before level init, as the game loads a map's entities). A small table of
// (map, designer name, target name, origin) rows: de_mirage and de_nuke hold the entities the
// Prefire clean-up looks for by target name and by origin, with neighbours just inside and just
// outside its 2-unit tolerance and look-alikes it must leave; every map (map name "*") holds
// its objectives, two "func_bomb_target" and two "func_buyzone", spawned after the map's own.
//
// Each row is made as the game makes a map entity (create by designer name, then spawn with
// "targetname" and "origin" key values); the spawn puts the row's origin into the body
// component's scene node the create gave it, so both the game's state and the Schema chain
// m_CBodyComponent -> m_pSceneNode -> m_vecAbsOrigin read it. A map start first removes the
// previous map's table entities that still live. Game thread only.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sim/server/sim_entity_lifecycle.h"
#include "sim/server/sim_players.h"

namespace vorelix::sim::server {

struct SimMapEntityRow {
    std::string_view map;  // "*": every map
    std::string_view designer;
    std::string_view targetName;  // empty: none
    std::array<float, 3> origin{};
};

class SimMapEntities {
  public:
    // Every row, in spawn order.
    static std::span<const SimMapEntityRow> Rows() noexcept;

    // `lifecycle` makes the entities; both must outlive this.
    SimMapEntities(PlayerWorld world, SimEntityLifecycle& lifecycle);
    SimMapEntities(const SimMapEntities&) = delete;
    SimMapEntities& operator=(const SimMapEntities&) = delete;

    // The map start: the previous table entities go, then the rows of `map` (exact name) come.
    void Start(std::string_view map);
    // The handles of the entities the last Start made, in row order (some may be gone since).
    const std::vector<std::uint32_t>& Spawned() const noexcept { return spawned_; }

  private:
    PlayerWorld world_;
    SimEntityLifecycle& lifecycle_;
    std::vector<std::uint32_t> spawned_;
};

}  // namespace vorelix::sim::server
