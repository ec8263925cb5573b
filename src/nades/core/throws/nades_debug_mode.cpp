// The debug mode's command, its guard, the marker touch and the resets.

#include "nades/core/throws/nades_debug_mode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/entities/entity_system.h"
#include "entities/entity_output_subscription.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/tools/throw_debug_readout.h"
#include "players/player_entities.h"
#include "players/player_service.h"

namespace vorelix::nades {
namespace {

// A chat text in both languages.
struct DebugModeText {
    std::string_view english;
    std::string_view chinese;
};

constexpr std::string_view kDebugUsage =
    "[Nades debug] .nadedebug on | off | status | clear | export [actual action]";
constexpr DebugModeText kDebugStatusOn{
    "[Nades debug] Enabled. Throws report their action; touch the interaction marker and press E "
    "to return.",
    "[Nades debug] 已开启。每次出手后报告识别结果；触碰交互点模型后按E返回。"};
constexpr DebugModeText kDebugStatusOff{"[Nades debug] Disabled.", "[Nades debug] 已关闭。"};
constexpr DebugModeText kDebugNotDebugPlayer{
    "[Nades debug] Only the current debug player can change this session.",
    "[Nades debug] 仅当前调试玩家可操作。"};
constexpr DebugModeText kDebugSwitchedOff{"[Nades debug] Disabled; temporary point cleared.",
                                          "[Nades debug] 已关闭并清除临时点。"};
constexpr DebugModeText kDebugCleared{"[Nades debug] Debug sample and temporary point cleared.",
                                      "[Nades debug] 已清除调试样本与临时点。"};
constexpr DebugModeText kDebugNeedsLivePlayer{
    "[Nades debug] Start Nades training as a live player first.",
    "[Nades debug] 请先以存活玩家开始Nades训练。"};
constexpr DebugModeText kDebugNeedsBoundPlayer{
    "[Nades debug] Only the bound Nades player can enable this mode.",
    "[Nades debug] 仅当前Nades训练玩家可开启。"};
constexpr std::string_view kDebugServicesUnavailable =
    "[Nades debug] Input/trigger services unavailable.";
constexpr std::string_view kDebugTouchUnavailable =
    "[Nades debug] Trigger touch services unavailable.";
constexpr DebugModeText kDebugEnabled{
    "[Nades debug] Enabled. Throws report their mode and ground interaction point; continuous or "
    "uncertain actions use a near-throw reference. Crouching remains manual.",
    "[Nades debug] 已开启。投掷后报告识别模式并选择地面交互点；持续或未确定动作使用出手附近参考"
    "点。蹲姿需手动保持。"};
constexpr DebugModeText kDebugPressE{
    "[Nades debug] Press E to return to this ground interaction point and aim.",
    "[Nades debug] 按E返回本次地面交互点并瞄准。"};
constexpr std::string_view kEnableReason = "nade-debug-enable";
constexpr std::string_view kOfficialSource = "official";

// The first argument with ASCII A-Z in lower case; "toggle" when there is none.
std::string FirstDebugWord(std::span<const std::string_view> tokens) {
    if (tokens.empty()) {
        return "toggle";
    }
    std::string word(tokens.front());
    // Works byte by byte on ASCII only, so "OFF" becomes "off" ('O' is 79, 79 - 65 + 97 = 111)
    // while the bytes of Chinese characters stay as they are.
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return word;
}

std::string_view Pick(const DebugModeText& text, bool chinese) noexcept {
    return chinese ? text.chinese : text.english;
}

}  // namespace

// Keeps references to all four arguments, so each of them must outlive this object.
NadesDebugMode::NadesDebugMode(NadesModuleContext& ctx, NadesFeatureHost& host,
                               NearThrowGroundProbe& probe, NadesMarkerSet& markers) noexcept
    : ctx_(ctx), host_(host), probe_(probe), markers_(markers) {}

bool NadesDebugMode::Chinese() const noexcept {
    return IsDebugReadoutChinese(ctx_.status.locale);
}

// Only the slot is passed on; the session part of the reference is not compared here. Code that
// answers later, such as the export timer, has to confirm the player first.
void NadesDebugMode::Send(const players::PlayerRef& player, std::string_view text) noexcept {
    ctx_.messages.SendChatMessage(player.slot, text);
}

// ---- The command ----------------------------------------------------------------------------

void NadesDebugMode::HandleDebugCommand(const players::PlayerRef& player,
                                        std::span<const std::string_view> tokens,
                                        std::string_view rest) {
    const bool chinese = Chinese();
    const std::string word = FirstDebugWord(tokens);
    // Handled before the token count is checked, because the action may contain spaces: "export
    // jump throw" has three tokens, and its text arrives whole in rest.
    if (word == "export") {
        ExportNadeDebugThrow(player, rest);
        return;
    }
    if (tokens.size() > 1) {
        Send(player, kDebugUsage);
        return;
    }
    if (word == "status") {
        Send(player, Pick(enabled_ ? kDebugStatusOn : kDebugStatusOff, chinese));
    } else if (word == "toggle") {
        if (enabled_) {
            SwitchOff(player, true, chinese);
        } else {
            SwitchOn(player, chinese);
        }
    } else if (word == "off" || word == "clear") {
        // Both words share one path. "clear" passes false, which drops the sample and the marker
        // but leaves the mode on for the same player.
        SwitchOff(player, word == "off", chinese);
    } else if (word == "on") {
        SwitchOn(player, chinese);
    } else {
        Send(player, kDebugUsage);
    }
}

// Answers the same words as HandleDebugCommand without changing any state. A bare command counts
// as "on" while the mode is off and gets the bound-player text; "status", "off", "clear" and
// unknown words get the debug-player text.
void NadesDebugMode::RefuseDebugCommand(const players::PlayerRef& player,
                                        std::span<const std::string_view> tokens) {
    const bool chinese = Chinese();
    const std::string word = FirstDebugWord(tokens);
    if (word == "export") {
        RefuseExport(player, chinese);
    } else if (word == "on" || (word == "toggle" && !enabled_)) {
        Send(player, Pick(kDebugNeedsBoundPlayer, chinese));
    } else {
        Send(player, Pick(kDebugNotDebugPlayer, chinese));
    }
}

void NadesDebugMode::SwitchOff(const players::PlayerRef& player, bool disable, bool chinese) {
    // With the mode off there is no owner, so the command goes through, clears whatever is left
    // and confirms. Only a different current debug player is refused.
    if (player_.has_value() && !(*player_ == player)) {
        Send(player, Pick(kDebugNotDebugPlayer, chinese));
        return;
    }
    ClearActiveInteraction(disable);
    // Needed for "clear", since ClearActiveInteraction resets the capture itself only when it
    // disables the mode.
    ResetLiveCaptureUnlessCoordinateCapture();
    Send(player, Pick(disable ? kDebugSwitchedOff : kDebugCleared, chinese));
}

void NadesDebugMode::SwitchOn(const players::PlayerRef& player, bool chinese) {
    players::PlayerService* players = ctx_.bindings.players;
    bool alive = false;
    std::string error;
    // alive counts only when IsAlive returns true, so a failed query is treated like a dead
    // player.
    if (!ctx_.status.active || players == nullptr || players->IsBot(player) ||
        !players->IsAlive(player, alive, error) || !alive) {
        Send(player, Pick(kDebugNeedsLivePlayer, chinese));
        return;
    }
    // A reference, not a copy: the checks below must see what BindTrainingPlayer has just written,
    // otherwise a first-time player would still look unbound.
    const NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    if (!binding.bound) {
        host_.BindTrainingPlayer(player);
    }
    // Tested again after the bind, which may have failed. The slot and the session id must both
    // match, so a binding held by another player also ends here.
    if (!binding.bound || !binding.identity.has_value() ||
        !(players::PlayerRef{binding.identity->slot, binding.identity->sessionId} == player)) {
        Send(player, Pick(kDebugNeedsBoundPlayer, chinese));
        return;
    }
    // Everything of an earlier run goes first, including its marker and sample. From here on each
    // failure calls this again, so a half-started mode does not remain enabled.
    ClearActiveInteraction(true);
    // Both fields must be set before the guard is called, because ActivateDebugInteractionPoint
    // returns false without them.
    enabled_ = true;
    player_ = player;
    // Drops text that the IsAlive query may have left. The failure reply prints error when it is
    // not empty, and the general text covers a guard that refused without giving a reason.
    error.clear();
    if (!host_.BindInputToMovementServices(player, error) ||
        !ActivateDebugInteractionPoint(player)) {
        ClearActiveInteraction(true);
        Send(player,
             error.empty() ? std::string_view(kDebugServicesUnavailable) : std::string_view(error));
        return;
    }
    // The hooks are requested first and their state is read afterwards. Without them the marker's
    // touches could not be noticed, so the mode is switched off again.
    host_.EnsureSpawnTriggerHooks(kEnableReason);
    if (!host_.TriggerTouchHooksReady()) {
        ClearActiveInteraction(true);
        Send(player, kDebugTouchUnavailable);
        return;
    }
    host_.ScheduleInputDrain();
    Send(player, Pick(kDebugEnabled, chinese));
}

// ---- The guard ------------------------------------------------------------------------------

std::optional<std::uint32_t> NadesDebugMode::LivePawnHandle(const players::PlayerRef& player) {
    // Returns a handle only for a living player whose pawn resolves and is still live in the
    // entity system. Any failure gives nullopt, which the guard treats as having no pawn.
    players::PlayerService* players = ctx_.bindings.players;
    const entities::EntitySystem* entity_system = ctx_.bindings.entitySystem;
    bool alive = false;
    std::string error;
    if (players == nullptr || entity_system == nullptr || !players->IsAlive(player, alive, error) ||
        !alive) {
        return std::nullopt;
    }
    players::PlayerEntities entities;
    // The value -1 must be caught before the cast below, which would turn it into 4294967295 and
    // make it look like an ordinary handle.
    if (!players->ResolvePlayerEntities(players::IdentityOf(player),
                                        players::PlayerEntityMode::kPawn, entities, error) ||
        entities.pawn == nullptr || entities.pawnHandle == -1) {
        return std::nullopt;
    }
    const auto handle = static_cast<std::uint32_t>(entities.pawnHandle);
    if (!entity_system->IsLive(handle)) {
        return std::nullopt;
    }
    return handle;
}

bool NadesDebugMode::ActivateDebugInteractionPoint(const players::PlayerRef& player) {
    // Returns true only when session_ fits this player, the current pawn, the map generation and
    // the training session. It can destroy and recreate the session on the way, so callers must
    // not keep references into session_ across the call.
    players::PlayerService* players = ctx_.bindings.players;
    if (!enabled_ || !player_.has_value() || !ctx_.status.active || players == nullptr ||
        players->IsBot(player) || !(*player_ == player)) {
        return false;
    }
    // A demonstration suspends debugging without switching it off. The test for a session keeps
    // repeated calls from raising the epoch again when there is nothing left to drop.
    if (host_.DemonstrationView().has_value() || host_.DemonstrationOwner().has_value()) {
        if (session_.has_value()) {
            ClearActiveInteraction(false);
        }
        return false;
    }
    const std::optional<std::uint32_t> pawn = LivePawnHandle(player);
    // A dead player loses the session but not the mode: enabled_ and player_ stay, and the next
    // call with a living pawn builds a fresh session.
    if (!pawn.has_value()) {
        ClearActiveInteraction(false);
        return false;
    }
    // All four values have to match. A new pawn handle alone, with player and map unchanged, is
    // enough to throw away the old sample and marker.
    if (session_.has_value() && session_->player == player && session_->pawnHandle == *pawn &&
        session_->mapGeneration == ctx_.status.mapGeneration &&
        session_->trainingSessionId == ctx_.status.sessionId) {
        return true;
    }
    // Must come before emplace: it removes the old marker while its handle is still known and
    // raises the epoch. If debugEpoch_ was 4, the new session is stamped 5 and requests from the
    // old one no longer match.
    ClearActiveInteraction(false);
    NadesDebugSession& session = session_.emplace();
    session.player = player;
    session.pawnHandle = *pawn;
    session.mapGeneration = ctx_.status.mapGeneration;
    session.trainingSessionId = ctx_.status.sessionId;
    session.epoch = debugEpoch_;
    return true;
}

// ---- The marker touch -----------------------------------------------------------------------

bool NadesDebugMode::OnDebugMarkerTouch(const entities::EntityOutputEvent& event, bool touching) {
    // The result tells whether the event belonged to this mode's marker, not whether it had an
    // effect. False means the caller is something else; true is also returned for the ignored
    // touches below.
    if (!enabled_ || !session_.has_value() || !session_->marker.has_value()) {
        return false;
    }
    const entities::EntitySystem* entity_system = ctx_.bindings.entitySystem;
    if (entity_system == nullptr || event.caller == nullptr) {
        return false;
    }
    const std::optional<entities::EntityHandle> caller = entity_system->HandleOf(event.caller);
    if (!caller.has_value() || !IsTriggerTouchable(markers_, *session_->marker, *caller)) {
        return false;
    }
    std::string error;
    const std::optional<players::PlayerRef> activator =
        host_.ResolveSpawnTriggerActivator(event.activator, error);
    // Another player or an unresolved activator at the marker changes nothing, but the event still
    // counts as handled.
    if (!activator.has_value() || !(*activator == session_->player)) {
        return true;
    }
    players::PlayerService* players = ctx_.bindings.players;
    players::PlayerEntities entities;
    const bool same_pawn =
        players != nullptr &&
        players->ResolvePlayerEntities(players::IdentityOf(*activator),
                                       players::PlayerEntityMode::kPawn, entities, error) &&
        entities.pawn != nullptr &&
        static_cast<std::uint32_t>(entities.pawnHandle) == session_->pawnHandle;
    // The session was made for another pawn, map or training session, so it is dropped instead of
    // updated. The mode stays on, and the guard builds a new session when it next runs.
    if (!same_pawn || session_->mapGeneration != ctx_.status.mapGeneration ||
        session_->trainingSessionId != ctx_.status.sessionId) {
        ClearActiveInteraction(false);
        return true;
    }
    // The hint is sent only on the change from not touching to touching. A second start event
    // while the flag is already true stays silent, and an end event just clears the flag.
    const bool was_touching = session_->touching;
    session_->touching = touching;
    if (touching && !was_touching) {
        Send(*activator, Pick(kDebugPressE, Chinese()));
    }
    return true;
}

// ---- Resets ---------------------------------------------------------------------------------

void NadesDebugMode::ClearActiveInteraction(bool disable) {
    // Raised on each call, even without a session, so whatever still carries an older epoch, such
    // as a queued export timer, can no longer match a later session.
    ++debugEpoch_;
    // The marker has to be removed before the session is reset, because the session holds what is
    // needed to find it. A failed removal does not stop the reset.
    if (session_.has_value() && session_->marker.has_value()) {
        std::string ignored;
        markers_.RemoveEntity(*session_->marker, ignored);
    }
    // The last record and a pending export go with the session, so after this the player has to
    // throw again before exporting.
    session_.reset();
    if (disable) {
        enabled_ = false;
        player_.reset();
        ResetLiveCaptureUnlessCoordinateCapture();
    }
}

void NadesDebugMode::ResetLiveCaptureUnlessCoordinateCapture() {
    // An armed capture with the official source is left running, so clearing or leaving the debug
    // mode does not interrupt it. In other cases the live throw capture is reset.
    if (host_.IsCaptureArmed() && ctx_.status.source == kOfficialSource) {
        return;
    }
    host_.ResetLiveThrowCapture();
}

// Narrower than ClearActiveInteraction: the session, its epoch, the last record and a pending
// export survive, so the sample can still be exported and an answer on its way still matches.
void NadesDebugMode::DropInteractionMarker() noexcept {
    if (!session_.has_value()) {
        return;
    }
    if (session_->marker.has_value()) {
        std::string ignored;
        markers_.RemoveEntity(*session_->marker, ignored);
        session_->marker.reset();
    }
    // The point and the touch flag go even when there was no marker. A flag left at true would let
    // OwnsUsePress claim a key press for a marker that is gone.
    session_->interactionPoint.reset();
    session_->touching = false;
}

void NadesDebugMode::ClearTouching() noexcept {
    if (session_.has_value()) {
        session_->touching = false;
    }
}

// Reads the stored state and does not run the guard. True therefore speaks for the last touch
// event seen, not for the pawn still being alive or the map being unchanged.
bool NadesDebugMode::OwnsUsePress(const players::PlayerRef& player) const noexcept {
    return enabled_ && session_.has_value() && session_->touching && session_->player == player;
}

}  // namespace vorelix::nades
