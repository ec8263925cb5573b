// The save exchange of the coordinate capture: the complete capture kept as the pending save,
// confirmed with ".save", sent to the desktop and resent every 15 s until it is answered or the
// third send went unanswered, and the answer with the lineup's new revision.

#include <cmath>
#include <string>
#include <utility>

#include "nades/core/lineup/coordinate_capture.h"
#include "nades/tools/capture_messages.h"
#include "os/clock.h"
#include "players/player_service.h"

namespace vorelix::nades {

namespace {

// Compared with the status source before a save or an answer is handled, and with each item's own
// source type before its revision is changed.
constexpr std::string_view kSaveOfficialSource = "official";
constexpr std::string_view kSaveRequestName = "nades-coordinate-capture-save-request";

// Each reply pairs a message key with its English fallback; both are handed to Reply together.
constexpr NadesReplyText kSaveReady = {
    "nades.capture.ready",
    "[Nades] Ground interaction point, aim and effect captured. Send .save to confirm; re-throw "
    "to recapture or select with E to discard."};
constexpr NadesReplyText kSaveNotEnabled = {
    "nades.capture.notEnabled",
    "[Nades] Enable official lineup coordinate capture in the App editor first."};
constexpr NadesReplyText kSaveNoCandidate = {
    "nades.capture.noCandidate",
    "[Nades] Nothing to save. Select a lineup with E, throw it and wait for its effect, then send "
    ".save in chat."};
constexpr NadesReplyText kSaveSubmitting = {
    "nades.capture.submitting",
    "[Nades] Submitting the captured coordinates. Wait for the save confirmation."};
constexpr NadesReplyText kSaveAlreadySubmitted = {
    "nades.capture.alreadySubmitted",
    "[Nades] This capture was already submitted. Wait for completion or retry from the App "
    "editor."};
constexpr NadesReplyText kSaveSaved = {
    "nades.capture.saved", "[Nades] Saved the ground interaction point, aim and effect point."};
constexpr NadesReplyText kSaveFailed = {
    "nades.capture.failed", "[Nades] Coordinate save failed. Retry it from the editor."};
// This note and the still-waiting one have no message key. They go through ReplyBilingual, so a
// change to the English text needs the same change in the Chinese one.
constexpr std::string_view kCrouchNoteEnglish =
    "[Nades] Preparation stance: crouched; hold Ctrl manually when practicing.";
constexpr std::string_view kCrouchNoteChinese = "[Nades] 准备姿态：蹲下，练习时请自行按住 Ctrl。";
constexpr std::string_view kStillWaitingEnglish =
    "[Nades] Still waiting for this throw's ground interaction point or actual effect; send .save "
    "after it is ready.";
constexpr std::string_view kStillWaitingChinese =
    "[Nades] 本次投掷仍在等待地面交互点或实际生效位置，请稍后再 .save。";

// Checks the shape only: 20 to 40 characters with a 'T' somewhere. It does not parse the time, but
// it keeps an empty or truncated stamp from replacing a known revision.
bool IsCaptureRevisionStamp(std::string_view stamp) noexcept {
    return stamp.size() >= 20 && stamp.size() <= 40 && stamp.find('T') != std::string_view::npos;
}

}  // namespace

// Turns the candidate into the pending save once the interaction point and the effect are both
// known. An existing pending save blocks it, so a confirmed request is not replaced under its own
// id. Nothing is sent here: the save waits with inFlight false until HandleSaveCommand.
void CoordinateCapture::PrepareCoordinateSaveRequest() noexcept {
    if (!candidate_.has_value() || pendingSave_.has_value()) {
        return;
    }
    const CoordinateCaptureCandidate& ready = *candidate_;
    // Both halves of the capture can arrive in either order, so an incomplete candidate is left in
    // place for a later call. Handles 0 and -1 count as no claim, and non-finite coordinates are
    // refused before they can reach the payload.
    if (!ready.interactionResolved || !ready.claimedHandle.has_value() ||
        *ready.claimedHandle == 0 || *ready.claimedHandle == -1 ||
        !ready.interactionPoint.has_value() || !ready.interactionPoint->HasFinitePose() ||
        !ready.hasEffectPosition || !std::isfinite(ready.effectPosition[0]) ||
        !std::isfinite(ready.effectPosition[1]) || !std::isfinite(ready.effectPosition[2]) ||
        ready.effectKind.empty()) {
        return;
    }
    try {
        PendingCoordinateSave save;
        // Moving the value out leaves the optional engaged with emptied strings, hence the reset
        // right after. From here on `ready` must not be read; the fields come from `save.capture`.
        save.capture = std::move(*candidate_);
        candidate_.reset();
        const CoordinateCaptureCandidate& capture = save.capture;
        save.requestId = capture.captureId + "-save";
        const NadesInteractionPoint& point = *capture.interactionPoint;
        CoordinateSaveRequest request;
        request.requestId = save.requestId;
        request.captureId = capture.captureId;
        request.positionId = capture.positionId;
        request.mapId = capture.mapId;
        request.generation = capture.captureGeneration;
        request.grenadeType = capture.grenadeKind;
        request.releasePosition = {point.feetPosition.x, point.feetPosition.y,
                                   point.feetPosition.z};
        request.releaseAngles = {point.viewAngles.pitch, point.viewAngles.yaw,
                                 point.viewAngles.roll};
        request.effectPosition = capture.effectPosition;
        request.effectKind = capture.effectKind;
        request.projectileHandle = capture.projectileHandle;
        request.expectedUpdatedAt = capture.expectedUpdatedAt;
        save.payload = WriteCoordinateSaveRequest(request);
        // An empty payload means that the request could not be written. The candidate is already
        // gone by now, so the player has to throw again.
        if (save.payload.empty()) {
            return;
        }
        pendingSave_ = std::move(save);
    } catch (...) {
        candidate_.reset();
        return;
    }
    // The throw needs no more watching, and an unconfirmed save has nothing to resend.
    // HandleSaveCommand starts the watch again.
    CancelWatch();
    // Taken anew from pendingSave_, because the earlier reference pointed into the local that was
    // moved from.
    const CoordinateCaptureCandidate& capture = pendingSave_->capture;
    Reply(capture.player, kSaveReady.key, kSaveReady.fallback);
    // An unknown stance counts as standing, so the note is sent only when crouching was actually
    // recorded.
    if (capture.interactionPoint->crouching.value_or(false)) {
        ReplyBilingual(capture.player, kCrouchNoteEnglish, kCrouchNoteChinese);
    }
}

// Checks run from who may ask, through whether a save exists, to whether it still fits the player.
// The first group returns without a reply, so other players and bots get no answer to the command.
void CoordinateCapture::HandleSaveCommand(const players::PlayerRef& player) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    const std::optional<players::PlayerIdentity>& bound = ctx_.trainingPlayer.identity;
    // The session id is compared as well as the slot, since a slot number alone does not identify
    // one connection.
    if (!ctx_.status.active || players == nullptr || players->IsBot(player) ||
        !ctx_.trainingPlayer.bound || !bound.has_value() || bound->slot != player.slot ||
        bound->sessionId != player.sessionId) {
        return;
    }
    if (!captureEnabled_ || ctx_.status.source != kSaveOfficialSource || !ctx_.status.dataLoaded) {
        Reply(player, kSaveNotEnabled.key, kSaveNotEnabled.fallback);
        return;
    }
    if (!pendingSave_.has_value()) {
        // A candidate without a pending save means that a throw is still being assembled, so the
        // player is told to wait instead of to start over.
        if (candidate_.has_value()) {
            ReplyBilingual(player, kStillWaitingEnglish, kStillWaitingChinese);
        } else {
            Reply(player, kSaveNoCandidate.key, kSaveNoCandidate.fallback);
        }
        return;
    }
    const CoordinateCaptureCandidate& capture = pendingSave_->capture;
    bool alive = false;
    std::string error;
    // The save belongs to the pawn that made the throw. A dead player, a changed pawn handle or a
    // newer capture, map or session generation makes it unusable, though it is not removed here.
    if (!(player == capture.player) || !IsCurrent(capture) ||
        !players->IsAlive(player, alive, error) || !alive ||
        PawnHandleOf(player) != capture.pawnHandle) {
        Reply(player, kSaveNoCandidate.key, kSaveNoCandidate.fallback);
        return;
    }
    // Stays true after a failure too, so a repeated .save does not send the same capture again.
    if (pendingSave_->inFlight) {
        Reply(player, kSaveAlreadySubmitted.key, kSaveAlreadySubmitted.fallback);
        return;
    }
    // The watch drives the resends. This call may drop the pending save when it cannot schedule,
    // so pendingSave_ is tested again before use.
    EnsureCoordinateCaptureWatch();
    if (!pendingSave_.has_value() || watchTaskId_ == 0) {
        // Without its watch the save would never be resent nor given up: say so now.
        Reply(player, kSaveFailed.key, kSaveFailed.fallback);
        return;
    }
    // Must be set before the send, which returns at once for an unconfirmed save.
    pendingSave_->inFlight = true;
    Reply(player, kSaveSubmitting.key, kSaveSubmitting.fallback);
    SendCoordinateSaveRequest();
}

void CoordinateCapture::SendCoordinateSaveRequest() noexcept {
    if (!pendingSave_.has_value() || !pendingSave_->inFlight) {
        return;
    }
    // Time and count advance even when no sender exists or the send fails. The retry step
    // therefore still reaches its limit and reports the failure.
    pendingSave_->sentAt = os::SteadyNowNs();
    ++pendingSave_->attempts;
    if (host_.HasBridgeMessageSender()) {
        std::string error;
        host_.SendBridgeMessage(kSaveRequestName, pendingSave_->payload, error);
    }
}

// With a 15 s interval, the sends fall at about 0, 15 and 30 s and raise attempts to 1, 2 and 3.
// Just after 45 s attempts equals kMaxSends, so the player is told of the failure and attempts
// becomes 4, which matches neither branch and keeps later passes silent.
void CoordinateCapture::RunSaveRetryStep() noexcept {
    if (!pendingSave_.has_value() || !pendingSave_->inFlight ||
        os::SteadyNowNs() - pendingSave_->sentAt <= kResendNs) {
        return;
    }
    if (pendingSave_->attempts < kMaxSends) {
        SendCoordinateSaveRequest();
    } else if (pendingSave_->attempts == kMaxSends) {
        Reply(pendingSave_->capture.player, kSaveFailed.key, kSaveFailed.fallback);
        pendingSave_->attempts = kFailedAttempts;
    }
}

// Works in two stages: a successful answer first updates the stored revisions, then the answer is
// matched against the pending save. An unreadable answer or one of another generation changes
// nothing, and the resend timer keeps running.
void CoordinateCapture::HandleCoordinateSaveResponse(std::string_view payload) noexcept {
    if (!captureEnabled_ || !ctx_.status.active || ctx_.status.source != kSaveOfficialSource) {
        return;
    }
    CoordinateSaveResponse answer;
    std::string error;
    try {
        if (!ReadCoordinateSaveResponse(payload, answer, error)) {
            return;
        }
    } catch (...) {
        return;
    }
    if (answer.generation != captureGeneration_) {
        return;
    }
    // The new revision, whether or not this answer is the pending save's.
    if (answer.success && IsCaptureLineupId(answer.positionId) &&
        IsCaptureRevisionStamp(answer.updatedAt)) {
        try {
            for (NadesCluster& cluster : ctx_.clusters) {
                for (NadesItem& item : cluster.items) {
                    // Stamps are compared as text, so a late answer with a smaller stamp does not
                    // move the revision back. An empty stamp sorts first and is always replaced.
                    if (item.id == answer.positionId &&
                        (item.sourceType.empty() || item.sourceType == kSaveOfficialSource) &&
                        !(item.updatedAt > answer.updatedAt)) {
                        item.updatedAt = answer.updatedAt;
                    }
                }
            }
            // The target holds its own copy of the revision, so updating the items alone would
            // leave it behind.
            if (target_.has_value() && target_->positionId == answer.positionId &&
                (target_->expectedUpdatedAt.empty() ||
                 !(target_->expectedUpdatedAt > answer.updatedAt))) {
                target_->expectedUpdatedAt = answer.updatedAt;
            }
        } catch (...) {
            // A revision left as it was only makes the next save start from the older one.
        }
    }
    if (!pendingSave_.has_value()) {
        return;
    }
    const PendingCoordinateSave& save = *pendingSave_;
    const CoordinateCaptureCandidate& capture = save.capture;
    // All ids and generations must match, so an answer to an earlier request cannot finish this
    // save. A late answer after the third send still matches, because the save stays in flight.
    if (!save.inFlight || capture.captureGeneration != answer.generation ||
        capture.mapGeneration != static_cast<std::int64_t>(ctx_.status.mapGeneration) ||
        capture.sessionGeneration != static_cast<std::int64_t>(ctx_.status.sessionId) ||
        answer.requestId != save.requestId || answer.captureId != capture.captureId ||
        answer.positionId != capture.positionId) {
        return;
    }
    // Copied because the reset below destroys the capture that `capture` refers to, while the
    // reply still needs the player.
    const players::PlayerRef player = capture.player;
    if (answer.success) {
        pendingSave_.reset();
        Reply(player, kSaveSaved.key, kSaveSaved.fallback);
        return;
    }
    // Stops the resends without dropping the save; attempts of 4 is past both branches of
    // RunSaveRetryStep.
    pendingSave_->attempts = kFailedAttempts;
    Reply(player, kSaveFailed.key, kSaveFailed.fallback);
}

}  // namespace vorelix::nades
