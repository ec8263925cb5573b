/*
 * Spawns a map's command walls, each a background panel with text labels, and lets one player at a
 * time edit a placement in the game. A refresh removes the spawned entities and builds them again,
 * from the map's config or, while an edit is active, from the edited placement alone. Both cases
 * share one list of entity tokens and the shown flag in the module context, which must be on
 * before a refresh draws anything. An edit starts with a mark, is changed by nudges, and can be
 * printed as config text; the config itself is only read here.
 */
#include "nades/core/lineup/command_walls.h"

#include <cmath>
#include <optional>
#include <utility>

#include "nades/tools/nades_text.h"
#include "players/player_service.h"
#include "runtime/log.h"
#include "training/services/pre_aim_scene_entities.h"

namespace vorelix::nades {
namespace {

// Each reply pairs a translation key with the English text used as its fallback. The numbers in
// braces are filled by position, so a translation has to keep the meaning of each number.
constexpr NadesReplyText kWallRequiresLivePlayer = {
    "nades.commandWallEdit.requiresLivePlayer",
    "[Nades] Command wall edit requires a live player."};
constexpr NadesReplyText kWallConfigLoadFailed = {
    "nades.commandWallEdit.configLoadFailed",
    "[Nades] Command wall config could not be loaded: [red]{0}[/]."};
constexpr NadesReplyText kWallIndexRange = {"nades.commandWallEdit.indexRange",
                                            "[Nades] Command wall index must be 1-{0}."};
constexpr NadesReplyText kWallConfigMissing = {"nades.commandWallEdit.configMissing",
                                               "[Nades] This map has no command wall config yet."};
constexpr NadesReplyText kWallReadViewFailed = {
    "nades.commandWallEdit.readViewFailed", "[Nades] Failed to read your view angle: [red]{0}[/]."};
constexpr NadesReplyText kWallReadPositionFailed = {
    "nades.commandWallEdit.readPositionFailed",
    "[Nades] Failed to read your position: [red]{0}[/]."};
constexpr NadesReplyText kWallInvalidPlacement = {"nades.commandWallEdit.invalidPlacement",
                                                  "[Nades] Command wall placement is invalid."};
constexpr NadesReplyText kWallPreviewFailed = {"nades.commandWallEdit.previewFailed",
                                               "[Nades] Command wall preview failed: [red]{0}[/]."};
constexpr NadesReplyText kWallStartedExisting = {"nades.commandWallEdit.startedExisting",
                                                 "[Nades] Editing command wall [lime]{0}[/]."};
constexpr NadesReplyText kWallStartedNew = {"nades.commandWallEdit.startedNew",
                                            "[Nades] Command wall edit started at your position."};
constexpr NadesReplyText kWallUsage = {
    "nades.commandWallEdit.usage",
    "[Nades] Use [yellow].wall_x+2[/], [yellow].wall_yaw-5[/], [yellow].wall_output[/], or "
    "[yellow].wall_clear[/]."};
constexpr NadesReplyText kWallNoActiveEdit = {
    "nades.commandWallEdit.noActiveEdit",
    "[Nades] Start command wall edit with [yellow].wall_mark[/] first."};
constexpr NadesReplyText kWallOutputHeader = {
    "nades.commandWallEdit.outputHeader",
    "[Nades] Command wall config output ([lime]{0}[/] placements):"};
constexpr NadesReplyText kWallOutputHint = {
    "nades.commandWallEdit.outputHint",
    "[Nades] Replace this map entry in data/nades/command-walls.json."};
constexpr NadesReplyText kWallCleared = {"nades.commandWallEdit.cleared",
                                         "[Nades] Command wall edit cleared."};
constexpr NadesReplyText kWallNudgeInvalidDelta = {"nades.commandWallEdit.nudgeInvalidDelta",
                                                   "[Nades] Command wall nudge delta is invalid."};
constexpr NadesReplyText kWallNudgeInvalidAxis = {
    "nades.commandWallEdit.nudgeInvalidAxis",
    "[Nades] Command wall nudge axis must be x, y, z, or yaw."};
constexpr NadesReplyText kWallNudgeTooFar = {
    "nades.commandWallEdit.nudgeTooFar", "[Nades] Command wall nudge would move the wall too far."};
// Filled in this order: the change made, then the resulting x, y, z and yaw.
constexpr NadesReplyText kWallNudged = {
    "nades.commandWallEdit.nudged", "[Nades] Command wall nudged {0} -> ({1}, {2}, {3}) yaw {4}."};

// Fixed error texts for failures that bring no text of their own, such as an exception. They are
// not translated, even where they end up inside a translated reply.
constexpr std::string_view kWallRefreshFailedText = "Nades command wall refresh failed.";
constexpr std::string_view kWallEditInvalidText = "Nades command wall edit placement is invalid.";
constexpr std::string_view kWallPreviewFailedText = "Nades command wall edit preview failed.";
constexpr std::string_view kWallTextFailedText = "Nades command wall text entity creation failed.";

// Largest size of a single nudge in either direction, the limit itself included. It applies to yaw
// as well as to the three coordinates.
constexpr float kWallMaxNudge = 4096.0F;
// A "getpos" pose stands at eye height; the wall's base is this far below it.
constexpr float kWallEyeHeight = 44.0F;

// The "%.*s" format takes its length as an int, and a string_view need not end in a null
// character.
int WallLength(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

// The returned pointer may point into `error`, so use it only while that string lives and is
// unchanged.
const char* WallErrorOrUnknown(const std::string& error) noexcept {
    return error.empty() ? "unknown" : error.c_str();
}

}  // namespace

// All five are kept as references, so they must outlive this object.
CommandWalls::CommandWalls(NadesModuleContext& context, NadesFeatureHost& host,
                           NadesMarkerSet& markers, BoundaryCapture& captures,
                           training::PreAimSceneEntities& guides) noexcept
    : ctx_(context), host_(host), markers_(markers), captures_(captures), guides_(guides) {}

// ---- Walls -----------------------------------------------------------------------------------

bool CommandWalls::ToggleCommandWall(bool& visible, std::string& error) noexcept {
    // Flips the shown flag before refreshing, because a refresh with the flag off draws nothing
    // and still reports success. If the refresh fails, the flag goes back to off.
    error.clear();
    const bool was_visible = ctx_.commandWallShown;
    ctx_.commandWallShown = !was_visible;
    if (was_visible) {
        // Hiding does not end an active edit: its placement is kept, and the next nudge shows the
        // wall again.
        ClearCommandWall("chat-toggle:off");
        visible = false;
        return true;
    }
    // True also when there was nothing to spawn, for example on a map without a config, so
    // `visible` then reports the flag and not the presence of entities.
    if (RefreshCommandWall("chat-toggle:on", error)) {
        visible = true;
        return true;
    }
    ctx_.commandWallShown = false;
    visible = false;
    return false;
}

// Main entry for redrawing: it picks between the edit preview and the map's own walls. Success
// means that nothing went wrong, not that a wall is standing.
bool CommandWalls::RefreshCommandWall(std::string_view reason, std::string& error) noexcept {
    error.clear();
    // During an edit only the edited placement is drawn; the map's other walls stay away until the
    // edit is cleared.
    if (edit_.active) {
        return RefreshCommandWallEditPreview(reason, error);
    }
    // Clearing comes before the checks, so a hidden wall, an inactive session or an empty map name
    // also loses the entities of the last refresh.
    ClearCommandWall(reason);
    if (!ctx_.commandWallShown || !ctx_.status.active || ctx_.status.mapName.empty()) {
        return true;
    }
    // The function is noexcept while building strings and vectors can throw, so exceptions must
    // stop here. Walls spawned before the exception are removed, leaving no partial set.
    try {
        return RefreshWalls(reason, error);
    } catch (...) {
        error = kWallRefreshFailedText;
        ClearCommandWall("command-wall-refresh-exception");
        return false;
    }
}

bool CommandWalls::RefreshWalls(std::string_view reason, std::string& error) {
    const std::string& map = ctx_.status.mapName;
    std::vector<CommandWallPlacement> placements;
    bool found = false;
    if (!CommandWallConfig::Load(ctx_.bindings.content, map, placements, found, error)) {
        runtime::Log::Printf(
            "[VORELIX] nades command wall failed map=%s reason=%.*s stage=config-load path=%.*s "
            "error=%s\n",
            map.c_str(), WallLength(reason), reason.data(), WallLength(kCommandWallContentPath),
            kCommandWallContentPath.data(), WallErrorOrUnknown(error));
        return false;
    }
    // A map without an entry is a normal case: it is logged and counts as success, and the shown
    // flag stays on.
    if (!found) {
        runtime::Log::Printf(
            "[VORELIX] nades command wall skipped map=%s reason=%.*s config=missing path=%.*s\n",
            map.c_str(), WallLength(reason), reason.data(), WallLength(kCommandWallContentPath),
            kCommandWallContentPath.data());
        return true;
    }
    if (placements.empty()) {
        runtime::Log::Printf(
            "[VORELIX] nades command wall skipped map=%s reason=%.*s visible=%s placements=0 "
            "path=%.*s\n",
            map.c_str(), WallLength(reason), reason.data(), ctx_.commandWallShown ? "yes" : "no",
            WallLength(kCommandWallContentPath), kCommandWallContentPath.data());
        return true;
    }
    const std::string locale = ResolveCommandWallLocale(ctx_.status.locale);
    // The rows depend on the locale and not on the placement, so one set serves every wall of the
    // map.
    const std::vector<CommandWallRow> rows = BuildCommandWallLines(ctx_.bindings.localizer, locale);
    const std::size_t previous = wallEntities_.size();
    for (const CommandWallPlacement& placement : placements) {
        if (!SpawnCommandWallPanel(placement, rows, error)) {
            // One failed placement also takes down those spawned before it. With three placements,
            // a failure at the third removes the first two as well.
            ClearCommandWall("command-wall-refresh-failed");
            return false;
        }
    }
    runtime::Log::Printf(
        "[VORELIX] nades command wall spawned map=%s reason=%.*s locale=%s placements=%zu "
        "entities=%zu previous=%zu backgroundMode=model model=%.*s alpha=%u scale=%.2f "
        "path=%.*s\n",
        map.c_str(), WallLength(reason), reason.data(), locale.c_str(), placements.size(),
        wallEntities_.size(), previous, WallLength(kCommandWallPanelModel),
        kCommandWallPanelModel.data(), static_cast<unsigned>(kCommandWallPanelAlpha),
        static_cast<double>(kCommandWallPanelScale), WallLength(kCommandWallContentPath),
        kCommandWallContentPath.data());
    return true;
}

// Removes the entities only; the shown flag and the edit state are left to the caller. The reason
// goes no further than the log.
void CommandWalls::ClearCommandWall(std::string_view reason) noexcept {
    // Refreshes call this each time, so returning early keeps clears that remove nothing out of
    // the log.
    if (wallEntities_.empty()) {
        return;
    }
    const std::size_t held = wallEntities_.size();
    for (entities::EntityToken& token : wallEntities_) {
        // A removal error is dropped and the list is emptied regardless, so no token is tried
        // twice.
        std::string ignored;
        static_cast<void>(markers_.RemoveMarkerToken(token, ignored));
    }
    wallEntities_.clear();
    runtime::Log::Printf("[VORELIX] nades command wall cleared reason=%.*s entities=%zu\n",
                         WallLength(reason), reason.data(), held);
}

// Unlike ClearCommandWall, this does not go through the marker set: tokens are released directly
// and the edit returns to its default state, without a log line or a reply. The shown flag in the
// context is not touched.
void CommandWalls::Reset() noexcept {
    for (entities::EntityToken& token : wallEntities_) {
        token.Release();
    }
    wallEntities_.clear();
    edit_ = CommandWallEditState{};
}

// Adds each token to the shared list as soon as its entity exists. On failure the entities made so
// far are still in that list, so the caller has to clear it, as both refresh paths do.
bool CommandWalls::SpawnCommandWallPanel(const CommandWallPlacement& placement,
                                         std::span<const CommandWallRow> rows, std::string& error) {
    const CommandWallLayout layout = LayoutCommandWall(placement, rows);
    NadesWorldPanelRequest panel;
    panel.model = kCommandWallPanelModel;
    panel.position = layout.panelPosition;
    panel.angles = layout.panelAngles;
    panel.scale = kCommandWallPanelScale;
    panel.alpha = kCommandWallPanelAlpha;
    // The panel has its own error string, so a failed background does not leave its text in the
    // caller's `error` when the labels succeed.
    std::string panel_error;
    std::optional<entities::EntityToken> panel_token =
        markers_.CreateWorldPanel(kWallOwner, panel, panel_error);
    // The background is optional: without it the failure is logged and the text is still spawned.
    // A failed label, by contrast, fails the whole wall.
    if (panel_token) {
        wallEntities_.push_back(std::move(*panel_token));
    } else {
        runtime::Log::Printf("[VORELIX] nades command wall panel skipped error=%s\n",
                             WallErrorOrUnknown(panel_error));
    }
    for (const CommandWallTextPlacement& text : layout.texts) {
        // The layout refers to its texts by row and cell index, so these must be the same rows
        // that were passed to LayoutCommandWall.
        const CommandWallCell& cell = rows[text.row][text.cell];
        NadesWorldTextLabelRequest label;
        label.text = cell.text;
        label.position = text.position;
        label.angles = text.angles;
        label.worldUnitsPerPixel = kCommandWallUnitsPerPixel;
        label.fontSize = text.fontSize;
        label.color = cell.color;
        label.justifyHorizontal = text.justifyHorizontal;
        label.justifyVertical = 1;
        label.reorientMode = 0;
        std::optional<entities::EntityToken> token =
            markers_.CreateWorldTextLabel(kWallOwner, label, error);
        if (!token) {
            // Callers show this text to the player, so a failure without a message gets a fixed
            // one.
            if (error.empty()) {
                error = kWallTextFailedText;
            }
            return false;
        }
        wallEntities_.push_back(std::move(*token));
    }
    return true;
}

// ---- Edit mode -------------------------------------------------------------------------------

bool CommandWalls::RefreshCommandWallEditPreview(std::string_view reason,
                                                 std::string& error) noexcept {
    // Redraws the edited placement in place of whatever is standing. An edit hidden by the toggle
    // returns true here with nothing drawn, which is why mark and nudge switch the shown flag on
    // first.
    error.clear();
    ClearCommandWall(reason);
    if (!edit_.active || !ctx_.commandWallShown || !ctx_.status.active) {
        return true;
    }
    // Mark and nudge check the placement before storing it; this check keeps the rule for any
    // other route, before an entity is created.
    if (!IsValidWallPlacement(edit_.placement)) {
        error = kWallEditInvalidText;
        return false;
    }
    try {
        return RefreshPreview(reason, error);
    } catch (...) {
        error = kWallPreviewFailedText;
        ClearCommandWall("command-wall-edit-refresh-exception");
        return false;
    }
}

bool CommandWalls::RefreshPreview(std::string_view reason, std::string& error) {
    const std::string locale = ResolveCommandWallLocale(ctx_.status.locale);
    const std::vector<CommandWallRow> rows = BuildCommandWallLines(ctx_.bindings.localizer, locale);
    const std::size_t previous = wallEntities_.size();
    // Takes the same spawning path as the configured walls, so the preview has the panel and text
    // that a config placement would get.
    if (!SpawnCommandWallPanel(edit_.placement, rows, error)) {
        ClearCommandWall("command-wall-edit-refresh-failed");
        return false;
    }
    const CommandWallPlacement& p = edit_.placement;
    runtime::Log::Printf(
        "[VORELIX] nades command wall edit preview spawned map=%s reason=%.*s locale=%s "
        "entities=%zu previous=%zu origin=(%.2f %.2f %.2f) yaw=%.2f\n",
        ctx_.status.mapName.c_str(), WallLength(reason), reason.data(), locale.c_str(),
        wallEntities_.size(), previous, static_cast<double>(p.x), static_cast<double>(p.y),
        static_cast<double>(p.z), static_cast<double>(p.yaw));
    return true;
}

// Starts an edit, either of an existing placement by its number or of a new one at the player's
// pose. The new state is built aside in `next`, so a mark refused by the checks leaves the running
// edit and the other captures as they were. An accepted mark replaces the current edit, whoever
// its editor was.
void CommandWalls::HandleWallMark(const players::PlayerRef& player, std::uint64_t index,
                                  bool has_index) noexcept {
    try {
        players::PlayerService* players = ctx_.bindings.players;
        bool alive = false;
        std::string error;
        // The order matters: the null test must precede the calls. IsAlive has to succeed and also
        // set `alive`; either one failing refuses the mark.
        if (players == nullptr || players->IsBot(player) || player.slot < 0 ||
            !players->IsAlive(player, alive, error) || !alive) {
            Reply(player.slot, kWallRequiresLivePlayer);
            return;
        }
        CommandWallEditState next;
        next.editor = player;
        if (has_index) {
            std::vector<CommandWallPlacement> placements;
            bool found = false;
            if (!CommandWallConfig::Load(ctx_.bindings.content, ctx_.status.mapName, placements,
                                         found, error)) {
                const std::string_view arguments[] = {error};
                ReplyFormatted(player.slot, kWallConfigLoadFailed, arguments);
                return;
            }
            if (!found || placements.empty()) {
                Reply(player.slot, kWallConfigMissing);
                return;
            }
            // The number is 1-based and unsigned, so 0 must be refused before 1 is subtracted.
            // With 3 placements, 1 to 3 are accepted and 3 selects element 2.
            if (index < 1 || index > placements.size()) {
                const std::string count = std::to_string(placements.size());
                const std::string_view arguments[] = {count};
                ReplyFormatted(player.slot, kWallIndexRange, arguments);
                return;
            }
            next.placement = placements[index - 1];
            next.index = index - 1;
            next.editingExisting = true;
        } else {
            players::PlayerVector angles{};
            // The view angles are a second source, asked only when the eye angles cannot be read;
            // the mark is refused only if both fail.
            if (!players->GetEyeAngles(player, angles, error) &&
                !players->GetViewAngles(player, angles, error)) {
                const std::string_view arguments[] = {error};
                ReplyFormatted(player.slot, kWallReadViewFailed, arguments);
                return;
            }
            players::PlayerVector position{};
            if (!players->GetPosition(player, position, error)) {
                const std::string_view arguments[] = {error};
                ReplyFormatted(player.slot, kWallReadPositionFailed, arguments);
                return;
            }
            // The wall is turned a quarter turn from the player's yaw: looking at 30 gives 120. If
            // NormalizeAngle180 has no result the raw sum is kept, and the placement check below
            // decides.
            const float yaw = angles[1] + 90.0F;
            // A reported z of 100 gives a wall base at 56.
            next.placement = {position[0], position[1], position[2] - kWallEyeHeight,
                              NormalizeAngle180(yaw).value_or(yaw)};
        }
        if (!IsValidWallPlacement(next.placement)) {
            Reply(player.slot, kWallInvalidPlacement);
            return;
        }
        // Done only once nothing can refuse the mark any more, so a mistyped command does not cost
        // the player a boundary or guide capture.
        EndOtherCaptures();
        next.active = true;
        edit_ = next;
        ctx_.commandWallShown = true;
        // A failed preview does not cancel the edit: it stays active, so the player can still
        // nudge, print or clear it.
        if (!RefreshCommandWallEditPreview("wall-edit-start", error)) {
            const std::string_view arguments[] = {error};
            ReplyFormatted(player.slot, kWallPreviewFailed, arguments);
            return;
        }
        if (edit_.editingExisting) {
            const std::string number = std::to_string(edit_.index + 1);
            const std::string_view arguments[] = {number};
            ReplyFormatted(player.slot, kWallStartedExisting, arguments);
        } else {
            Reply(player.slot, kWallStartedNew);
        }
        Reply(player.slot, kWallUsage);
    } catch (...) {
        // Out of memory: the command ends without a reply.
    }
}

// Prints the map's complete list of placements with the edit merged in. The merge happens in a
// freshly loaded local copy, so the edit goes on and printing twice does not add a new wall twice.
void CommandWalls::HandleWallOutput(const players::PlayerRef& player) noexcept {
    try {
        if (!IsEditor(player)) {
            Reply(player.slot, kWallNoActiveEdit);
            return;
        }
        const std::string& map = ctx_.status.mapName;
        std::vector<CommandWallPlacement> placements;
        bool found = false;
        std::string error;
        if (!CommandWallConfig::Load(ctx_.bindings.content, map, placements, found, error)) {
            const std::string_view arguments[] = {error};
            ReplyFormatted(player.slot, kWallConfigLoadFailed, arguments);
            return;
        }
        if (!IsValidWallPlacement(edit_.placement)) {
            Reply(player.slot, kWallInvalidPlacement);
            return;
        }
        // The config is loaded again here and may have changed since the mark, so both its
        // presence and the index are checked anew. An edit of element 2 is refused if only 2
        // placements remain.
        if (edit_.editingExisting) {
            if (!found || placements.empty()) {
                Reply(player.slot, kWallConfigMissing);
                return;
            }
            if (edit_.index >= placements.size()) {
                const std::string count = std::to_string(placements.size());
                const std::string_view arguments[] = {count};
                ReplyFormatted(player.slot, kWallIndexRange, arguments);
                return;
            }
            placements[edit_.index] = edit_.placement;
        } else {
            // A new wall goes after the loaded ones; this is also the path for a map that has no
            // entry yet.
            placements.push_back(edit_.placement);
        }
        const std::string map_name =
            map.empty() ? std::string("unknown") : NormalizeCommandWallMapName(map);
        const std::vector<std::string> lines = BuildWallOutputLines(map_name, placements);
        const std::string count = std::to_string(placements.size());
        const std::string_view arguments[] = {count};
        ReplyFormatted(player.slot, kWallOutputHeader, arguments);
        runtime::Log::Printf("[VORELIX] nades command wall output begin map=%s\n",
                             map_name.c_str());
        // The log copy carries no prefix, so the bare config text stands between the begin and end
        // lines.
        for (const std::string& line : lines) {
            ctx_.messages.SendChatMessage(player.slot, line);
            runtime::Log::Printf("%s\n", line.c_str());
        }
        Reply(player.slot, kWallOutputHint);
        runtime::Log::Printf("[VORELIX] nades command wall output end\n");
    } catch (...) {
        // Out of memory: the command ends without a reply.
    }
}

// Returns false only when the player is not the active editor. A refused nudge still returns true,
// because it was this player's and has been answered.
bool CommandWalls::HandleWallNudge(const players::PlayerRef& player, char axis,
                                   float delta) noexcept {
    if (!IsEditor(player)) {
        return false;
    }
    try {
        // The finite test is needed on its own, since NaN would pass both comparisons. A delta of
        // -4096 is accepted, 4097 is not.
        if (!std::isfinite(delta) || delta == 0.0F || std::fabs(delta) > kWallMaxNudge) {
            Reply(player.slot, kWallNudgeInvalidDelta);
            return true;
        }
        const char lower = runtime::AsciiLower(axis);
        // The change is made on a copy, so a refused axis or result leaves the edit's placement as
        // it was.
        CommandWallPlacement moved = edit_.placement;
        switch (lower) {
            case 'a': {
                // Yaw wraps instead of growing: 179 plus 5 is 184, the same direction as -176.
                const float yaw = moved.yaw + delta;
                moved.yaw = NormalizeAngle180(yaw).value_or(yaw);
                break;
            }
            case 'x':
                moved.x += delta;
                break;
            case 'y':
                moved.y += delta;
                break;
            case 'z':
                moved.z += delta;
                break;
            default:
                Reply(player.slot, kWallNudgeInvalidAxis);
                return true;
        }
        // The limit on delta covers one step only; this bounds the position that many steps add up
        // to.
        if (!IsValidWallPlacement(moved)) {
            Reply(player.slot, kWallNudgeTooFar);
            return true;
        }
        edit_.placement = moved;
        // A nudge brings back a wall hidden by the toggle; with the flag off the preview would
        // succeed without drawing.
        ctx_.commandWallShown = true;
        std::string error;
        // The moved placement is already stored, so a failed preview does not undo the nudge and
        // the next one starts from the new position.
        if (!RefreshCommandWallEditPreview("wall-edit-nudge", error)) {
            const std::string_view arguments[] = {error};
            ReplyFormatted(player.slot, kWallPreviewFailed, arguments);
            return true;
        }
        std::string change = lower == 'a' ? std::string("yaw") : std::string(1, lower);
        // A negative number brings its own minus sign, so only the plus has to be added. Zero was
        // refused above.
        if (delta >= 0.0F) {
            change += '+';
        }
        change += FormatFixed6(delta);
        const std::string x = FormatFixed6(moved.x);
        const std::string y = FormatFixed6(moved.y);
        const std::string z = FormatFixed6(moved.z);
        const std::string yaw = FormatFixed6(moved.yaw);
        const std::string_view arguments[] = {change, x, y, z, yaw};
        ReplyFormatted(player.slot, kWallNudged, arguments);
    } catch (...) {
        // Out of memory: the nudge was this editor's all the same.
    }
    return true;
}

// Ends the edit whoever owns it and brings back the map's configured walls. Without an active edit
// it does nothing, not even a reply.
void CommandWalls::ClearCommandWallEdit(std::string_view reason, bool notify) noexcept {
    if (!edit_.active) {
        return;
    }
    // Must come before the refresh below, which would otherwise draw the edit preview again. The
    // rest of the edit state stays, so the editor's slot can still be read.
    edit_.active = false;
    ClearCommandWall(reason);
    const std::int32_t editor = edit_.editor.slot;
    const bool tell = notify && editor >= 0;
    try {
        if (tell) {
            Reply(editor, kWallCleared);
        }
        // Marking switched the shown flag on and nothing here restores its earlier value, so walls
        // hidden before the edit appear after it unless they were toggled off meanwhile.
        if (ctx_.commandWallShown && ctx_.status.active) {
            std::string error;
            if (!RefreshCommandWall("wall-edit-clear", error) && tell && !error.empty()) {
                ctx_.messages.SendChatMessage(editor, error);
            }
        }
    } catch (...) {
        // Out of memory: the edit has ended; the walls come back at the next refresh.
    }
}

// ---- Helpers ---------------------------------------------------------------------------------

bool CommandWalls::IsEditor(const players::PlayerRef& player) const noexcept {
    // The active flag has to be tested too, because a cleared edit keeps its editor.
    return edit_.active && edit_.editor == player;
}

// Clearing the guide-line capture leaves its preview standing, so the guides have to be removed
// separately.
void CommandWalls::EndOtherCaptures() noexcept {
    captures_.ClearBoundaryCapture();
    captures_.ClearGuideLineCapture();
    guides_.RemoveGuides();
}

// Language of the replies: the session's own locale first, then the status locale, then English.
// The wall text is resolved from the status locale alone, so the two can differ.
std::string CommandWalls::MessageLocale() const {
    if (!ctx_.session.payload.locale.empty()) {
        return ctx_.session.payload.locale;
    }
    if (!ctx_.status.locale.empty()) {
        return ctx_.status.locale;
    }
    return "en";
}

// Builds strings and may throw, so it is called inside the try blocks of the noexcept commands.
void CommandWalls::Reply(std::int32_t slot, const NadesReplyText& text) {
    ctx_.messages.SendChatMessage(
        slot,
        TranslateOrFallback(ctx_.bindings.localizer, MessageLocale(), text.key, text.fallback));
}

// The arguments are views into the caller's strings, which must live until this call returns; the
// first one fills {0}.
void CommandWalls::ReplyFormatted(std::int32_t slot, const NadesReplyText& text,
                                  std::span<const std::string_view> arguments) {
    ctx_.messages.SendChatMessage(slot, FormatLocalized(ctx_.bindings.localizer, MessageLocale(),
                                                        text.key, arguments, text.fallback));
}

}  // namespace vorelix::nades
