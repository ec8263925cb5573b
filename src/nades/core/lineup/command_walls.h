#pragma once
// CommandWalls: the walls of command help the map's content places in the world (a panel and
// its rows of text per placement), shown while the walls are visible, and the edit mode in which
// the training player places or moves one wall and prints the map's entry for the content file.
//
// The walls stand while they are visible, a session runs and the map's content places any; every
// refresh clears what stood before and builds again. During an edit only the edited wall stands,
// as a preview; when the edit ends the map's walls come back. The edit replies go to the player
// in the start request's locale (else the session's, else English), the wall texts speak Chinese
// or English (command_wall_layout.h), and the console gets one line per refresh, clear and output.
// ".wall_output" prints the map's entry to chat and console and writes no file.
//
// Game thread only; nothing throws.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "entities/entity_token.h"
#include "nades/core/lineup/boundary_capture.h"
#include "nades/core/nades_chat_syntax.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/tools/command_wall_config.h"
#include "nades/tools/command_wall_layout.h"
#include "nades/tools/nades_marker_set.h"
#include "players/player_identity.h"

namespace vorelix::training {
class PreAimSceneEntities;
}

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

    // `guides` holds the guide-line preview an edit start removes.
    CommandWalls(NadesModuleContext& context, NadesFeatureHost& host, NadesMarkerSet& markers,
                 BoundaryCapture& captures, training::PreAimSceneEntities& guides) noexcept;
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

    // The session ends: the edit is dropped without a refresh or a reply.
    void DropEdit() noexcept { edit_.active = false; }
    // The runtime reset: the walls' tokens are released for the deferred removal and the edit
    // is dropped.
    void Reset() noexcept;

    const CommandWallEditState& EditState() const noexcept { return edit_; }
    std::size_t WallEntityCount() const noexcept { return wallEntities_.size(); }

  private:
    // Lays one wall out around `placement` and creates its panel and texts, appending their
    // tokens. A panel that cannot be made is skipped with a console line; the first text that
    // cannot be made ends the spawn with false, its tokens so far left for the caller to clear.
    bool SpawnCommandWallPanel(const CommandWallPlacement& placement,
                               std::span<const CommandWallRow> rows, std::string& error);
    bool RefreshWalls(std::string_view reason, std::string& error);
    bool RefreshPreview(std::string_view reason, std::string& error);
    // The player is the editor of the active edit: both complete and the same.
    bool IsEditor(const players::PlayerRef& player) const noexcept;
    // Ends the boundary and guide-line captures and removes their previews.
    void EndOtherCaptures() noexcept;
    // The edit replies' locale: the start request's, else the session's, else "en".
    std::string MessageLocale() const;
    void Reply(std::int32_t slot, const NadesReplyText& text);
    void ReplyFormatted(std::int32_t slot, const NadesReplyText& text,
                        std::span<const std::string_view> arguments);

    NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    NadesMarkerSet& markers_;
    BoundaryCapture& captures_;
    training::PreAimSceneEntities& guides_;
    // The panel and text entities of every wall shown, in creation order.
    std::vector<entities::EntityToken> wallEntities_;
    CommandWallEditState edit_;
};

}  // namespace vorelix::nades
