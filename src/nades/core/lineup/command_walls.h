#pragma once
// CommandWalls: the walls of command help the map's content places in the world (a panel and
// its rows of text per placement), shown while the walls are visible, and the edit mode in which
// the training player places or moves one wall and prints the map's entry for the content file.
//
// Its operations answer neutrally until the walls are written: nothing is shown (false),
// nothing is edited and clearing changes nothing.
//
// Game thread only; nothing throws.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "entities/entity_token.h"
#include "nades/core/lineup/boundary_capture.h"
#include "nades/core/nades_chat_syntax.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/tools/command_wall_config.h"
#include "nades/tools/nades_marker_set.h"
#include "players/player_identity.h"

namespace vorelix::nades {

struct CommandWallEditState {
    players::PlayerRef editor;
    CommandWallPlacement placement;
    std::uint64_t index = 0;  // in the map's list; only when editing an existing placement
    bool editingExisting = false;
    bool active = false;
};

class CommandWalls {
  public:
    static constexpr std::string_view kWallOwner = "business.nades.command_wall";

    CommandWalls(NadesModuleContext& context, NadesFeatureHost& host, NadesMarkerSet& markers,
                 BoundaryCapture& captures) noexcept;
    CommandWalls(const CommandWalls&) = delete;
    CommandWalls& operator=(const CommandWalls&) = delete;

    bool ToggleCommandWall(bool& visible, std::string& error) noexcept;
    bool RefreshCommandWall(std::string_view reason, std::string& error) noexcept;
    void ClearCommandWall(std::string_view reason) noexcept;
    void HandleWallMark(const players::PlayerRef& player, std::uint64_t index,
                        bool has_index) noexcept;
    void HandleWallOutput(const players::PlayerRef& player) noexcept;
    // True when the nudge belonged to this player's active edit, whatever its outcome.
    bool HandleWallNudge(const players::PlayerRef& player, char axis, float delta) noexcept;
    void ClearCommandWallEdit(std::string_view reason, bool notify) noexcept;
    bool RefreshCommandWallEditPreview(std::string_view reason, std::string& error) noexcept;

    const CommandWallEditState& EditState() const noexcept { return edit_; }
    std::size_t WallEntityCount() const noexcept { return wallEntities_.size(); }

  private:
    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] NadesMarkerSet& markers_;
    [[maybe_unused]] BoundaryCapture& captures_;
    // The panel and text entities of every wall shown, in creation order.
    std::vector<entities::EntityToken> wallEntities_;
    CommandWallEditState edit_;
};

}  // namespace vorelix::nades
