/*
 * Carries replay recordings between the game and the desktop app over the bridge, and routes the
 * chat words that play, stop or load one. A save or load first passes its checks, then goes out
 * under a fresh request id; once the send succeeds it is kept as the pending request and a
 * wall-clock timeout is armed. The desktop's answer or the timeout, whichever comes first with the
 * matching id, takes the pending request out, and the other then finds nothing to act on. A save
 * reads the recorder's last recording; a loaded one replaces it, or goes straight to the host when
 * a demonstration asked for it. One save and one load can be pending side by side, each with its
 * own timer. The owner is looked up again before he is told the result, since he may have left
 * meanwhile.
 */
#include "nades/core/throws/replay_exchange.h"

#include <array>
#include <new>
#include <string>
#include <utility>

#include "bridge/envelope_names.h"
#include "content/replay/bot_replay_recording.h"
#include "i18n/text_placeholders.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_messages.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/replay_log.h"
#include "nades/core/throws/replay_recorder.h"
#include "nades/core/throws/replay_texts.h"
#include "nades/tools/replay_messages.h"
#include "nades/tools/replay_requests.h"
#include "players/player_service.h"
#include "runtime/module_resource_scope.h"
#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

constexpr NadesReplyText kSaveRecordingActive{
    "nades.chat.replaySaveRecordingActive",
    "[Nades] Finish or cancel the current recording before saving it."};
constexpr NadesReplyText kSaveNoRecording{"nades.chat.replaySaveNoRecording",
                                          "[Nades] No in-memory recording is available."};
constexpr NadesReplyText kSaveBridgeDisconnected{
    "nades.chat.replaySaveBridgeDisconnected",
    "[Nades] Cannot save because the desktop app bridge is disconnected."};
constexpr NadesReplyText kSaveRequested{"nades.chat.replaySaveRequested",
                                        "[Nades] Saving recording to disk..."};
// {0} takes a reason: the sender's error, the desktop's sentence, or a short text such as
// kSaveTimeout, which is why that one has neither the "[Nades]" prefix nor a full stop.
constexpr NadesReplyText kSaveFailed{"nades.chat.replaySaveFailed",
                                     "[Nades] Failed to save recording: {0}."};
constexpr NadesReplyText kSaveTimeout{"nades.chat.replaySaveTimeout", "saving timed out"};
constexpr NadesReplyText kSaveSucceeded{"nades.chat.replaySaveSucceeded",
                                        "[Nades] Recording saved to disk: {0} ({1})."};
// {0} is the name, {1} the size, {2} the trimmed frames and {3} the same count as seconds; the
// arguments in HandleReplaySaveResponse follow this order.
constexpr NadesReplyText kSaveCleanSucceeded{
    "nades.chat.replaySaveCleanSucceeded",
    "[Nades] Clean recording saved to disk: {0} ({1}); trimmed {2} frames ({3}s)."};
constexpr NadesReplyText kLoadBridgeDisconnected{
    "nades.chat.replayLoadBridgeDisconnected",
    "[Nades] Cannot load because the desktop app bridge is disconnected."};
constexpr NadesReplyText kLoadRequested{"nades.chat.replayLoadRequested",
                                        "[Nades] Loading local recording: {0}..."};
constexpr NadesReplyText kLoadFailed{"nades.chat.replayLoadFailed",
                                     "[Nades] Failed to load local recording {0}: {1}."};
constexpr NadesReplyText kLoadTimeout{"nades.chat.replayLoadTimeout", "loading timed out"};
// These four are plain text without a translation key: the first is sent as it stands, the others
// fill a placeholder of a localized line.
constexpr std::string_view kSavePending = "[Nades] Replay save is already pending.";
constexpr std::string_view kUnknownError = "unknown error";
constexpr std::string_view kPayloadMissing = "recording payload missing";
constexpr std::string_view kOutOfMemory = "out of memory";

// Each of these asks for the clean tail wherever it stands among the words, so none of them can be
// given as a recording's name in the same command.
constexpr std::array<std::string_view, 6> kCleanWords = {"--clean", "--clean-tail", "--trim-tail",
                                                         "clean",   "clean-tail",   "trim-tail"};

// Logs a refused answer under "<prefix>-parse-failed" or "<prefix>-invalid"; true when it was
// refused.
bool LogResponseFault(ReplayResponseFault fault, std::string_view parse_code,
                      std::string_view invalid_code, std::string_view error) noexcept {
    switch (fault) {
        case ReplayResponseFault::kNone:
            return false;
        case ReplayResponseFault::kParse:
            LogReplayEvent(parse_code, error);
            return true;
        case ReplayResponseFault::kInvalid:
            LogReplayEvent(invalid_code, error);
            return true;
    }
    // Reached only by a value outside the enumerators; it counts as refused, so an answer that was
    // not understood is never used.
    return true;
}

// The desktop's sentence as the player sees it; "unknown error" when nothing of it is left.
std::string ShownReason(std::string_view message) {
    std::string shown = DeskSentence(message);
    if (shown.empty()) {
        shown.assign(kUnknownError);
    }
    return shown;
}

}  // namespace

// The first word that is not a clean word becomes the name and later ones are ignored: "smoke
// --clean extra" gives the name "smoke" with cleanTail set, and "--clean" alone leaves the name
// unset.
NadesReplaySaveOptions ReadReplaySaveOptions(std::span<const std::string_view> words) {
    NadesReplaySaveOptions options;
    for (const std::string_view word : words) {
        bool clean = false;
        for (const std::string_view clean_word : kCleanWords) {
            clean = clean || runtime::EqualsIgnoreCase(word, clean_word);
        }
        if (clean) {
            options.cleanTail = true;
        } else if (!options.name.has_value()) {
            options.name.emplace(word);
        }
    }
    return options;
}

ReplayExchange::ReplayExchange(NadesModuleContext& ctx, NadesFeatureHost& host,
                               ReplayRecorder& recorder) noexcept
    : ctx_(ctx), host_(host), recorder_(recorder) {}

// ---- Saving ---------------------------------------------------------------------------------

void ReplayExchange::SaveReplayRecording(const players::PlayerRef& player,
                                         const NadesReplaySaveOptions& options) {
    const std::string_view locale = ctx_.status.locale;
    // The name is optional here, unlike for a load; only one that was given has to pass the name
    // check.
    if (options.name.has_value() && !IsAcceptedReplayName(*options.name)) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, replay_text::kRecordUsage);
        return;
    }
    // Tested before the last recording is looked at, so that a save in the middle of a recording
    // does not send the earlier one instead.
    if (recorder_.IsRecording()) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, kSaveRecordingActive);
        return;
    }
    const std::optional<training::BotReplayRecording>& last = recorder_.LastRecording();
    if (!last.has_value() || last->frames.size() < training::kBotReplayMinFrames) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, kSaveNoRecording);
        return;
    }
    if (!host_.HasBridgeMessageSender()) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, kSaveBridgeDisconnected);
        return;
    }
    // There is room for one pending save. A second one would overwrite save_ and the timer handle,
    // and the first answer would then be dropped because its id no longer matches.
    if (save_.has_value()) {
        ctx_.messages.SendChatMessage(player.slot, kSavePending);
        return;
    }
    try {
        SendSave(player, options);
    } catch (const std::bad_alloc&) {
        // Memory can run out before or after save_ was set, so both it and the timer are cleared
        // whatever was reached. An answer that still arrives finds nothing pending and is dropped.
        save_.reset();
        CancelSaveTimeout();
        const std::array<std::string_view, 1> args{kOutOfMemory};
        ctx_.messages.SendLocalizedChat(player.slot, locale, kSaveFailed, args);
    }
}

void ReplayExchange::SendSave(const players::PlayerRef& player,
                              const NadesReplaySaveOptions& options) {
    // Dereferenced without a test: SaveReplayRecording, the caller, has already made sure that a
    // recording is there.
    const training::BotReplayRecording& recording = *recorder_.LastRecording();
    // The counter in the context is shared with the loads and advances even when the send fails,
    // so within a session a number is not handed out twice while the counter runs on.
    const std::string request_id =
        MakeReplayRequestId("save", ctx_.status.sessionId, ++ctx_.requestCounter);
    std::string payload;
    // Reserved in one go because the recording makes up the bulk of the text: an estimate of
    // 100000 bytes reserves 100512. A low estimate only costs a regrowth.
    payload.reserve(recording.EstimateMemoryBytes() + 512);
    WriteReplaySaveRequest(payload, request_id, options.name, options.cleanTail, recording);
    std::string error;
    // On failure nothing has been stored yet, so the player can try again at once without meeting
    // the "already pending" refusal.
    if (!host_.SendBridgeMessage(bridge::envelope_name::kNadesReplaySaveRequest, payload, error)) {
        const std::array<std::string_view, 1> args{error};
        ctx_.messages.SendLocalizedChat(player.slot, ctx_.status.locale, kSaveFailed, args);
        return;
    }
    // Stored only after a successful send, and the answer has to be handled after this point: the
    // response handler drops whatever does not match a stored id.
    save_ = NadesPendingReplaySave{request_id, players::IdentityOf(player), options.name,
                                   options.cleanTail};
    // The task holds its own copy of the id, since the local string is gone when it runs. The copy
    // also lets it recognise that a newer save has taken the place of its own.
    saveTimeoutTask_ = ctx_.scope.WallTasks().ScheduleQueued(
        kSaveTimeoutNs, [this, id = request_id] { ReplaySaveTimeoutTask(id); });
    ctx_.messages.SendLocalizedChat(player.slot, ctx_.status.locale, kSaveRequested);
}

void ReplayExchange::HandleReplaySaveResponse(std::string_view payload) {
    // Set once the pending save is taken out: from then on its owner hears how it ended.
    std::optional<std::int32_t> owner_slot;
    try {
        ReplaySaveResponse answer;
        std::string error;
        // The fault is tested first, so a malformed answer is logged even when no save is pending.
        // A well-formed one with another id, such as an answer that comes after the timeout, is
        // dropped without a log line.
        const ReplayResponseFault fault = ReadReplaySaveResponse(payload, answer, error);
        if (LogResponseFault(fault, "nades-replay-save-response-parse-failed",
                             "nades-replay-save-response-invalid", error) ||
            !save_.has_value() || save_->requestId != answer.requestId) {
            return;
        }
        // Moved into a local so the name stays readable until the return. Moving does not empty
        // the optional, hence the reset that follows; without it the next save would be refused as
        // pending.
        const NadesPendingReplaySave pending = std::move(*save_);
        save_.reset();
        CancelSaveTimeout();
        // When the owner is gone the result is dropped without a message; the pending save has
        // been cleared by then.
        const std::optional<std::int32_t> slot = OwnerSlot(pending.owner);
        if (!slot.has_value()) {
            return;
        }
        owner_slot = slot;
        const std::string_view locale = ctx_.status.locale;
        if (!answer.success) {
            // Kept in a named local because the argument array holds only views, which must
            // outlive the send.
            const std::string reason = ShownReason(answer.message);
            const std::array<std::string_view, 1> args{reason};
            ctx_.messages.SendLocalizedChat(*slot, locale, kSaveFailed, args);
            return;
        }
        // The name shown is the desktop's if anything of it remains after DeskSentence, else the
        // one the player typed, else "recording".
        const std::string chosen = DeskSentence(answer.name);
        std::string_view name = chosen;
        if (name.empty()) {
            name = pending.name.has_value() ? std::string_view(*pending.name) : "recording";
        }
        const std::string size = training::FormatByteSize(answer.sizeBytes);
        // The longer line needs both the option and at least one trimmed frame; a missing count is
        // taken as 0 and gets the ordinary line. The frame count is also passed as ticks, so one
        // frame counts as one tick in the seconds shown.
        if (pending.cleanTail && answer.trimmedFrameCount.value_or(0) > 0) {
            const std::string frames = std::to_string(*answer.trimmedFrameCount);
            const std::string seconds = training::FormatTicksAsSeconds(*answer.trimmedFrameCount);
            const std::array<std::string_view, 4> args{name, size, frames, seconds};
            ctx_.messages.SendLocalizedChat(*slot, locale, kSaveCleanSucceeded, args);
            return;
        }
        const std::array<std::string_view, 2> args{name, size};
        ctx_.messages.SendLocalizedChat(*slot, locale, kSaveSucceeded, args);
    } catch (...) {
        // Without memory for the answer it is dropped; a pending save still ends by its timeout,
        // one taken out already ends here.
        if (owner_slot.has_value()) {
            const std::array<std::string_view, 1> args{kOutOfMemory};
            ctx_.messages.SendLocalizedChat(*owner_slot, ctx_.status.locale, kSaveFailed, args);
        }
    }
}

void ReplayExchange::ReplaySaveTimeoutTask(std::string_view request_id) {
    // A timer that outlived its save does nothing: either no save is pending or the pending one
    // has a different id.
    if (!save_.has_value() || save_->requestId != request_id) {
        return;
    }
    // Copied first, because the reset destroys the stored owner.
    const players::PlayerIdentity owner = save_->owner;
    save_.reset();
    // This task is the timer that just fired, so its handle is only forgotten, not cancelled. A
    // stale handle left here would later be cancelled as if it belonged to a new save.
    saveTimeoutTask_ = 0;
    const std::optional<std::int32_t> slot = OwnerSlot(owner);
    if (!slot.has_value()) {
        return;
    }
    // The reason is translated on its own and then placed in the failure line, which in the
    // fallback texts gives "[Nades] Failed to save recording: saving timed out."
    const std::string reason = Localized(kSaveTimeout.key, kSaveTimeout.fallback);
    const std::array<std::string_view, 1> args{reason};
    ctx_.messages.SendLocalizedChat(*slot, ctx_.status.locale, kSaveFailed, args);
}

// ---- Loading --------------------------------------------------------------------------------

bool ReplayExchange::HandleReplayMemoryCommand(const players::PlayerRef& player,
                                               std::span<const std::string_view> words) {
    // No words at all count as an empty first word, which plays the last recording just as "start"
    // and "play" do.
    const std::string_view first = words.empty() ? std::string_view() : words[0];
    if (first.empty() || runtime::EqualsIgnoreCase(first, "start") ||
        runtime::EqualsIgnoreCase(first, "play")) {
        const std::optional<training::BotReplayRecording>& last = recorder_.LastRecording();
        if (!last.has_value() || last->frames.size() < training::kBotReplayMinFrames) {
            ctx_.messages.SendLocalizedChat(player.slot, ctx_.status.locale,
                                            replay_text::kNoRecording);
            return true;
        }
        host_.StartReplayPlayback(players::IdentityOf(player), "memory");
        return true;
    }
    if (runtime::EqualsIgnoreCase(first, "stop") || runtime::EqualsIgnoreCase(first, "cancel")) {
        host_.StopReplay("chat-stop", true);
        return true;
    }
    if (runtime::EqualsIgnoreCase(first, "load")) {
        // The word after "load" is taken as a name whatever it is, so "load stop" loads a
        // recording named "stop". A bare "load" falls back to the word itself and asks for a
        // recording named "load".
        LoadReplayRecording(player, words.size() > 1 ? words[1] : first, false);
        return true;
    }
    // Any other first word is itself the name: "smoke" does the same as "load smoke".
    LoadReplayRecording(player, first, false);
    return true;
}

void ReplayExchange::LoadReplayRecording(const players::PlayerRef& player, std::string_view name,
                                         bool cloud_asset, bool for_demonstration) {
    const std::string_view locale = ctx_.status.locale;
    // A load cannot do without a name, so an empty one gets the usage line too.
    if (name.empty() || !IsAcceptedReplayName(name)) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, replay_text::kPlaybackUsage);
        return;
    }
    if (recorder_.IsRecording()) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, replay_text::kRecordingMustEnd);
        return;
    }
    // A replay bot in action and a load still waiting for its answer are refused with the same
    // line, since either one is a playback already under way for the player.
    if (host_.IsReplayBotActive() || load_.has_value()) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, replay_text::kPlaybackActiveShort);
        return;
    }
    players::PlayerService* players = ctx_.bindings.players;
    bool alive = false;
    std::uint8_t team = 0;
    std::string error;
    // The order matters: the null test guards the calls after it, and the team is read only for a
    // living player. A query that fails is treated like a dead player, so the error text is not
    // shown.
    if (players == nullptr || !players->IsAlive(player, alive, error) || !alive ||
        !players->GetTeam(player, team, error) || !players::IsPlayingTeam(team)) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, replay_text::kMustBeAlive);
        return;
    }
    if (!host_.HasBridgeMessageSender()) {
        ctx_.messages.SendLocalizedChat(player.slot, locale, kLoadBridgeDisconnected);
        return;
    }
    try {
        SendLoad(player, name, cloud_asset, for_demonstration);
    } catch (const std::bad_alloc&) {
        // As with a save, the failure may come before or after load_ was set, so the pending load
        // and its timer are both cleared and the player can ask again.
        load_.reset();
        CancelLoadTimeout();
        const std::array<std::string_view, 2> args{name, kOutOfMemory};
        ctx_.messages.SendLocalizedChat(player.slot, locale, kLoadFailed, args);
    }
}

void ReplayExchange::SendLoad(const players::PlayerRef& player, std::string_view name,
                              bool cloud_asset, bool for_demonstration) {
    const std::string request_id =
        MakeReplayRequestId("load", ctx_.status.sessionId, ++ctx_.requestCounter);
    // The running level's name, else the map the session was started for.
    const std::string_view map = !ctx_.status.mapName.empty()
                                     ? std::string_view(ctx_.status.mapName)
                                     : std::string_view(ctx_.session.payload.map);
    std::string payload;
    WriteReplayLoadRequest(payload, request_id, name, map, cloud_asset);
    std::string error;
    if (!host_.SendBridgeMessage(bridge::envelope_name::kNadesReplayLoadRequest, payload, error)) {
        const std::array<std::string_view, 2> args{name, error};
        ctx_.messages.SendLocalizedChat(player.slot, ctx_.status.locale, kLoadFailed, args);
        return;
    }
    // The name is copied because the view belongs to the caller's words, while the answer or the
    // timeout needs it later.
    load_ = NadesPendingReplayLoad{request_id, players::IdentityOf(player), std::string(name),
                                   for_demonstration};
    loadTimeoutTask_ = ctx_.scope.WallTasks().ScheduleQueued(
        kLoadTimeoutNs, [this, id = request_id] { ReplayLoadTimeoutTask(id); });
    const std::array<std::string_view, 1> args{name};
    ctx_.messages.SendLocalizedChat(player.slot, ctx_.status.locale, kLoadRequested, args);
}

void ReplayExchange::HandleReplayLoadResponse(std::string_view payload) {
    // Set once the pending load is taken out: from then on its owner hears how it ended.
    std::optional<players::PlayerIdentity> taken_owner;
    try {
        ReplayLoadResponse answer;
        std::string error;
        // Checked as for a save: faults are logged first, then an answer without a matching
        // pending load is dropped in silence.
        const ReplayResponseFault fault = ReadReplayLoadResponse(payload, answer, error);
        if (LogResponseFault(fault, "nades-replay-load-response-parse-failed",
                             "nades-replay-load-response-invalid", error) ||
            !load_.has_value() || load_->requestId != answer.requestId) {
            return;
        }
        const NadesPendingReplayLoad pending = std::move(*load_);
        load_.reset();
        CancelLoadTimeout();
        // From here the timeout can no longer report this load, so the catch block has to, and
        // needs the owner for it.
        taken_owner = pending.owner;
        const std::string chosen = DeskSentence(answer.name);
        // The view points into one of two locals, chosen or pending, and both live until the
        // return.
        const std::string_view name = chosen.empty() ? std::string_view(pending.name) : chosen;
        if (!answer.success) {
            SayLoadFailed(pending.owner, name, answer.message);
            return;
        }
        // Success without a recording in the answer is still a failure for the player, with a
        // reason of its own.
        if (!answer.recording.has_value()) {
            SayLoadFailed(pending.owner, name, kPayloadMissing);
            return;
        }
        training::BotReplayParseOptions options;
        // The name shown to the player also serves as the player name the parser falls back on.
        options.defaultPlayerName = name;
        options.expectedModule = "nades";
        options.allowMissingTickRate = false;  // the tick rate must be given, and be 64
        options.requireFrameCount = true;
        options.requireCreatedAtUnixMs = true;
        training::BotReplayRecording recording;
        // Parsed into a local, so a document that is refused leaves the recorder's last recording
        // as it was.
        if (!training::ParseBotReplayRecordingJson(*answer.recording, options, recording, error)) {
            SayLoadFailed(pending.owner, name, error);
            // The log gets the parser's error as it is, while the chat line gets it through
            // DeskSentence.
            LogReplayEvent("nades-replay-load-document-invalid", error);
            return;
        }
        // The playback's source: "disk", with the name when there is one.
        std::string source("disk");
        // A recording named "smoke" gives "disk:smoke"; without a name the source stays "disk".
        if (!name.empty()) {
            source.push_back(':');
            source.append(name);
        }
        // Loaded: what follows is the playback's, which tells its own outcome.
        taken_owner.reset();
        // A demonstration's recording goes to the host only, so the player's own last recording is
        // not overwritten by it.
        if (pending.forDemonstration) {
            host_.TakeDemonstrationRecording(pending.owner, std::move(recording), source);
            return;
        }
        // Replaced before the owner is looked up, so the recording is in memory even if he has
        // left, and a later "play" can use it. It also has to precede the playback call below,
        // which is given no recording.
        recorder_.ReplaceLastRecording(std::move(recording));

        players::PlayerService* players = ctx_.bindings.players;
        if (players == nullptr) {
            return;
        }
        // The player was checked when he asked, but the answer comes later, so he is resolved and
        // validated afresh and the playback gets his current identity. If he no longer qualifies,
        // it ends here without a message.
        const std::optional<players::PlayerRef> owner =
            players->ResolvePlayerObject(pending.owner, error);
        void* pawn = nullptr;
        bool valid = false;
        if (!owner.has_value() ||
            !players->CheckPlayerValidity(players::IdentityOf(*owner), pawn, valid, error) ||
            !valid || players->IsBot(*owner)) {
            return;
        }
        host_.StartReplayPlayback(players::IdentityOf(*owner), source);
    } catch (...) {
        // Without memory for the answer it is dropped; a pending load still ends by its timeout,
        // one taken out already ends here.
        if (taken_owner.has_value()) {
            // The name is left empty, because it may be the very string that could not be built.
            SayLoadFailed(*taken_owner, {}, kOutOfMemory);
        }
    }
}

void ReplayExchange::ReplayLoadTimeoutTask(std::string_view request_id) {
    if (!load_.has_value() || load_->requestId != request_id) {
        return;
    }
    // The whole request is moved out, since both the owner and the name are needed after the
    // reset.
    const NadesPendingReplayLoad pending = std::move(*load_);
    load_.reset();
    loadTimeoutTask_ = 0;
    // The translated text is a temporary that lives until this call returns, which is long enough
    // for the view it is passed as.
    SayLoadFailed(pending.owner, pending.name, Localized(kLoadTimeout.key, kLoadTimeout.fallback));
}

void ReplayExchange::SayLoadFailed(const players::PlayerIdentity& owner, std::string_view name,
                                   std::string_view reason) noexcept {
    const std::optional<std::int32_t> slot = OwnerSlot(owner);
    if (!slot.has_value()) {
        return;
    }
    // The reason may be the desktop's, or a reader's sentence quoting its document: cut, so the
    // line is printed whatever its length, and the load's end is always told.
    try {
        // Both texts stay in locals while the array views them. An empty reason becomes "unknown
        // error", whereas an empty name stays empty.
        const std::string shown_name = DeskSentence(name);
        const std::string shown_reason = ShownReason(reason);
        const std::array<std::string_view, 2> args{shown_name, shown_reason};
        ctx_.messages.SendLocalizedChat(*slot, ctx_.status.locale, kLoadFailed, args);
    } catch (...) {
        // The fallback uses an empty view and a constant, so preparing its arguments needs no
        // memory.
        const std::array<std::string_view, 2> args{std::string_view(), kOutOfMemory};
        ctx_.messages.SendLocalizedChat(*slot, ctx_.status.locale, kLoadFailed, args);
    }
}

// ---- Pending state --------------------------------------------------------------------------

std::optional<std::int32_t> ReplayExchange::OwnerSlot(
    const players::PlayerIdentity& owner) const noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    // The slot range is tested before the identity is resolved; the identity must then still
    // resolve, so a valid slot number alone is not enough to be sent a message. Callers get no
    // value in each of these cases and stay silent.
    if (players == nullptr || !players::IsPlayerSlot(owner.slot)) {
        return std::nullopt;
    }
    std::string error;
    if (!players->ResolvePlayerObject(owner, error).has_value()) {
        return std::nullopt;
    }
    return owner.slot;
}

std::string ReplayExchange::Localized(std::string_view key,
                                      std::string_view fallback) const noexcept {
    // An empty locale means English here, so texts used as a reason inside another line are still
    // looked up under a language.
    const std::string_view locale =
        ctx_.status.locale.empty() ? std::string_view("en") : std::string_view(ctx_.status.locale);
    return i18n::TranslateOrFallback(ctx_.messages.Localizer(), locale, key, fallback);
}

void ReplayExchange::CancelSaveTimeout() noexcept {
    // 0 means that no timer is armed, so calling this twice, or before any save, does nothing.
    if (saveTimeoutTask_ != 0) {
        ctx_.scope.WallTasks().Cancel(saveTimeoutTask_);
        saveTimeoutTask_ = 0;
    }
}

void ReplayExchange::CancelLoadTimeout() noexcept {
    if (loadTimeoutTask_ != 0) {
        ctx_.scope.WallTasks().Cancel(loadTimeoutTask_);
        loadTimeoutTask_ = 0;
    }
}

// Drops both requests without telling their owners. Answers that arrive afterwards match nothing
// and are ignored.
void ReplayExchange::ClearPendingRequests() noexcept {
    save_.reset();
    load_.reset();
    CancelSaveTimeout();
    CancelLoadTimeout();
}

// Ends only the load; a pending save and its timeout go on.
void ReplayExchange::ClearPendingLoad() noexcept {
    load_.reset();
    CancelLoadTimeout();
}

void ReplayExchange::DropRequestsOf(const players::PlayerRef& player) noexcept {
    // Slot and session must both match: with a request from slot 3, session 7, a call for slot 3,
    // session 8 leaves it alone. The save and the load are tested separately, because one player
    // may own both or just one of them.
    if (save_.has_value() && save_->owner.slot == player.slot &&
        save_->owner.sessionId == player.sessionId) {
        save_.reset();
        CancelSaveTimeout();
    }
    if (load_.has_value() && load_->owner.slot == player.slot &&
        load_->owner.sessionId == player.sessionId) {
        load_.reset();
        CancelLoadTimeout();
    }
}

}  // namespace vorelix::nades
