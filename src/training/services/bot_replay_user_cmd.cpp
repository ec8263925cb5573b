// BotReplayPlaybackService: the command half of a playback. Each command the game runs for the
// bot is served by the start gates or gets its frame's recorded input; a new frame also keeps
// the bot's body on the recorded path and the recorded weapon in hand. Plus the command's
// stage record.

#include <array>
#include <cmath>
#include <exception>

#include "content/replay/bot_replay_input_frame.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "training/services/bot_replay_playback_service.h"
#include "training/services/training_stage_text.h"

namespace vorelix::training {
namespace {

// Tested against the first button word of frame zero: ServeStartStage derives from it whether the
// bot is put into a crouch before playback moves on.
constexpr std::uint64_t kCommandDuckButton = 0x4;
constexpr std::string_view kInputMismatch = "Replay input MovementServices mismatch.";
constexpr std::string_view kInputCopyFailed = "Replay input copy allocation failed.";

// The waiting bot's input replaces every field the write covers: view and attacks from the
// neutral command, no first-frame press, no live buttons.
constexpr movement::ReplayApplyOptions kNeutralOptions{true, true, false, {}, false};

players::PlayerVector CommandVector(const BotReplayVector& value) noexcept {
    return {value.x, value.y, value.z};
}

players::PlayerVector CommandAngles(const BotReplayAngles& value) noexcept {
    return {value.pitch, value.yaw, value.roll};
}

players::PlayerRef CommandBot(const players::PlayerIdentity& bot) noexcept {
    return {bot.slot, bot.sessionId};
}

// The recorded command as the command write takes it, into `to`'s storage. Throws only on
// allocation.
void CopyReplayUserCmd(const BotReplayUserCmd& from, movement::BotReplayUserCmd& to) {
    // A throw further down leaves `to` half overwritten, so callers must not write it to a command
    // after a failed copy.
    to.buttons = {from.buttons0, from.buttons1, from.buttons2};
    to.forwardMove = from.cmdForwardMove;
    to.leftMove = from.cmdLeftMove;
    to.upMove = from.cmdUpMove;
    to.impulse = from.cmdImpulse;
    to.randomSeed = from.cmdRandomSeed;
    to.mouseDx = from.cmdMouseDx;
    to.mouseDy = from.cmdMouseDy;
    to.consumedServerAngleChanges = from.cmdConsumedServerAngleChanges;
    to.commandFlags = from.cmdFlags;
    to.attack1StartHistoryIndex = from.attack1StartHistoryIndex;
    to.attack2StartHistoryIndex = from.attack2StartHistoryIndex;
    to.viewAngles = {from.commandViewAngles.pitch, from.commandViewAngles.yaw,
                     from.commandViewAngles.roll};
    // clear() keeps the capacity, so a destination reused for each command allocates only when a
    // frame has more entries than the storage already holds.
    to.inputHistory.clear();
    for (const BotReplayInputHistoryEntry& entry : from.inputHistory) {
        to.inputHistory.push_back(
            {{entry.viewAngles.pitch, entry.viewAngles.yaw, entry.viewAngles.roll},
             {entry.shootPosition.x, entry.shootPosition.y, entry.shootPosition.z},
             entry.renderTickFraction,
             entry.playerTickFraction});
    }
    to.subtickMoves.clear();
    for (const BotReplaySubtickMove& move : from.subtickMoves) {
        to.subtickMoves.push_back({move.button, move.pressed, move.when, move.analogForwardDelta,
                                   move.analogLeftDelta, move.pitchDelta, move.yawDelta});
    }
}

// Where the bot stands against `frame`: false with the lookup's text (empty for a dead bot)
// when it cannot be told.
bool MeasureDrift(players::PlayerService& players, const players::PlayerIdentity& bot,
                  const BotReplayFrame& frame, float& drift, std::string& message) noexcept {
    // `drift` is written only on success, so the caller has to initialise it; every failure
    // returns false before the distance is computed.
    if (!bot.IsComplete()) {
        runtime::AssignErrorView(message,
                                 "PlayerObject lookup requires a complete current PlayerIdentity.");
        return false;
    }
    std::string error;
    const std::optional<players::PlayerRef> found = players.LookupPlayerBySlot(bot.slot, error);
    if (!found) {
        runtime::AssignErrorView(message, error);
        return false;
    }
    // The lookup goes by slot alone, so this comparison is what stops another player who now holds
    // the slot from being measured in the bot's place.
    if (found->sessionId != bot.sessionId) {
        runtime::AssignErrorView(message,
                                 "PlayerObject lookup rejected a stale or replaced player.");
        return false;
    }
    bool alive = false;
    error.clear();
    if (!players.IsAlive(*found, alive, error)) {
        runtime::AssignErrorView(message, error);
        return false;
    }
    if (!alive) {
        // With the text empty, KeepBodyOnPath still counts the frame as unmeasured but has no
        // lookup error to report for it.
        message.clear();
        return false;
    }
    players::PlayerVector position{};
    if (!players.GetPosition(*found, position, error)) {
        runtime::AssignErrorView(message, error);
        return false;
    }
    // Straight-line distance over all three axes: offsets of 3, 4 and 0 give a drift of 5. The
    // subtraction is done in double and only the result is narrowed.
    const double dx = static_cast<double>(position[0]) - static_cast<double>(frame.position.x);
    const double dy = static_cast<double>(position[1]) - static_cast<double>(frame.position.y);
    const double dz = static_cast<double>(position[2]) - static_cast<double>(frame.position.z);
    drift = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    return true;
}

}  // namespace

// Copies the command into the shared replayCommand_ and applies it with the neutral options. Both
// failures return false with `error` set from the failing step, and the snapshot's buttons then
// stay as they were.
bool BotReplayPlaybackService::WriteNeutralCommand(const BotReplayUserCmd& command,
                                                   movement::UserCmdSnapshot& snapshot,
                                                   std::string& error) noexcept {
    try {
        CopyReplayUserCmd(command, replayCommand_);
    } catch (...) {
        runtime::AssignErrorView(error, kInputCopyFailed);
        return false;
    }
    movement::UserCmd::ButtonWords words{};
    if (!replayWriter_.Apply(snapshot.message, replayCommand_, kNeutralOptions, words, error)) {
        return false;
    }
    snapshot.buttons = words;
    return true;
}

// Returns true when the command has been dealt with here, and ApplyBotUserCmd then returns
// `result` without touching the frame cursor. False lets the same command go on to its recorded
// frame. The order of the checks matters: a failed gate comes first, then the wait for the weapon,
// then the pose hold, then the single alignment to frame zero.
bool BotReplayPlaybackService::ServeStartStage(BotReplayPlaybackSession& session,
                                               movement::UserCmdSnapshot& snapshot,
                                               BotReplayUserCmdResult& result) noexcept {
    BotReplayPreparedBot& gate = session.preparedBot;
    // Requires a recording with at least one frame, as does the `count - 1` in ApplyBotUserCmd.
    const BotReplayFrame& zero = session.recording.frames.front();
    const bool duck = (zero.userCmd.buttons0 & kCommandDuckButton) != 0;
    const players::PlayerRef bot = CommandBot(session.bot);
    // Sets `applied` and `failed` as opposites, so a caller that ignores the return value still
    // leaves a complete result.
    const auto neutral = [&](const BotReplayUserCmd& command) {
        result.applied = WriteNeutralCommand(command, snapshot, result.error);
        result.failed = !result.applied;
        return result.applied;
    };

    // Nothing in this function clears the flag, so once it is set each later command that gets
    // here receives the neutral command and the frame cursor stays put.
    if (gate.gateInputFailed) {
        neutral(session.weaponStageNeutralCommand);
        return true;
    }
    // A failed neutral write sets initialWeaponInputFailed, which keeps this branch active even
    // after the weapon becomes ready. Playback therefore cannot slip past a failed start.
    if (session.awaitingInitialWeapon &&
        (!session.initialWeaponReady || session.initialWeaponInputFailed)) {
        if (neutral(session.weaponStageNeutralCommand)) {
            session.initialNeutralInputApplied = true;
        } else {
            session.initialWeaponInputFailed = true;
        }
        return true;
    }
    // A lambda and not a stored bool, because the gate is asked again after the pose and the
    // neutral command have been written.
    const auto holding = [&gate] {
        return gate.sourceGateArmed && !gate.gateReleased && !gate.gateConsumed;
    };
    if (holding()) {
        // The pose hold: frame zero's place, crouch and view, standing still.
        const BotReplayInputFrame input = BuildReplayInputFrame(zero);
        std::string text;
        std::string first;
        // The crouch, view and position writes are all attempted even when an earlier one fails;
        // `posed` stays true only if the three succeed.
        bool posed = players_->SetCrouchState(session.bot, duck, first);
        if (!players_->SetViewAngles(bot, CommandAngles(input.eyeAngles), text)) {
            runtime::AssignErrorIfEmpty(first, text);
            posed = false;
        }
        if (!players_->ApplyReplayFrame(session.bot, session.movementApplier.movementServices,
                                        CommandVector(zero.position), {0.0F, 0.0F, 0.0F},
                                        {0.0F, 0.0F, 0.0F}, text)) {
            runtime::AssignErrorIfEmpty(first, text);
            posed = false;
        }
        // The neutral command is skipped after a failed pose. The flag set here sends the next
        // command to the gateInputFailed branch above.
        if (!posed) {
            gate.gateInputFailed = true;
            result.failed = true;
            result.error.swap(first);
            return true;
        }
        // poseStaged needs both a successful neutral write and a gate that is still holding, so a
        // gate released in the meantime is not marked as staged.
        if (!neutral(session.poseHoldNeutralCommand)) {
            gate.gateInputFailed = true;
        } else if (holding()) {
            gate.poseStaged = true;
        }
        return true;
    }
    // Reached while awaiting the weapon only if it is ready and its input has not failed. Clearing
    // awaitingInitialWeapon ends that case, while the source gate's case ends when ApplyBotUserCmd
    // sets gateConsumed.
    if (session.awaitingInitialWeapon ||
        (gate.sourceGateArmed && gate.gateReleased && !gate.gateConsumed)) {
        // Frame zero, once: the grenade is ready or the source released it.
        std::string text;
        const bool crouched = players_->SetCrouchState(session.bot, duck, text);
        ++session.inputStatistics.frameZeroApplications;
        const auto [aim, attack] = session.recording.SniperAiControlAt(zero);
        std::string applied;
        const bool aligned = session.movementApplier.ApplyReplayFrameToMovementServices(
            *players_, bot, BuildReplayInputFrame(zero), applied, aim, attack);
        // Any text from the applier counts as a failure here, even when it returned true.
        // KeepBodyOnPath is more lenient and reports such text as a warning.
        if (!crouched || !aligned || !applied.empty()) {
            // The failure goes to the flag whose neutral branch will serve the next command: the
            // gate's if the source gate is armed, otherwise the initial weapon's.
            if (gate.sourceGateArmed) {
                gate.gateInputFailed = true;
            } else {
                session.initialWeaponInputFailed = true;
            }
            result.failed = true;
            // If both steps failed, the crouch text is the one returned, since `applied` is chosen
            // only when the crouch succeeded.
            result.error.swap(crouched ? applied : text);
            return true;
        }
        session.awaitingInitialWeapon = false;
        session.stallTicks = 0;
    }
    // Also reached straight after the frame-zero alignment, so the command that ends the wait
    // carries recorded input itself.
    return false;
}

// In authoritative mode the recorded state is applied for each new frame. Otherwise the bot moves
// by its own input and is put back on the path only when it has drifted too far or cannot be
// measured. A false return means the session has ended or been replaced, and the caller must not
// use its reference again.
bool BotReplayPlaybackService::KeepBodyOnPath(BotReplayPlaybackSession& session,
                                              std::uint64_t index,
                                              const std::pair<bool, bool>& control) noexcept {
    // Copied before any report, because `session` may no longer exist when the final check needs
    // the number.
    const std::uint64_t generation = session.generation;
    ReplayMovementApplier& applier = session.movementApplier;
    BotReplayInputStatistics& statistics = session.inputStatistics;
    const BotReplayFrame& frame = session.recording.frames[index];
    const BotReplayInputFrame input = BuildReplayInputFrame(frame);
    const players::PlayerRef bot = CommandBot(session.bot);
    std::string message;
    bool applyFailed = false;
    bool unmeasured = false;
    if (applier.mode == kReplayModeAuthoritative) {
        applyFailed = !applier.ApplyReplayFrameToMovementServices(*players_, bot, input, message,
                                                                  control.first, control.second);
    } else {
        float drift = 0.0F;
        unmeasured = !MeasureDrift(*players_, session.bot, frame, drift, message);
        // `drift` stays 0 in this case, so the sample is kept out of the sum and the maximum,
        // which would otherwise look better than they are.
        if (unmeasured) {
            ++statistics.driftUnmeasured;
        } else {
            ++statistics.driftSamples;
            // Divided by driftSamples this gives the mean drift; unmeasured frames are in neither
            // number.
            statistics.driftSum += static_cast<double>(drift);
            if (drift > statistics.maximumDrift) {
                statistics.maximumDrift = drift;
            }
            if (drift >= applier.driftCountThreshold) {
                ++statistics.driftSamplesOverThreshold;
            }
        }
        const bool attack = (frame.userCmd.buttons0 & applier.attackButtonMask) != 0;
        bool edge = false;
        // Press and release both count as an edge. The first frame seen only stores its state, as
        // there is nothing to compare it with.
        if (session.previousAttackStateKnown && session.previousAttackState != attack) {
            ++statistics.attackEdges;
            edge = true;
        }
        session.previousAttackStateKnown = true;
        session.previousAttackState = attack;
        // Lets a drift below the hard limit be corrected when the attack state changes. With an
        // edge threshold of 2 and a hard threshold of 10, a drift of 4 is corrected on an edge
        // frame and left alone on others.
        const bool edgeCorrection = edge && !unmeasured && drift >= applier.attackEdgeSnapThreshold;
        if (unmeasured || drift >= applier.hardSnapThreshold || edgeCorrection) {
            // Each correction lands in exactly one counter. An edge frame that also exceeds the
            // hard threshold counts as an edge correction, and an unmeasured frame as a drift
            // correction.
            if (edgeCorrection) {
                ++statistics.attackEdgeCorrections;
            } else {
                ++statistics.driftCorrections;
            }
            std::string text;
            if (!applier.ApplyReplayFrameToMovementServices(*players_, bot, input, text,
                                                            control.first, control.second)) {
                ++statistics.correctionFailures;
                applyFailed = true;
            }
            // The correction's text replaces the lookup's only when there is one, so a measuring
            // error is still reported after a silent correction.
            if (!text.empty()) {
                message.swap(text);
            }
        }
    }
    if (!message.empty()) {
        // A failed apply takes precedence over a failed measurement in the chosen name; text left
        // by a successful apply of a measured frame is a warning.
        ReportDiagnostic(1,
                         applyFailed  ? "replay-correction-apply-failed"
                         : unmeasured ? "replay-smooth-refresh-failed"
                                      : "replay-tick-apply-warning",
                         message);
    }
    return session_ && session_->generation == generation;
}

// Runs one command through the start stage, the choice of frame, the body and weapon upkeep for a
// new frame, and the input write. The cursor moves only at the end, after a successful write, so a
// failed frame is tried again by the next command.
BotReplayUserCmdResult BotReplayPlaybackService::ApplyBotUserCmd(
    void* movement_services, movement::UserCmdSnapshot& snapshot) noexcept {
    BusyScope busy(*this);
    BotReplayUserCmdResult result;
    const auto entered = [&] {
        return session_ && movement_services != nullptr &&
               movement_services == session_->movementApplier.movementServices &&
               players_ != nullptr;
    };
    // The first test makes it valid to read the generation; the second is needed because the
    // engagement check in between may have ended the session.
    if (!entered() || CheckEarlyEngagement(session_->generation, "usercmd") || !entered()) {
        return result;
    }
    BotReplayPlaybackSession& session = *session_;
    if (ServeStartStage(session, snapshot, result)) {
        return result;
    }

    // The frame of this command: the same again for a command the game runs again.
    const std::uint64_t generation = session.generation;
    ReplayMovementApplier& applier = session.movementApplier;
    const std::uint64_t count = session.recording.frames.size();
    const auto number = static_cast<std::uint32_t>(snapshot.commandNumber);
    // The last frame is the fallback: once the cursor has passed the end, further commands repeat
    // it without counting as new.
    std::uint64_t index = count - 1;
    bool fresh = false;
    // If command 120 was given frame 7, the cursor stands at 8; when 120 runs again it gets frame
    // 7 from the cache and the cursor stays at 8. Command number 0 is never treated as a repeat.
    if (number != 0 && session.hasLastCommand && number == session.lastCommandNumber &&
        applier.cachedFrameIndex && *applier.cachedFrameIndex < count) {
        index = *applier.cachedFrameIndex;
    } else if (session.frameCursor < count) {
        index = session.frameCursor;
        // Cached before the write, while lastCommandNumber is stored only after it succeeds. The
        // repeat test needs both, so a frame whose write failed is taken from the cursor again.
        applier.cachedFrameIndex = index;
        fresh = true;
    }
    result.frameIndex = index;
    result.commandNumber = number;
    result.newCommandFrame = fresh;

    const std::pair<bool, bool> control =
        session.recording.SniperAiControlAt(session.recording.frames[index]);
    const bool timed = DiagnosticsEnabled();
    const std::int64_t start = timed ? os::SteadyNowNs() : 0;

    // What is reported may end the playback: the session is looked at again after each report.
    const auto current = [&] { return session_ && session_->generation == generation; };
    // A repeated command skips this block, so drift and attack edges are counted once per new
    // frame and the weapon is not reconciled twice.
    if (fresh) {
        if (!KeepBodyOnPath(session, index, control)) {
            // `applied` and `failed` are both still false here: the playback ended before any
            // input was tried.
            return result;
        }
        ReconcileWeaponInventory(session.bot, session.recording.frames[index], index, session);
        if (!current()) {
            return result;
        }
    }

    const BotReplayFrame& frame = session.recording.frames[index];
    const BotReplayInputFrame input = BuildReplayInputFrame(frame);
    BotReplayInputStatistics& statistics = session.inputStatistics;
    result.error.clear();
    // Checked again although it matched on entry, because the body and weapon steps have run since
    // and the write must go to the services the game passed in.
    if (applier.movementServices == nullptr || applier.movementServices != movement_services) {
        runtime::AssignErrorView(result.error, kInputMismatch);
    } else {
        // Counts attempts; each one ends as either an inputMutationFailures or an
        // inputMutationsApplied.
        ++statistics.inputApplications;
        bool copied = true;
        try {
            CopyReplayUserCmd(frame.userCmd, replayCommand_);
        } catch (...) {
            copied = false;
            runtime::AssignErrorView(result.error, kInputCopyFailed);
        }
        // The first-frame press stays requested until one write has succeeded, so a failed first
        // attempt does not lose it. The live buttons are read here, before the snapshot's are
        // replaced below.
        const movement::ReplayApplyOptions options{control.first, control.second,
                                                   statistics.inputMutationsApplied == 0,
                                                   snapshot.buttons, true};
        movement::UserCmd::ButtonWords words{};
        // The short circuit keeps a half-copied command from being written and preserves the
        // allocation error text.
        if (!copied ||
            !replayWriter_.Apply(snapshot.message, replayCommand_, options, words, result.error)) {
            ++statistics.inputMutationFailures;
        } else {
            snapshot.buttons = words;
            ++statistics.inputMutationsApplied;
            result.applied = true;
            std::string text;
            // A failure here is counted, but `applied` stays true: the command already carries the
            // recorded input, so playback still advances.
            if (!players_->WriteMovementInput(movement_services, ReplayMovementState(input),
                                              control.first, text)) {
                ++statistics.movementInputWriteFailures;
                runtime::AssignErrorIfEmpty(result.error, text);
            }
        }
    }
    result.failed = !result.applied;

    BotReplayPreparedBot& gate = session.preparedBot;
    // Commits the frame: after frame 7 the cursor becomes 8. The cursor is compared with `index`
    // again so that a position changed by the calls above is not overwritten.
    if (result.applied && fresh && session.frameCursor == index) {
        session.frameCursor = index + 1;
        session.lastCommandNumber = number;
        session.hasLastCommand = true;
        if (gate.sourceGateArmed && gate.gateReleased) {
            // The first frame applied after the release uses up the gate, and later commands then
            // skip the frame-zero alignment.
            gate.gateConsumed = true;
        }
    } else if (!result.applied && gate.sourceGateArmed && gate.gateReleased && !gate.gateConsumed) {
        // A failed input before the gate was consumed is latched, and from the next command on
        // ServeStartStage gives the bot the neutral command.
        gate.gateInputFailed = true;
    }
    // Equals the frame count once the last frame has been applied, so it is not always a valid
    // index.
    result.nextFrameIndex = session.frameCursor;
    // The measured time covers the body, weapon and input steps. Commands served by the start
    // stage returned earlier and are not reported.
    if (timed) {
        ReportInputMutationStage(session, os::SteadyNowNs() - start, result);
    }
    return result;
}

void BotReplayPlaybackService::ReportInputMutationStage(
    const BotReplayPlaybackSession& session, std::int64_t duration_ns,
    const BotReplayUserCmdResult& result) const noexcept {
    if (!StageWanted(duration_ns)) {
        return;
    }
    // The number texts are named locals because the fields refer to them through View(); they have
    // to live until the report call below.
    const StageText generation = StageText::Decimal(session.generation);
    const StageText frame = StageText::Decimal(result.frameIndex.value_or(0));
    const StageText next = StageText::Decimal(result.nextFrameIndex);
    const StageText frames = StageText::Decimal(session.recording.frames.size());
    const StageText number = StageText::Decimal(result.commandNumber);
    const auto flag = [](bool value) { return value ? std::string_view("true") : "false"; };
    // Without the explicit string_view on both sides of the mutationError choice, the conditional
    // would build a temporary std::string, and a view of it would dangle by the time of the
    // report.
    const std::array<DiagnosticField, 10> fields = {{
        {"generation", generation.View()},
        {"frameIndex", result.frameIndex ? frame.View() : "none"},
        {"nextFrameIndex", next.View()},
        {"frameCount", frames.View()},
        {"mode", ReplayModeName(session.movementApplier.mode)},
        {"commandNumber", number.View()},
        {"newCommandFrame", flag(result.newCommandFrame)},
        {"applied", flag(result.applied)},
        {"failed", flag(result.failed)},
        {"mutationError",
         result.error.empty() ? std::string_view("none") : std::string_view(result.error)},
    }};
    ReportBotReplayStage("bot-replay-playback.input-mutation", duration_ns, fields);
}

}  // namespace vorelix::training
