// Billboard authoring: the ".logo" chat lines and the one preview billboard they act on. An
// author stands where a billboard should go, marks it, moves it in small steps and prints the
// placement as an entry of the billboard document. Registration also declares the billboard's
// model, material and texture in the game session's resource manifest, which the configured
// billboards rely on as well.

#include "plugin/branding/logo_billboards.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command_service.h"
#include "engine/entities/entity_system.h"
#include "engine/manifest/resource_manifest_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/pending_entity.h"
#include "json/json_writer.h"
#include "players/player_service.h"
#include "plugin/branding/logo_billboard_assets.h"
#include "plugin/branding/logo_debug_command.h"
#include "runtime/console_safe_text.h"
#include "runtime/number_text.h"
#include "runtime/text_trim.h"
#include "ui/hud_service.h"

namespace vorelix::plugin::branding {
namespace {

// Separate from the configured billboards' owner, so the author's preview is created under its own
// name.
constexpr std::string_view kPreviewOwner = "debug.logo_billboard";
constexpr std::string_view kPreviewDesigner = "prop_dynamic";
// The billboard stands this far above the player's feet.
constexpr float kPreviewHeight = 54.0f;

constexpr const char* YesNo(bool value) noexcept {
    return value ? "yes" : "no";
}

// Gives the int that ".*" in the format strings needs; the views are printed by length, not up to
// a null byte.
constexpr int Length(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

constexpr double D(float value) noexcept {
    return static_cast<double>(value);
}

// A reply in the player's chat area; the HUD's own sentence when it was refused.
std::string Reply(ui::HudService& hud, std::int32_t slot, std::string_view text) {
    // Returns an empty text on success. Most callers ignore the result; ClearPreview puts it in
    // its log line.
    std::string error;
    // The sign is tested before the cast, since -1 would turn into slot 4294967295. The short
    // circuit also keeps the HUD out of it when there is no slot.
    if (slot < 0 ||
        !hud.Print(static_cast<std::uint32_t>(slot), ui::HudService::kChatChannel, text, error)) {
        // Filled in for a negative slot and also for a refusal without a sentence, so that an
        // empty result can mean nothing but success.
        if (error.empty()) {
            error = "Billboard reply requires a player slot.";
        }
    }
    return error;
}

// "x", "y", "z", or "yaw" for 'a'.
std::string_view AxisName(char axis) noexcept {
    // The default stands for 'a'; NudgePreview turns away other letters before it asks for a name.
    switch (axis) {
        case 'x':
            return "x";
        case 'y':
            return "y";
        case 'z':
            return "z";
        default:
            return "yaw";
    }
}

std::string Vec3(const std::array<float, 3>& v) {
    return runtime::FormatFloat2(v[0]) + " " + runtime::FormatFloat2(v[1]) + " " +
           runtime::FormatFloat2(v[2]);
}

// The preview as one entry of the billboard document.
std::string ConfigObject(const LogoBillboardPreview& preview) {
    // Builds one element for a map's "billboards" array, so it carries no map name. The model and
    // material constants go in unescaped and must therefore hold no quotes or backslashes.
    std::string text = "{\"type\":\"billboard\",\"model\":\"";
    text.append(kLogoBillboardModel).append("\",\"material\":\"").append(kLogoBillboardMaterial);
    text.append("\",\"origin\":[");
    for (std::size_t i = 0; i < 3; ++i) {
        // The comma is put before each number but the first, giving [a,b,c] with none trailing.
        text.append(i == 0 ? "" : ",").append(runtime::FormatFloat2(preview.origin[i]));
    }
    text.append("],\"angles\":[");
    for (std::size_t i = 0; i < 3; ++i) {
        text.append(i == 0 ? "" : ",").append(runtime::FormatFloat2(preview.angles[i]));
    }
    text.append("]}");
    return text;
}

// The active map's name, or "unknown".
std::string MapNameOf(const LogoBillboardMap& map) {
    // Copies the name, so the log calls do not depend on how long the engine's view stays valid.
    return map.active && !map.name.empty() ? std::string(map.name) : std::string("unknown");
}

// The map name inside a JSON log line: console-safe first, so the line stays one line; then
// escaped, so it stays JSON.
std::string JsonMapName(std::string_view map) {
    return json::EscapeJsonText(runtime::ConsoleSafeText(map));
}

// kNotPlaced also covers a preview whose entity has gone, since the author's next step is the
// same: mark again.
enum class PreviewState : std::uint8_t { kNotPlaced, kStale, kPlaced };

// Placed: active, with a stored handle that still resolves. Stale: placed, but no live token of
// the list holds that handle any more.
PreviewState FindPreview(const LogoBillboardPreview& preview,
                         const entities::EntitySystem& entity_system, void*& entity) noexcept {
    entity = nullptr;
    // Checked before Resolve is called: the entity system must be ready, and both 0 (the member's
    // initial value) and kNoEntityHandle stand for no entity.
    if (!preview.active || !entity_system.IsReady() || preview.handle == 0 ||
        preview.handle == entities::kNoEntityHandle) {
        return PreviewState::kNotPlaced;
    }
    entity = entity_system.Resolve(preview.handle);
    if (entity == nullptr) {
        return PreviewState::kNotPlaced;
    }
    // A handle that resolves is not enough. Moving the entity is right only while this preview
    // still holds a live token for it, so the handle is looked up among the tokens.
    for (const entities::EntityToken& token : preview.tokens) {
        if (token.IsActive() && token.Handle() == preview.handle) {
            return PreviewState::kPlaced;
        }
    }
    // `entity` is not null here, so callers must decide by the state and not by the pointer.
    return PreviewState::kStale;
}

}  // namespace

// False means that the object is not prepared or the chat handler was refused. A resource the
// manifest turns down is only shown in the log line, and the chat lines work all the same.
bool LogoBillboards::RegisterAuthoringLines() {
    gameThread_.Check("LogoBillboards");
    if (!Prepared()) {
        return false;
    }
    // Three separate calls rather than one && chain, so a refusal of the model does not keep the
    // material and texture from being declared.
    const bool model = services_.manifest->Register(kLogoBillboardModel);
    const bool material = services_.manifest->Register(kLogoBillboardMaterial);
    const bool texture = services_.manifest->Register(kLogoBillboardTexture);
    std::string error;
    // The handler captures `this` and is held by the hook group, so the group must drop it before
    // this object goes away.
    const std::uint64_t chat = services_.commands->RegisterChatHandler(
        *services_.hookGroup,
        [this](const commands::ChatMessage& message) { return HandleChat(message); }, error);
    // An id of 0 means that no handler was registered.
    if (chat == 0) {
        services_.print("[VORELIX] branding debug command registration failed: %s\n",
                        error.empty() ? "unknown" : runtime::ConsoleSafeText(error).c_str());
        return false;
    }
    services_.print(
        "[VORELIX] branding debug commands registered: .logo_mark/.logo_clear .logo_output "
        ".logo_x+N/.logo_yaw+N billboardModel=%.*s modelRegistered=%s material=%.*s "
        "materialRegistered=%s texture=%.*s textureRegistered=%s manifestReady=%s.\n",
        Length(kLogoBillboardModel), kLogoBillboardModel.data(), YesNo(model),
        Length(kLogoBillboardMaterial), kLogoBillboardMaterial.data(), YesNo(material),
        Length(kLogoBillboardTexture), kLogoBillboardTexture.data(), YesNo(texture),
        YesNo(services_.manifest->IsReady()));
    return true;
}

commands::ChatDecision LogoBillboards::HandleChat(const commands::ChatMessage& message) {
    // Authoring lines are for developers: with diagnostics off they are ordinary chat.
    gameThread_.Check("LogoBillboards");
    // Prepared comes first because it also proves that the diagnostics function is set; calling an
    // empty std::function throws.
    if (!Prepared() || !services_.developerDiagnostics()) {
        return commands::ChatDecision::Pass;
    }
    const LogoDebugCommand command = ParseLogoDebugLine(message.text);
    const std::int32_t slot = message.speaker.slot;
    switch (command.action) {
        case LogoDebugAction::kNone:
            // Text that is no authoring line goes on as ordinary chat.
            return commands::ChatDecision::Pass;
        case LogoDebugAction::kOutput:
            OutputPreview(slot);
            break;
        case LogoDebugAction::kNudge:
            NudgePreview(slot, command.axis, command.delta);
            break;
        case LogoDebugAction::kMark:
            // Gets the whole identity, not just the slot: placing reads the player's state and
            // must be sure that the slot still belongs to the same session.
            PlacePreview(message.speaker);
            break;
        case LogoDebugAction::kClear:
            ClearPreview(slot, "chat-command");
            break;
    }
    // The line is taken even when its action was refused, for example a mark by a dead player, so
    // a command does not show up as chat.
    return commands::ChatDecision::Consume;
}

// Runs in three phases: checks that leave an existing preview alone, then removal of the old
// preview and creation of the new entity, then storing the result. `active` is set only when all
// entity steps have worked, so a failure in between leaves no preview.
void LogoBillboards::PlacePreview(const players::PlayerIdentity& sender) noexcept {
    gameThread_.Check("LogoBillboards");
    if (!Prepared()) {
        return;
    }
    const std::int32_t slot = sender.slot;
    try {
        bool alive = false;
        std::string error;
        const players::PlayerRef player{sender.slot, sender.sessionId};
        // The session is looked up only for a complete identity; the null pointer otherwise fails
        // the test below.
        const players::PlayerSession* session =
            sender.IsComplete() ? services_.players->GetSession(sender.slot) : nullptr;
        // The order matters: the null test guards the session id read after it. Comparing ids
        // catches a slot that was taken over by someone else. IsAlive returns whether the state
        // could be read, and `alive` holds the state itself, so both are tested.
        if (!sender.IsComplete() || !services_.players->IsReady() || session == nullptr ||
            session->sessionId != sender.sessionId || services_.players->IsBot(player) ||
            !services_.players->IsAlive(player, alive, error) || !alive) {
            Reply(*services_.hud, slot, "[Logo] mark requires a live human player");
            return;
        }
        // Kept in locals so that the reply is one sentence while the console line shows which of
        // the two services is missing.
        const bool lifecycle_ready = services_.lifecycle->IsReady();
        const bool teleport_ready = services_.teleport->IsReady();
        if (!lifecycle_ready || !teleport_ready) {
            Reply(*services_.hud, slot, "[Logo] entity services are not ready");
            services_.print(
                "[VORELIX] logo billboard rejected: lifecycleReady=%s teleportReady=%s.\n",
                YesNo(lifecycle_ready), YesNo(teleport_ready));
            return;
        }
        // Tested before the old preview goes, so a missing function does not cost the author the
        // billboard already placed.
        if (!services_.lifecycle->Binding().setModelBound) {
            Reply(*services_.hud, slot, "[Logo] CBaseModelEntity::SetModel is unavailable");
            return;
        }
        players::PlayerVector player_angles{};
        // View angles are a fallback for when the eye angles cannot be read. This is the last
        // check before the old preview is removed.
        if (!services_.players->GetEyeAngles(player, player_angles, error) &&
            !services_.players->GetViewAngles(player, player_angles, error)) {
            Reply(*services_.hud, slot, "[Logo] failed to read view angles: " + error);
            return;
        }
        // Must come before the creation, so that the token list holds at most one live token. Slot
        // -1 suppresses the "cleared" reply, because the author gets one for the new billboard.
        ClearPreview(-1, "replace-preview");

        std::optional<entities::EntityToken> token =
            services_.lifecycle->CreateOwned(kPreviewOwner, kPreviewDesigner, error);
        // The old preview is already gone and `active` is false, so an early return here leaves a
        // consistent "not placed" state.
        if (!token) {
            Reply(*services_.hud, slot, "[Logo] failed to create billboard entity: " + error);
            return;
        }
        LogoBillboardPreview& preview = preview_;
        players::PlayerVector position{};
        std::array<float, 3> origin{};
        std::array<float, 3> angles{};
        // Past the creation every failure removes the new entity (as `place` returns) before
        // the reply.
        const auto place = [&]() -> std::string {
            entities::PendingEntity created(*services_.lifecycle, std::move(*token));
            void* entity = services_.entitySystem->Resolve(created.Handle());
            if (entity == nullptr) {
                return "[Logo] billboard entity is stale";
            }
            // The same order as in Refresh: spawn, model, then teleport. A preview thus goes
            // through the steps its document entry will go through later.
            if (!services_.lifecycle->DispatchSpawn(created.Token(), error)) {
                return "[Logo] failed to spawn billboard: " + error;
            }
            if (!services_.lifecycle->SetModel(entity, kLogoBillboardModel, error)) {
                return "[Logo] failed to set billboard model: " + error;
            }
            // The position is read after the model is set, so the billboard goes where the player
            // is at that point; a failed read still removes the entity through the guard.
            if (!services_.players->GetPosition(player, position, error)) {
                return "[Logo] failed to read player position: " + error;
            }
            // Only the height changes: feet at (10, 20, 100) give an origin of (10, 20, 154).
            origin = {position[0], position[1], position[2] + kPreviewHeight};
            // Facing the player.
            angles = {0.0f, runtime::NormalizeYaw(player_angles[1] + 180.0f), 0.0f};
            // Zero velocity is passed so the entity is placed at rest.
            constexpr float kZeroVelocity[3] = {0.0f, 0.0f, 0.0f};
            if (!services_.teleport->Teleport(entity, origin.data(), angles.data(), kZeroVelocity,
                                              error)) {
                return "[Logo] failed to place billboard: " + error;
            }
            // The handle is copied while the guard still has the token, since Commit on the next
            // line gives the token away. FindPreview later needs this handle to equal that of the
            // stored token.
            preview.handle = created.Handle();
            preview.tokens.push_back(created.Commit());
            return {};
        };
        // On failure the entity is already removed, and `active` is still false from the clear
        // above.
        if (const std::string failure = place(); !failure.empty()) {
            Reply(*services_.hud, slot, failure);
            return;
        }
        // Stored only after the teleport has worked, so that output and nudges start from where
        // the entity really was put.
        preview.origin = origin;
        preview.angles = angles;
        preview.active = true;

        // snprintf writes at most 191 characters and a null byte, so very long coordinates are cut
        // and cannot overrun the array.
        std::array<char, 192> placed{};
        std::snprintf(placed.data(), placed.size(),
                      "[Logo] billboard placed %.2f %.2f %.2f | yaw %.2f", D(origin[0]),
                      D(origin[1]), D(origin[2]), D(angles[1]));
        Reply(*services_.hud, slot, placed.data());
        Reply(*services_.hud, slot, "[Logo] use .logo_output to copy the config object");

        const std::string map = MapNameOf(Map());
        // Also prints the player's own position and angles, from which the billboard's were
        // derived, so a placement can be checked: the two heights differ by 54.
        services_.print(
            "[VORELIX] logo billboard placed: map=%s slot=%d model=%.*s material=%.*s "
            "origin=(%.2f %.2f %.2f) angles=(%.2f %.2f %.2f) playerOrigin=(%.2f %.2f %.2f) "
            "playerAngles=(%.2f %.2f %.2f) active=%zu.\n",
            runtime::ConsoleSafeText(map).c_str(), slot, Length(kLogoBillboardModel),
            kLogoBillboardModel.data(), Length(kLogoBillboardMaterial),
            kLogoBillboardMaterial.data(), D(origin[0]), D(origin[1]), D(origin[2]), D(angles[0]),
            D(angles[1]), D(angles[2]), D(position[0]), D(position[1]), D(position[2]),
            D(player_angles[0]), D(player_angles[1]), D(player_angles[2]), preview.tokens.size());
        // A JSON object on one console line. Unlike the text of ConfigObject it names the map and
        // the player's pose, and the map name is escaped because it comes from the engine.
        services_.print(
            "[VORELIX] logo billboard config: {\"map\":\"%s\",\"type\":\"billboard\",\"model\":"
            "\"%.*s\",\"material\":\"%.*s\",\"origin\":[%.2f,%.2f,%.2f],\"angles\":[%.2f,%.2f,"
            "%.2f],\"playerOrigin\":[%.2f,%.2f,%.2f],\"playerAngles\":[%.2f,%.2f,%.2f]}\n",
            JsonMapName(map).c_str(), Length(kLogoBillboardModel), kLogoBillboardModel.data(),
            Length(kLogoBillboardMaterial), kLogoBillboardMaterial.data(), D(origin[0]),
            D(origin[1]), D(origin[2]), D(angles[0]), D(angles[1]), D(angles[2]), D(position[0]),
            D(position[1]), D(position[2]), D(player_angles[0]), D(player_angles[1]),
            D(player_angles[2]));
    } catch (...) {
        Reply(*services_.hud, slot,
              "[Logo] billboard placement failed with an unexpected exception");
    }
}

// Prints the stored placement, not values read back from the entity, so it shows what the last
// successful mark or nudge asked for.
void LogoBillboards::OutputPreview(std::int32_t slot) noexcept {
    gameThread_.Check("LogoBillboards");
    if (!Prepared()) {
        return;
    }
    try {
        void* entity = nullptr;
        switch (FindPreview(preview_, *services_.entitySystem, entity)) {
            case PreviewState::kNotPlaced:
                Reply(*services_.hud, slot,
                      "[Logo] place a billboard with .logo_mark before output.");
                return;
            case PreviewState::kStale:
                // The preview is given up here, so the next output or nudge answers that a
                // billboard must be placed first.
                preview_.active = false;
                Reply(*services_.hud, slot, "[Logo] billboard preview is stale.");
                return;
            case PreviewState::kPlaced:
                break;
        }
        // One text for both places: the author's chat and the console, where it can be copied into
        // the document.
        const std::string config = ConfigObject(preview_);
        Reply(*services_.hud, slot, config);
        services_.print("[VORELIX] logo billboard output: %s\n", config.c_str());
    } catch (...) {
        Reply(*services_.hud, slot, "[Logo] billboard output failed with an unexpected exception");
    }
}

// Works on copies of the placement, teleports the entity, and stores the copies only when that
// worked. A refused nudge therefore leaves the stored values and the billboard in step.
void LogoBillboards::NudgePreview(std::int32_t slot, char axis, float delta) noexcept {
    gameThread_.Check("LogoBillboards");
    if (!Prepared()) {
        return;
    }
    try {
        LogoBillboardPreview& preview = preview_;
        void* entity = nullptr;
        const PreviewState state = FindPreview(preview, *services_.entitySystem, entity);
        if (state == PreviewState::kNotPlaced) {
            Reply(*services_.hud, slot, "[Logo] place a billboard with .logo_mark before nudging.");
            return;
        }
        // The finite test is needed besides the limit, because a NaN compares false with
        // everything and would pass the other two. Zero is refused since it would move nothing.
        if (!std::isfinite(delta) || delta == 0.0f || std::fabs(delta) > kMaxLogoNudge) {
            Reply(*services_.hud, slot, "[Logo] nudge delta is invalid.");
            return;
        }
        if (!services_.teleport->IsReady()) {
            Reply(*services_.hud, slot, "[Logo] entity teleport is not ready.");
            return;
        }
        // Looked at before the pointer is used: a stale preview has an entity, but no live token
        // for it.
        if (state == PreviewState::kStale) {
            preview.active = false;
            Reply(*services_.hud, slot, "[Logo] billboard preview is stale.");
            return;
        }
        // Pitch and roll are not nudged; only the origin and yaw need a working copy.
        std::array<float, 3> origin = preview.origin;
        float yaw = preview.angles[1];
        // Both letter cases are accepted: 'X' moves along x just as 'x' does.
        const char lower = runtime::AsciiLower(axis);
        switch (lower) {
            case 'x':
                // Moves along the map's own axes, not relative to where the billboard or the
                // author faces. With x at 100, a delta of -2.5 gives 97.5.
                origin[0] += delta;
                break;
            case 'y':
                origin[1] += delta;
                break;
            case 'z':
                origin[2] += delta;
                break;
            case 'a':
                // Normalised after the addition, so repeated turns do not let the stored yaw grow
                // without end: 350 plus 20 is handed over as 370 and comes back as an equivalent
                // angle.
                yaw = runtime::NormalizeYaw(yaw + delta);
                break;
            default:
                Reply(*services_.hud, slot, "[Logo] nudge axis must be x, y, z, or yaw.");
                return;
        }
        // Tested on the sums, before the teleport, so a result that is not a finite number reaches
        // neither the entity nor the stored placement.
        if (!std::isfinite(origin[0]) || !std::isfinite(origin[1]) || !std::isfinite(origin[2]) ||
            !std::isfinite(yaw)) {
            Reply(*services_.hud, slot, "[Logo] nudge would move the billboard too far.");
            return;
        }
        // All three angles go to the teleport, so the stored pitch and roll are passed along to
        // keep them unchanged.
        const std::array<float, 3> angles = {preview.angles[0], yaw, preview.angles[2]};
        constexpr float kZeroVelocity[3] = {0.0f, 0.0f, 0.0f};
        std::string error;
        if (!services_.teleport->Teleport(entity, origin.data(), angles.data(), kZeroVelocity,
                                          error)) {
            Reply(*services_.hud, slot, "[Logo] failed to nudge billboard: " + error);
            return;
        }
        // From here the nudge counts as done; what follows only reports it.
        preview.origin = origin;
        preview.angles[1] = yaw;

        const std::string_view name = AxisName(lower);
        std::string reply = "[Logo] billboard nudged ";
        // A negative number brings its own sign, so a plus is added only for the others: a delta
        // of 5 reads as "x+5", a delta of -5 as "x-5", before any decimals.
        reply.append(name)
            .append(delta < 0.0f ? "" : "+")
            .append(runtime::FormatFloat2(delta))
            .append(" -> ")
            .append(Vec3(origin))
            .append(" | yaw ")
            .append(runtime::FormatFloat2(yaw))
            .append(".");
        Reply(*services_.hud, slot, reply);

        const std::string map = MapNameOf(Map());
        services_.print(
            "[VORELIX] logo billboard nudged: map=%s slot=%d axis=%.*s delta=%.2f "
            "origin=(%.2f %.2f %.2f) angles=(%.2f %.2f %.2f).\n",
            runtime::ConsoleSafeText(map).c_str(), slot, Length(name), name.data(), D(delta),
            D(origin[0]), D(origin[1]), D(origin[2]), D(angles[0]), D(angles[1]), D(angles[2]));
        // Printed after each successful nudge, so the newest such line on the console holds the
        // current placement and the author can copy it without .logo_output.
        services_.print(
            "[VORELIX] logo billboard config: {\"map\":\"%s\",\"type\":\"billboard\",\"model\":"
            "\"%.*s\",\"material\":\"%.*s\",\"origin\":[%.2f,%.2f,%.2f],\"angles\":[%.2f,%.2f,"
            "%.2f]}\n",
            JsonMapName(map).c_str(), Length(kLogoBillboardModel), kLogoBillboardModel.data(),
            Length(kLogoBillboardMaterial), kLogoBillboardMaterial.data(), D(origin[0]),
            D(origin[1]), D(origin[2]), D(angles[0]), D(angles[1]), D(angles[2]));
    } catch (...) {
        Reply(*services_.hud, slot, "[Logo] billboard nudge failed with an unexpected exception");
    }
}

// Removes the preview entity, lets go of its tokens and tells the author when a slot is given.
// PlacePreview uses it with slot -1 to make room for the next billboard.
void LogoBillboards::ClearPreview(std::int32_t slot, std::string_view reason) noexcept {
    gameThread_.Check("LogoBillboards");
    if (!Prepared()) {
        return;
    }
    LogoBillboardPreview& preview = preview_;
    const std::size_t before = preview.tokens.size();
    std::size_t deleted = 0;
    std::string failure;
    try {
        for (entities::EntityToken& token : preview.tokens) {
            // An inert token, or one met while the service is not ready, is not counted as deleted
            // and is just released below.
            if (token.IsActive() && services_.lifecycle->IsReady()) {
                std::string error;
                if (services_.lifecycle->RemoveOwned(token, error)) {
                    ++deleted;
                } else if (failure.empty()) {
                    // The first failure is the one kept, with a word in place of an empty
                    // sentence, because an empty text means that nothing failed.
                    failure = error.empty() ? "unknown" : error;
                }
            }
            // What is left (an inert token, a failed removal) goes to the release drain.
            token.Release();
        }
        preview.tokens.clear();
        // The handle, origin and angles keep their old values. That does no harm because
        // FindPreview tests `active` first and PlacePreview writes all of them before setting it
        // again.
        preview.active = false;
        // The reply goes by the number of entities really removed: one gives "cleared (1)", while
        // an empty list or a failed removal gives "no billboard to clear".
        if (slot >= 0) {
            failure =
                Reply(*services_.hud, slot,
                      deleted > 0 ? "[Logo] billboard cleared (" + std::to_string(deleted) + ")"
                                  : std::string("[Logo] no billboard to clear"));
        }
        services_.print(
            "[VORELIX] logo billboard clear reason=%.*s before=%zu deleted=%zu error=%s.\n",
            Length(reason), reason.data(), before, deleted,
            failure.empty() ? "none" : runtime::ConsoleSafeText(failure).c_str());
    } catch (...) {
        // Out of memory for a text: the preview is gone all the same.
        preview.tokens.clear();
        // Set here as well, because the exception may have come before the normal path reached it;
        // an empty list with `active` still true would break the rule that FindPreview relies on.
        preview.active = false;
    }
}

}  // namespace vorelix::plugin::branding
