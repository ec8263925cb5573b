// The replay recording: ".record" and its words, the start with its refusals, the end into the
// last recording with its length and size, the cancel, and the frames the live capture appends.

#include "nades/core/throws/replay_recorder.h"

#include <array>
#include <initializer_list>
#include <string>
#include <utility>

#include "content/replay/replay_weapon_names.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_messages.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/replay_exchange.h"
#include "nades/core/throws/replay_log.h"
#include "nades/core/throws/replay_texts.h"
#include "players/player_service.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

// Sent for two refusals: a start while a recording runs, and an end asked for by someone who does
// not own the running one.
constexpr NadesReplyText kRecorderAlreadyActive{"nades.chat.replayRecordingAlreadyActive",
                                                "[Nades] A recording is already in progress."};
constexpr NadesReplyText kRecorderStarted{
    "nades.chat.replayRecordingStarted", "[Nades] Recording started. Type .record end to save it."};
constexpr NadesReplyText kRecorderNotActive{"nades.chat.replayRecordingNotActive",
                                            "[Nades] No recording is currently active."};
constexpr NadesReplyText kRecorderTooShort{"nades.chat.replayRecordingTooShort",
                                           "[Nades] Recording was too short and was discarded."};
// The placeholders are filled by position from the argument array in FinishRecording: {0} the
// frame count, {1} the duration, {2} the size estimate. A reordering there must be matched here
// and in the localized sentences.
constexpr NadesReplyText kRecorderStopped{
    "nades.chat.replayRecordingStopped",
    "[Nades] Recording saved: {0} frames, {1}s, approx {2}. Type .replay to play it with a bot."};
constexpr NadesReplyText kRecorderCancelled{"nades.chat.replayRecordingCancelled",
                                            "[Nades] Recording cancelled."};
// No key: the localizer itself may be what could not allocate.
constexpr std::string_view kRecorderAllocationFailed =
    "[Nades] Replay recording could not allocate memory.";

// Letter case is ignored, so "STOP" ends a recording as "stop" does. No listed name is empty, so
// an empty word matches none of them.
bool IsRecorderWord(std::string_view word, std::initializer_list<std::string_view> names) noexcept {
    for (const std::string_view name : names) {
        if (runtime::EqualsIgnoreCase(word, name)) {
            return true;
        }
    }
    return false;
}

// Both complete (a slot 0..63 and a session) and the same.
bool IsRecorderOwner(const players::PlayerIdentity& owner,
                     const players::PlayerRef& player) noexcept {
    // An unset session id is 0 and must not count as a match: two players without a session could
    // otherwise pass for each other. The user id is not compared, because the stored owner has it
    // as -1.
    return owner.IsComplete() && players::IsPlayerSlot(player.slot) && player.sessionId != 0 &&
           owner.slot == player.slot && owner.sessionId == player.sessionId;
}

// The map a recording is made on: the running level's, else the session's start request's.
std::string_view RecorderMapName(const NadesModuleContext& ctx) noexcept {
    // The view points into the context's own strings. StartReplayRecording copies it at once, so
    // the recording keeps its map when the level changes.
    return !ctx.status.mapName.empty() ? std::string_view(ctx.status.mapName)
                                       : std::string_view(ctx.session.payload.map);
}

}  // namespace

ReplayRecorder::ReplayRecorder(NadesModuleContext& ctx, NadesFeatureHost& host) noexcept
    : ctx_(ctx), host_(host) {}

void ReplayRecorder::Send(std::int32_t slot, const NadesReplyText& text,
                          std::span<const std::string_view> arguments) noexcept {
    ctx_.messages.SendLocalizedChat(slot, ctx_.status.locale, text, arguments);
}

bool ReplayRecorder::HandleRecordCommand(const players::PlayerRef& player,
                                         std::span<const std::string_view> words) {
    // A bare ".record" gives an empty word, which falls through to the usage line. The branches
    // above that line therefore run only with at least one word, which is what makes subspan(1)
    // valid for "save".
    const std::string_view word = words.empty() ? std::string_view() : words.front();
    if (IsRecorderWord(word, {"start", "begin"})) {
        StartReplayRecording(player);
    } else if (IsRecorderWord(word, {"end", "stop", "finish"})) {
        EndReplayRecording(player);
    } else if (IsRecorderWord(word, {"cancel"})) {
        CancelReplayRecording("chat-cancel", true);
    } else if (IsRecorderWord(word, {"save"})) {
        host_.SaveReplayRecording(player, ReadReplaySaveOptions(words.subspan(1)));
    } else {
        Send(player.slot, replay_text::kRecordUsage);
    }
    return true;
}

// The refusals come first and leave the state alone. After them the recording is built in a local
// and moved into active_ as the last step, so IsRecording() turns true only for a complete one.
void ReplayRecorder::StartReplayRecording(const players::PlayerRef& player) {
    if (active_.has_value()) {
        Send(player.slot, kRecorderAlreadyActive);
        return;
    }
    if (host_.IsReplayBotActive()) {
        Send(player.slot, replay_text::kPlaybackActive);
        return;
    }
    players::PlayerService* players = ctx_.bindings.players;
    std::string error;
    bool alive = false;
    // The order matters: the service pointer is tested before it is used. A failed IsAlive read
    // refuses the start just as a dead player does, so an unreadable state never starts a
    // recording.
    if (!ctx_.status.active || players == nullptr || players->IsBot(player) ||
        !players->IsAlive(player, alive, error) || !alive) {
        Send(player.slot, replay_text::kMustBeAlive);
        return;
    }
    // Frames come only while the live capture observes him; a failed binding does not stop the
    // start.
    static_cast<void>(host_.BindInputToMovementServices(player, error));
    // The name, the map and the reserved frames all allocate. Keeping them in one try block turns
    // a failure into a chat line with nothing recording, instead of an exception in the command
    // handler.
    try {
        NadesActiveReplayRecording recording;
        recording.owner = {player.slot, -1, player.sessionId};
        recording.userId = players->GetUserId(player);
        // The name is optional: a failed read may have left something in the string, so it is
        // cleared and the start goes on.
        if (!players->GetPlayerName(player, recording.playerName, error)) {
            recording.playerName.clear();
        }
        recording.map.assign(RecorderMapName(ctx_));
        // The reserve covers only the opening frames. A longer recording grows the vector during
        // an append, which is where a later std::bad_alloc can come from.
        recording.frames.reserve(kReservedFrames);
        active_ = std::move(recording);
    } catch (...) {
        active_.reset();
        ctx_.messages.SendChatMessage(player.slot, kRecorderAllocationFailed);
        return;
    }
    try {
        runtime::Log::Printf("[VORELIX] Nades replay recording started slot=%d userId=%d map=%s\n",
                             player.slot, active_->userId,
                             runtime::ConsoleSafeText(ctx_.status.mapName).c_str());
    } catch (...) {
        // A log line that cannot be made is not the recording's failure.
    }
    Send(player.slot, kRecorderStarted);
}

void ReplayRecorder::EndReplayRecording(const players::PlayerRef& player) {
    if (!active_.has_value()) {
        Send(player.slot, kRecorderNotActive);
        return;
    }
    // Only the player who started the recording may end it; for others it keeps running and they
    // are told that one is in progress.
    if (!IsRecorderOwner(active_->owner, player)) {
        Send(player.slot, kRecorderAlreadyActive);
        return;
    }
    FinishRecording();
}

// Needs a running recording, since active_ is dereferenced unchecked. Both callers,
// EndReplayRecording and the append that reaches the frame limit, have tested it.
void ReplayRecorder::FinishRecording() noexcept {
    NadesActiveReplayRecording recording = std::move(*active_);
    // Moving out of an optional leaves it engaged, so the reset is what ends the recording. It
    // comes before any message, so the recorder is already idle when the owner is told.
    active_.reset();
    const std::int32_t slot = recording.owner.slot;
    // Counted before the vector is moved into the last recording; the report below still needs the
    // number.
    const std::size_t frames = recording.frames.size();
    // A single frame is dropped with the local here, before last_ is touched, so the previous
    // recording survives a failed attempt.
    if (frames < training::kBotReplayMinFrames) {
        Send(slot, kRecorderTooShort);
        return;
    }
    // The earlier last recording is destroyed here, and references obtained through
    // LastRecording() to its contents end with it.
    training::BotReplayRecording& last = last_.emplace();
    last.playerId = recording.userId;
    last.playerName = std::move(recording.playerName);
    last.team = 0;
    last.map = std::move(recording.map);
    last.frames = std::move(recording.frames);
    last.createdAtUnixMs = training::CurrentUnixTimeMilliseconds();
    // Taken after the frames and strings have moved in, so the estimate is made on the finished
    // recording.
    const std::uint64_t estimate = last.EstimateMemoryBytes();
    // The function is noexcept, so a string that cannot be allocated would end the process if it
    // left this block.
    try {
        const std::string count = std::to_string(frames);
        const std::string duration = training::FormatTicksAsSeconds(frames);
        const std::string size = training::FormatByteSize(estimate);
        const std::array<std::string_view, 3> arguments{count, duration, size};
        Send(slot, kRecorderStopped, arguments);
        runtime::Log::Printf(
            "[VORELIX] Nades replay recording finished frames=%zu duration=%s "
            "sizeEstimate=%llu\n",
            frames, duration.c_str(), static_cast<unsigned long long>(estimate));
    } catch (...) {
        // The recording is kept; only its report could not be made.
    }
}

void ReplayRecorder::CancelReplayRecording(std::string_view reason, bool notify_owner) {
    if (!active_.has_value()) {
        return;
    }
    // Both values live inside active_ and must be copied before the reset; the notice and the log
    // line use them afterwards.
    const std::size_t frames = active_->frames.size();
    const std::int32_t slot = active_->owner.slot;
    active_.reset();
    if (notify_owner && players::IsPlayerSlot(slot)) {
        Send(slot, kRecorderCancelled);
    }
    // A string_view need not end in a null character, so the length is passed to the format along
    // with the pointer.
    runtime::Log::Printf("[VORELIX] Nades replay recording cancelled reason=%.*s frames=%zu\n",
                         static_cast<int>(reason.size()), reason.data(), frames);
}

// ---- The live capture's side ----------------------------------------------------------------

std::string_view ReplayRecorder::ActiveWeaponName(players::PlayerService& players,
                                                  const players::PlayerRef& player) noexcept {
    if (!active_.has_value()) {
        return {};
    }
    NadesActiveReplayRecording& recording = *active_;
    std::int32_t handle = -1;
    // A failed read returns early and leaves the cache as it was, so the name is served again once
    // the same handle can be read.
    if (!players.GetActiveWeapon(player, handle, weaponError_)) {
        return {};
    }
    // The old name goes as soon as the handle differs. If the new name cannot be read, the caller
    // gets an empty view and not the previous weapon's name.
    if (handle != recording.cachedWeaponHandle) {
        recording.cachedWeaponHandle = handle;
        recording.cachedWeaponName.clear();
        recording.weaponNameCached = false;
    }
    // The flag, not an empty name, decides whether to look up. A failed lookup leaves it false and
    // the next call tries again, while a successful one is not repeated for that handle.
    if (!recording.weaponNameCached) {
        try {
            std::string name;
            if (players.GetWeaponDesignerName(handle, name, weaponError_)) {
                // The flag is set after the assignment, so an exception in between leaves the name
                // uncached. The catch is needed because this function is noexcept.
                recording.cachedWeaponName = training::NormalizeKnifeWeaponName(name);
                recording.weaponNameCached = true;
            }
        } catch (...) {
            recording.cachedWeaponName.clear();
        }
    }
    return recording.cachedWeaponName;
}

void ReplayRecorder::AppendReplayFrame(training::BotReplayFrame&& frame) {
    // While nothing records the lambda is not called, so the caller's frame is not moved from. The
    // append may also finish the recording, so a pointer into the active one must not be used
    // after this returns.
    AppendReplayFrameInPlace([&frame](training::BotReplayFrame& to) { to = std::move(frame); });
}

void ReplayRecorder::NoteCaptureFailure(std::string_view code, std::string_view error) noexcept {
    // A failure does not stop the recording, and a frame that was not stored leaves no gap in the
    // numbering: after frames 0 to 99 and one failure, the next stored frame gets index 100.
    ++captureFailures_;
    LogReplayEvent(code, error);
}

}  // namespace vorelix::nades
