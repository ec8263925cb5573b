// Billboard authoring: the ".logo" chat lines and the one preview billboard they act on. An
// author stands where a billboard should go, marks it, moves it in small steps and prints the
// placement as an entry of the billboard document. Registration also declares the billboard's
// model, material and texture in the game session's resource manifest, which the configured
// billboards rely on as well.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "entities/pending_entity.h"
#include "json/json_writer.h"
#include "plugin/branding/logo_billboard_assets.h"
#include "plugin/branding/logo_debug_command.h"
#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"
#include "runtime/number_text.h"
#include "runtime/text_trim.h"
#include "ui/hud_service.h"

namespace vorelix::plugin {
namespace {

using branding::kLogoBillboardMaterial;
using branding::kLogoBillboardModel;
using branding::kLogoBillboardTexture;
using branding::LogoBillboardPreview;

// The owner label that CreateOwned receives for the preview entity.
constexpr std::string_view kPreviewOwner = "debug.logo_billboard";
constexpr std::string_view kPreviewDesigner = "prop_dynamic";
// The billboard stands this far above the player's feet.
constexpr float kPreviewHeight = 54.0f;

constexpr const char* YesNo(bool value) noexcept {
    return value ? "yes" : "no";
}

// The precision argument of "%.*s" must be an int, while size() yields a std::size_t. The views
// are printed with this length because a string_view need not be null-terminated.
constexpr int Length(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

// A float passed through printf-style variable arguments becomes a double; this spells the
// conversion out at the call.
constexpr double D(float value) noexcept {
    return static_cast<double>(value);
}

// A reply in the player's chat area; the HUD's own sentence when it was refused.
std::string Reply(ui::HudService& hud, std::int32_t slot, std::string_view text) {
    // Stays empty on success, so an empty result means the text was accepted.
    std::string error;
    // The slot test comes first, so a negative slot is never cast to an unsigned number. Slot -1,
    // for example, skips Print and returns the fallback sentence below.
    if (slot < 0 ||
        !hud.Print(static_cast<std::uint32_t>(slot), ui::HudService::kChatChannel, text, error)) {
        // Print may refuse without giving a reason; the fallback keeps a failure distinguishable
        // from the empty string that means success.
        if (error.empty()) {
            error = "Billboard reply requires a player slot.";
        }
    }
    return error;
}

// "x", "y", "z", or "yaw" for 'a'.
std::string_view AxisName(char axis) noexcept {
    // NudgeLogoBillboardPreview rejects other letters before it asks for the name, so there the
    // default case is reached only by 'a'. The letter must already be lower case.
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
    // Model and material are inserted without escaping, so both constants must stay free of
    // quotes, backslashes and control characters, or the entry stops being valid JSON.
    std::string text = "{\"type\":\"billboard\",\"model\":\"";
    text.append(kLogoBillboardModel).append("\",\"material\":\"").append(kLogoBillboardMaterial);
    text.append("\",\"origin\":[");
    for (std::size_t i = 0; i < 3; ++i) {
        // The comma goes before each element but the first, so three numbers are joined by two
        // commas with none trailing.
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
std::string MapNameOf(const MapLifecycleRecord& map) {
    // An active map with an empty name also yields "unknown", so the log lines never carry a blank
    // map field.
    return map.active && !map.mapName.empty() ? map.mapName : std::string("unknown");
}

// The map name inside a JSON log line: console-safe first, so the line stays one line; then
// escaped, so it stays JSON.
std::string JsonMapName(std::string_view map) {
    // The order matters: escaping first would let the console-safe step alter the escape sequences
    // afterwards.
    return json::EscapeJsonText(runtime::ConsoleSafeText(map));
}

// The callers treat the three states differently: not placed only asks for a mark, stale also
// switches the preview's active flag off, and placed lets the command go on.
enum class PreviewState : std::uint8_t { kNotPlaced, kStale, kPlaced };

// Placed: active, with a stored handle that still resolves. Stale: placed, but no live token of
// the list holds that handle any more.
PreviewState FindPreview(const LogoBillboardPreview& preview,
                         const entities::EntitySystem& entity_system, void*& entity) noexcept {
    // Set to null first, so the early returns never leave the caller with an old pointer. With
    // kStale the pointer is not null, but the callers stop there and do not use it.
    entity = nullptr;
    // The cheap checks come before Resolve, so neither a zero handle nor kNoEntityHandle is ever
    // looked up. The active flag is tested first because clearing the preview leaves the old
    // handle in the record.
    if (!preview.active || !entity_system.IsReady() || preview.handle == 0 ||
        preview.handle == entities::kNoEntityHandle) {
        return PreviewState::kNotPlaced;
    }
    entity = entity_system.Resolve(preview.handle);
    // An entity that has vanished counts as not placed, although the record may still say active;
    // the next mark replaces that record.
    if (entity == nullptr) {
        return PreviewState::kNotPlaced;
    }
    // A handle that resolves is not enough: the preview must also still own the entity through an
    // active token. If the stored handle is 42 and the only active token holds 43, the result is
    // stale.
    for (const entities::EntityToken& token : preview.tokens) {
        if (token.IsActive() && token.Handle() == preview.handle) {
            return PreviewState::kPlaced;
        }
    }
    return PreviewState::kStale;
}

}  // namespace

// Registers the three billboard assets and then the chat handler. Only a failed handler
// registration makes this return false; a refused asset shows up as "no" in the printed line.
bool VorelixPlugin::RegisterBrandingDebugCommands() {
    // Each result is kept in its own variable rather than joined with &&, so one refusal does not
    // stop the remaining registrations and the log can name each outcome.
    const bool model = resourceManifest_.Register(kLogoBillboardModel);
    const bool material = resourceManifest_.Register(kLogoBillboardMaterial);
    const bool texture = resourceManifest_.Register(kLogoBillboardTexture);
    std::string error;
    // The handler captures this, so it must not be called once the plug-in is gone. An id of 0
    // means that the registration failed.
    const std::uint64_t chat = commands_.RegisterChatHandler(
        hookGroup_,
        [this](const commands::ChatMessage& message) { return HandleBrandingDebugChat(message); },
        error);
    if (chat == 0) {
        host::Print("[VORELIX] branding debug command registration failed: %s\n",
                    error.empty() ? "unknown" : runtime::ConsoleSafeText(error).c_str());
        return false;
    }
    host::Print(
        "[VORELIX] branding debug commands registered: .logo_mark/.logo_clear .logo_output "
        ".logo_x+N/.logo_yaw+N billboardModel=%.*s modelRegistered=%s material=%.*s "
        "materialRegistered=%s texture=%.*s textureRegistered=%s manifestReady=%s.\n",
        Length(kLogoBillboardModel), kLogoBillboardModel.data(), YesNo(model),
        Length(kLogoBillboardMaterial), kLogoBillboardMaterial.data(), YesNo(material),
        Length(kLogoBillboardTexture), kLogoBillboardTexture.data(), YesNo(texture),
        YesNo(resourceManifest_.IsReady()));
    return true;
}

// Parses the line and passes it to the matching preview method. Pass leaves the message as
// ordinary chat; Consume claims it as a command.
commands::ChatDecision VorelixPlugin::HandleBrandingDebugChat(
    const commands::ChatMessage& message) {
    // Authoring lines are for developers: with diagnostics off they are ordinary chat.
    if (!trainingModules_.DeveloperDiagnostics().enabled) {
        return commands::ChatDecision::Pass;
    }
    // The parser only describes the action. The axis and delta matter for a nudge alone, and
    // NudgeLogoBillboardPreview checks both again.
    const branding::LogoDebugCommand command = branding::ParseLogoDebugLine(message.text);
    const std::int32_t slot = message.speaker.slot;
    switch (command.action) {
        case branding::LogoDebugAction::kNone:
            return commands::ChatDecision::Pass;
        case branding::LogoDebugAction::kOutput:
            OutputLogoBillboardPreview(slot);
            break;
        case branding::LogoDebugAction::kNudge:
            NudgeLogoBillboardPreview(slot, command.axis, command.delta);
            break;
        case branding::LogoDebugAction::kMark:
            // Marking takes the whole identity, not just the slot, because it must prove that the
            // speaker's session is still the one in that slot.
            PlaceLogoBillboardPreview(message.speaker);
            break;
        case branding::LogoDebugAction::kClear:
            ClearLogoBillboardPreview(slot, "chat-command");
            break;
    }
    // Reached for each recognised billboard action, even one that was refused, so a mistimed
    // command gets its reply and is still consumed.
    return commands::ChatDecision::Consume;
}

// Replaces the preview with a new billboard at the sender's position. The checks that can refuse
// early run before the old preview is removed, so a dead player or an unready service leaves it
// standing; a failure after that point leaves no active preview.
void VorelixPlugin::PlaceLogoBillboardPreview(const players::PlayerIdentity& sender) noexcept {
    const std::int32_t slot = sender.slot;
    try {
        bool alive = false;
        std::string error;
        const players::PlayerRef player{sender.slot, sender.sessionId};
        // An incomplete identity is not looked up; the null session then joins the refusal below.
        const players::PlayerSession* session =
            sender.IsComplete() ? players_.GetSession(sender.slot) : nullptr;
        // The session ids are compared because a slot can be reused: a message from session 17 in
        // slot 3 must not act for session 18 that now sits there. The null test has to precede
        // that comparison. IsAlive reports success and the answer separately, so both are tested.
        if (!sender.IsComplete() || !players_.IsReady() || session == nullptr ||
            session->sessionId != sender.sessionId || players_.IsBot(player) ||
            !players_.IsAlive(player, alive, error) || !alive) {
            Reply(hud_, slot, "[Logo] mark requires a live human player");
            return;
        }
        // Both states are read before the test so that the log line can report each one, whichever
        // of them caused the refusal.
        const bool lifecycle_ready = entityLifecycle_.IsReady();
        const bool teleport_ready = entityTeleport_.IsReady();
        if (!lifecycle_ready || !teleport_ready) {
            Reply(hud_, slot, "[Logo] entity services are not ready");
            host::Print("[VORELIX] logo billboard rejected: lifecycleReady=%s teleportReady=%s.\n",
                        YesNo(lifecycle_ready), YesNo(teleport_ready));
            return;
        }
        // Checked before anything is removed or created: without a bound SetModel the new entity
        // could not become a billboard, and the old preview would be lost for nothing.
        if (!entityLifecycle_.Binding().setModelBound) {
            Reply(hud_, slot, "[Logo] CBaseModelEntity::SetModel is unavailable");
            return;
        }
        players::PlayerVector player_angles{};
        // View angles are the fallback when the eye angles cannot be read; the mark is refused
        // only when both reads fail. The yaw found here decides which way the billboard turns.
        if (!players_.GetEyeAngles(player, player_angles, error) &&
            !players_.GetViewAngles(player, player_angles, error)) {
            Reply(hud_, slot, "[Logo] failed to read view angles: " + error);
            return;
        }
        // Slot -1 suppresses the chat reply, so the player sees only the result of the new mark.
        // Clearing first keeps the preview to a single billboard.
        ClearLogoBillboardPreview(-1, "replace-preview");

        std::optional<entities::EntityToken> token =
            entityLifecycle_.CreateOwned(kPreviewOwner, kPreviewDesigner, error);
        if (!token) {
            Reply(hud_, slot, "[Logo] failed to create billboard entity: " + error);
            return;
        }
        LogoBillboardPreview& preview = logoBillboardPreview_;
        // These live outside the lambda because it fills them, and both the record and the log
        // lines below read them afterwards.
        players::PlayerVector position{};
        std::array<float, 3> origin{};
        std::array<float, 3> angles{};
        // Past the creation every failure removes the new entity (as `place` returns) before
        // the reply.
        const auto place = [&]() -> std::string {
            // Takes over the token, so from here each early return leaves the removal of the
            // entity to this object. Only Commit, at the end, lets the entity stay.
            entities::PendingEntity created(entityLifecycle_, std::move(*token));
            void* entity = entitySystem_.Resolve(created.Handle());
            if (entity == nullptr) {
                return "[Logo] billboard entity is stale";
            }
            if (!entityLifecycle_.DispatchSpawn(created.Token(), error)) {
                return "[Logo] failed to spawn billboard: " + error;
            }
            if (!entityLifecycle_.SetModel(entity, kLogoBillboardModel, error)) {
                return "[Logo] failed to set billboard model: " + error;
            }
            // Read afresh rather than taken from the message, so the billboard stands where the
            // player is now.
            if (!players_.GetPosition(player, position, error)) {
                return "[Logo] failed to read player position: " + error;
            }
            // For a player at 100, 200, 64 the billboard's origin becomes 100, 200, 118; only the
            // height changes.
            origin = {position[0], position[1], position[2] + kPreviewHeight};
            // Facing the player.
            angles = {0.0f, runtime::NormalizeYaw(player_angles[1] + 180.0f), 0.0f};
            constexpr float kZeroVelocity[3] = {0.0f, 0.0f, 0.0f};
            if (!entityTeleport_.Teleport(entity, origin.data(), angles.data(), kZeroVelocity,
                                          error)) {
                return "[Logo] failed to place billboard: " + error;
            }
            // The handle is read before Commit gives the token away. The handle and the token list
            // must describe the same entity, or FindPreview reports the preview as stale.
            preview.handle = created.Handle();
            preview.tokens.push_back(created.Commit());
            return {};
        };
        // An empty string is the success value of place, so each of its failure paths has to
        // return a text.
        if (const std::string failure = place(); !failure.empty()) {
            Reply(hud_, slot, failure);
            return;
        }
        // The placement becomes visible to the other commands only now, after the teleport
        // succeeded; active is set last.
        preview.origin = origin;
        preview.angles = angles;
        preview.active = true;

        std::array<char, 192> placed{};
        // The buffer's size bounds the text: a longer one would be cut off, still null-terminated,
        // rather than written past the end.
        std::snprintf(placed.data(), placed.size(),
                      "[Logo] billboard placed %.2f %.2f %.2f | yaw %.2f", D(origin[0]),
                      D(origin[1]), D(origin[2]), D(angles[1]));
        Reply(hud_, slot, placed.data());
        Reply(hud_, slot, "[Logo] use .logo_output to copy the config object");

        const std::string map = MapNameOf(mapLifecycle_);
        // The map name is only made console-safe here because this line is plain text; the JSON
        // line below needs the escaped form from JsonMapName.
        host::Print(
            "[VORELIX] logo billboard placed: map=%s slot=%d model=%.*s material=%.*s "
            "origin=(%.2f %.2f %.2f) angles=(%.2f %.2f %.2f) playerOrigin=(%.2f %.2f %.2f) "
            "playerAngles=(%.2f %.2f %.2f) active=%zu.\n",
            runtime::ConsoleSafeText(map).c_str(), slot, Length(kLogoBillboardModel),
            kLogoBillboardModel.data(), Length(kLogoBillboardMaterial),
            kLogoBillboardMaterial.data(), D(origin[0]), D(origin[1]), D(origin[2]), D(angles[0]),
            D(angles[1]), D(angles[2]), D(position[0]), D(position[1]), D(position[2]),
            D(player_angles[0]), D(player_angles[1]), D(player_angles[2]), preview.tokens.size());
        // Besides the placement this line records the map and where the player stood and looked,
        // which the entry printed by OutputLogoBillboardPreview leaves out.
        host::Print(
            "[VORELIX] logo billboard config: {\"map\":\"%s\",\"type\":\"billboard\",\"model\":"
            "\"%.*s\",\"material\":\"%.*s\",\"origin\":[%.2f,%.2f,%.2f],\"angles\":[%.2f,%.2f,"
            "%.2f],\"playerOrigin\":[%.2f,%.2f,%.2f],\"playerAngles\":[%.2f,%.2f,%.2f]}\n",
            JsonMapName(map).c_str(), Length(kLogoBillboardModel), kLogoBillboardModel.data(),
            Length(kLogoBillboardMaterial), kLogoBillboardMaterial.data(), D(origin[0]),
            D(origin[1]), D(origin[2]), D(angles[0]), D(angles[1]), D(angles[2]), D(position[0]),
            D(position[1]), D(position[2]), D(player_angles[0]), D(player_angles[1]),
            D(player_angles[2]));
    } catch (...) {
        // An exception that left a noexcept function would end the process through std::terminate,
        // so a failure in the body is turned into a reply instead.
        Reply(hud_, slot, "[Logo] billboard placement failed with an unexpected exception");
    }
}

void VorelixPlugin::OutputLogoBillboardPreview(std::int32_t slot) noexcept {
    try {
        void* entity = nullptr;
        // The pointer that FindPreview fills is not needed here; only the state decides whether
        // the recorded placement may be printed.
        switch (FindPreview(logoBillboardPreview_, entitySystem_, entity)) {
            case PreviewState::kNotPlaced:
                Reply(hud_, slot, "[Logo] place a billboard with .logo_mark before output.");
                return;
            case PreviewState::kStale:
                // Dropping the flag makes the next command report "not placed" and ask for a new
                // mark instead of repeating the stale message.
                logoBillboardPreview_.active = false;
                Reply(hud_, slot, "[Logo] billboard preview is stale.");
                return;
            case PreviewState::kPlaced:
                break;
        }
        const std::string config = ConfigObject(logoBillboardPreview_);
        // Chat and console get the same text from one string, so the entry an author copies is the
        // same in both.
        Reply(hud_, slot, config);
        host::Print("[VORELIX] logo billboard output: %s\n", config.c_str());
    } catch (...) {
        Reply(hud_, slot, "[Logo] billboard output failed with an unexpected exception");
    }
}

// Moves the placed billboard along one axis or turns it. The new placement is computed in copies
// and stored only once the teleport succeeded, so a refused nudge leaves the recorded placement as
// it was.
void VorelixPlugin::NudgeLogoBillboardPreview(std::int32_t slot, char axis, float delta) noexcept {
    try {
        LogoBillboardPreview& preview = logoBillboardPreview_;
        void* entity = nullptr;
        const PreviewState state = FindPreview(preview, entitySystem_, entity);
        if (state == PreviewState::kNotPlaced) {
            Reply(hud_, slot, "[Logo] place a billboard with .logo_mark before nudging.");
            return;
        }
        // The finite test is needed on its own: a NaN compares false with everything, so it would
        // slip past both the zero test and the limit.
        if (!std::isfinite(delta) || delta == 0.0f || std::fabs(delta) > branding::kMaxLogoNudge) {
            Reply(hud_, slot, "[Logo] nudge delta is invalid.");
            return;
        }
        if (!entityTeleport_.IsReady()) {
            Reply(hud_, slot, "[Logo] entity teleport is not ready.");
            return;
        }
        // Tested after the delta and the service, so an invalid nudge on a stale preview reports
        // the delta and leaves the active flag alone.
        if (state == PreviewState::kStale) {
            preview.active = false;
            Reply(hud_, slot, "[Logo] billboard preview is stale.");
            return;
        }
        std::array<float, 3> origin = preview.origin;
        float yaw = preview.angles[1];
        // Folded once here, so 'X' and 'x' select the same case and AxisName later receives the
        // lower-case letter it expects.
        const char lower = runtime::AsciiLower(axis);
        switch (lower) {
            case 'x':
                origin[0] += delta;
                break;
            case 'y':
                origin[1] += delta;
                break;
            case 'z':
                origin[2] += delta;
                break;
            case 'a':
                // Normalised on each turn, so repeated nudges do not let the stored yaw grow
                // without bound.
                yaw = runtime::NormalizeYaw(yaw + delta);
                break;
            default:
                Reply(hud_, slot, "[Logo] nudge axis must be x, y, z, or yaw.");
                return;
        }
        // Two finite floats can still add up to infinity near the top of the float range, so the
        // sums are tested again before they reach the engine.
        if (!std::isfinite(origin[0]) || !std::isfinite(origin[1]) || !std::isfinite(origin[2]) ||
            !std::isfinite(yaw)) {
            Reply(hud_, slot, "[Logo] nudge would move the billboard too far.");
            return;
        }
        // Only the yaw can change; pitch and roll are carried over from the recorded placement.
        const std::array<float, 3> angles = {preview.angles[0], yaw, preview.angles[2]};
        constexpr float kZeroVelocity[3] = {0.0f, 0.0f, 0.0f};
        std::string error;
        if (!entityTeleport_.Teleport(entity, origin.data(), angles.data(), kZeroVelocity, error)) {
            Reply(hud_, slot, "[Logo] failed to nudge billboard: " + error);
            return;
        }
        // Stored after the teleport, so the next nudge starts from where the entity really stands.
        // With x at 100, two nudges of +5 lead to 105 and then 110.
        preview.origin = origin;
        preview.angles[1] = yaw;

        const std::string_view name = AxisName(lower);
        std::string reply = "[Logo] billboard nudged ";
        // A plus sign is added for a positive delta, while a negative one brings its own minus: 5
        // on the x axis starts with "x+5".
        reply.append(name)
            .append(delta < 0.0f ? "" : "+")
            .append(runtime::FormatFloat2(delta))
            .append(" -> ")
            .append(Vec3(origin))
            .append(" | yaw ")
            .append(runtime::FormatFloat2(yaw))
            .append(".");
        Reply(hud_, slot, reply);

        const std::string map = MapNameOf(mapLifecycle_);
        host::Print(
            "[VORELIX] logo billboard nudged: map=%s slot=%d axis=%.*s delta=%.2f "
            "origin=(%.2f %.2f %.2f) angles=(%.2f %.2f %.2f).\n",
            runtime::ConsoleSafeText(map).c_str(), slot, Length(name), name.data(), D(delta),
            D(origin[0]), D(origin[1]), D(origin[2]), D(angles[0]), D(angles[1]), D(angles[2]));
        host::Print(
            "[VORELIX] logo billboard config: {\"map\":\"%s\",\"type\":\"billboard\",\"model\":"
            "\"%.*s\",\"material\":\"%.*s\",\"origin\":[%.2f,%.2f,%.2f],\"angles\":[%.2f,%.2f,"
            "%.2f]}\n",
            JsonMapName(map).c_str(), Length(kLogoBillboardModel), kLogoBillboardModel.data(),
            Length(kLogoBillboardMaterial), kLogoBillboardMaterial.data(), D(origin[0]),
            D(origin[1]), D(origin[2]), D(angles[0]), D(angles[1]), D(angles[2]));
    } catch (...) {
        Reply(hud_, slot, "[Logo] billboard nudge failed with an unexpected exception");
    }
}

// Removes the preview's entities and empties the record. A negative slot means that no player is
// told; the reason goes only to the console line.
void VorelixPlugin::ClearLogoBillboardPreview(std::int32_t slot, std::string_view reason) noexcept {
    LogoBillboardPreview& preview = logoBillboardPreview_;
    // Taken before the list is emptied, so the log can set the number of tokens held against the
    // number removed.
    const std::size_t before = preview.tokens.size();
    std::size_t deleted = 0;
    std::string failure;
    try {
        for (entities::EntityToken& token : preview.tokens) {
            // Removal is tried only for a live token while the service is ready; other tokens go
            // straight to Release below, so a clear also works when the entity services are down.
            if (token.IsActive() && entityLifecycle_.IsReady()) {
                std::string error;
                if (entityLifecycle_.RemoveOwned(token, error)) {
                    ++deleted;
                } else if (failure.empty()) {
                    failure = error.empty() ? "unknown" : error;
                }
            }
            // What is left (an inert token, a failed removal) goes to the release drain.
            token.Release();
        }
        preview.tokens.clear();
        // This flag alone makes FindPreview answer "not placed"; the handle, origin and angles
        // keep their old values until the next mark overwrites them.
        preview.active = false;
        if (slot >= 0) {
            failure =
                Reply(hud_, slot,
                      deleted > 0 ? "[Logo] billboard cleared (" + std::to_string(deleted) + ")"
                                  : std::string("[Logo] no billboard to clear"));
        }
        host::Print("[VORELIX] logo billboard clear reason=%.*s before=%zu deleted=%zu error=%s.\n",
                    Length(reason), reason.data(), before, deleted,
                    failure.empty() ? "none" : runtime::ConsoleSafeText(failure).c_str());
    } catch (...) {
        // Out of memory for a text: the preview is gone all the same.
        preview.tokens.clear();
        // Neither emptying the list nor setting the flag needs new memory, so this path can finish
        // even when building a text failed.
        preview.active = false;
    }
}

}  // namespace vorelix::plugin
