// The training player's user commands: the key edges the input drain consumes, the command count,
// the boundary being tried, and the live window of samples the throw analysis reads.

#include "nades/core/throws/live_throw_capture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/entities/entity_system.h"
#include "engine/server/engine_service.h"
#include "engine/usercmd/user_cmd_sample_reader.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "nades/analysis/interaction_point.h"
#include "nades/analysis/throw_technique_analysis.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_input_edges.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/nades_debug_mode.h"
#include "nades/core/throws/near_throw_ground_probe.h"
#include "nades/core/throws/replay_recorder.h"
#include "nades/tools/projectile_schema_fields.h"
#include "nades/tools/thrown_projectile_finder.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_motion.h"
#include "players/player_service.h"
#include "players/player_view.h"
#include "training/services/replay_frame_builder.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::nades {
namespace {

// The owner under which the boundary capture tries its boundary on the training player.
constexpr std::string_view kLiveCaptureBoundaryOwner = "business.nades.boundary_capture";
constexpr std::string_view kLiveCaptureOfficialSource = "official";
// The handle with all bits set stands for no entity, so a player in the air is not taken to stand
// on anything.
constexpr std::uint32_t kLiveCaptureNoGround = 0xFFFFFFFFu;
// The low 15 bits of a handle are the entity index; the bits above them tell apart entities that
// used the same index.
constexpr std::uint32_t kLiveCaptureEntityIndexMask = 0x7FFF;
constexpr std::string_view kLiveCaptureNotFinite = "The read gave a value that is not finite.";

// One NaN or infinite component makes the whole vector unusable, since it would spread through
// every distance and time computed from it.
bool IsFiniteLiveVector(const players::PlayerVector& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

NadesVector3 WidenLiveVector(const players::PlayerVector& v) noexcept {
    return {v[0], v[1], v[2]};
}

// The key's held state as the last command had it, now `held`: read, and written only when the
// key changed. Only the observer writes the held states (besides the module's reset, which runs
// between commands), so this is the exchange the edges need without a locked read-modify-write
// on the common command, whose keys stay as they were.
bool SwapLiveHeldState(std::atomic<bool>& state, bool held) noexcept {
    const bool was_held = state.load();
    if (was_held != held) {
        state.store(held);
    }
    return was_held;
}

// The use edge always; the duck and reload edges only once the lineup data are ready (the debug
// mode alone asks for E and nothing else).
void LatchLiveKeyEdges(NadesInputEdges& edges, std::uint64_t buttons, bool data_ready) noexcept {
    // An edge is a key that is down now and was up in the command before. A key held over three
    // commands therefore sets usePressed once, and the flag stays set until its consumer takes it.
    const bool use = (buttons & NadesInputEdges::kUseButton) != 0;
    const bool use_was_held = SwapLiveHeldState(edges.useHeld, use);
    if (use && !use_was_held) {
        edges.usePressed.store(true);
    }
    if (!data_ready) {
        return;
    }
    const bool duck = (buttons & NadesInputEdges::kDuckButton) != 0;
    const bool duck_was_held = SwapLiveHeldState(edges.duckHeld, duck);
    if (duck && !duck_was_held) {
        // Counted rather than flagged, because the menu gestures depend on the number of Ctrl
        // presses and two of them may fall between two runs of the drain.
        edges.duckPressCount.fetch_add(1);
    }
    const bool reload = (buttons & NadesInputEdges::kReloadButton) != 0;
    const bool reload_was_held = SwapLiveHeldState(edges.reloadHeld, reload);
    // Other operations set the re-arm; it is taken (exchanged) only when it is set.
    const bool rearm = edges.reloadRearm.load() && edges.reloadRearm.exchange(false);
    // A re-arm makes the present key state count as new: a key that is still held is reported as
    // pressed again, and one that is up is reported as released again. Without it only a change of
    // the key is reported.
    if (reload && (!reload_was_held || rearm)) {
        edges.reloadPressed.store(true);
    } else if (!reload && (reload_was_held || rearm)) {
        edges.reloadReleased.store(true);
    }
}

// The sample presses attack or attack2: in one of its sub-tick moves, or as a bit of its first
// button word that the sample before it did not hold (every bit when there is none).
bool PressesAttack(const NadesThrowSample& sample, const NadesThrowSample* previous) noexcept {
    // Without a read command the button fields hold defaults, which say nothing about the keys.
    if (!sample.inputKnown) {
        return false;
    }
    for (const NadesSubtickMove& move : sample.subtickMoves) {
        if (move.pressed && (move.button & kNadesAttackButtons) != 0) {
            return true;
        }
    }
    // If the sample before held attack and this one holds attack and attack2, only attack2 is left
    // after the mask, and that is a press. The same buttons held on give 0 and no press.
    const std::uint64_t held_before = previous != nullptr ? previous->buttons0 : 0;
    return (sample.buttons0 & kNadesAttackButtons & ~held_before) != 0;
}

// The time the tail runs from: the projectile's creation, else its spawn, else the event.
std::optional<double> TailReferenceTime(const NadesThrowEvent& event) noexcept {
    if (event.createTime.has_value()) {
        return event.createTime;
    }
    if (event.spawnTime.has_value()) {
        return event.spawnTime;
    }
    return event.eventTime;
}

}  // namespace

// ---- LiveThrowCapture ------------------------------------------------------------------------

LiveThrowCapture::LiveThrowCapture(NadesModuleContext& ctx, NadesFeatureHost& host,
                                   NearThrowGroundProbe& probe, NadesDebugMode& debug_mode,
                                   const ProjectileSchemaFields& fields,
                                   ReplayRecorder& recorder) noexcept
    : ctx_(ctx),
      host_(host),
      probe_(probe),
      debugMode_(debug_mode),
      fields_(fields),
      recorder_(recorder) {}

// A zero pawn never matches, so a training player who is not bound does not match an empty pawn
// value.
bool LiveThrowCapture::IsTrainingPawn(std::uint64_t pawn) const noexcept {
    return pawn != 0 && pawn == ctx_.trainingPlayer.pawn;
}

// The order matters: the sample is taken before the boundary is applied, so it shows the pawn as
// the command found it. Counting and the boundary do not depend on the module being active; the
// key edges do, and they also need loaded lineups or the debug mode.
void LiveThrowCapture::OnTrainingPawnCommand(std::uint64_t pawn,
                                             const movement::UserCmdSnapshot& snapshot,
                                             bool boundary_try) noexcept {
    if (!IsTrainingPawn(pawn)) {
        return;
    }
    SampleTrainingPlayerCommand(pawn, snapshot);
    ctx_.observedCommandCount.fetch_add(1);
    if (boundary_try && ctx_.bindings.boundary != nullptr) {
        // The value the command slots pass is the pawn's movement services.
        ctx_.bindings.boundary->ConstrainPlayer(
            kLiveCaptureBoundaryOwner, reinterpret_cast<void*>(static_cast<std::uintptr_t>(pawn)),
            snapshot);
    }
    const NadesModuleStatus& status = ctx_.status;
    if (!status.active || (!status.dataLoaded && !debugMode_.IsOn())) {
        return;
    }
    LatchLiveKeyEdges(ctx_.inputEdges, snapshot.buttons[0], status.dataLoaded);
}

// Raising the generation makes scheduled tasks harmless: they carry the old number and
// WindowWithThrow no longer finds a window for them. Any pointer or reference into the window is
// invalid after this call.
void LiveThrowCapture::ResetLiveThrowCapture() noexcept {
    ++liveThrowGeneration_;
    window_.reset();
    // The coordinate capture's candidate and unsent save go with the window.
    host_.DropUnsentCoordinateCapture();
}

// Samples are worth taking for two users: the debug mode, or an armed coordinate capture on the
// official source. With neither, only a replay recording still reads commands.
bool LiveThrowCapture::IsAnalysing() const noexcept {
    return debugMode_.IsOn() ||
           (host_.IsCaptureArmed() && ctx_.status.source == kLiveCaptureOfficialSource);
}

bool LiveThrowCapture::WindowMayStayOpen() const noexcept {
    // A demonstration parks its owner: his pawn is not his own throw's.
    return ctx_.status.active && !host_.DemonstrationOwner().has_value();
}

// Tells whether the player has a usable window, opening one if needed. When the analysis, the
// binding or the player does not fit, it answers false and leaves an existing window alone; a dead
// player, or one whose life state cannot be read, loses it.
bool LiveThrowCapture::EnsureLiveThrowWindow(const players::PlayerRef& player) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    const NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    if (!IsAnalysing() || !WindowMayStayOpen() || players == nullptr || players->IsBot(player) ||
        !binding.bound || !binding.identity.has_value() || binding.identity->slot != player.slot ||
        binding.identity->sessionId != player.sessionId) {
        return false;
    }
    bool alive = false;
    if (!players->IsAlive(player, alive, readError_) || !alive) {
        ResetLiveThrowCapture();
        return false;
    }
    players::PlayerEntities entities;
    return KeepOrOpenWindow(player, entities);
}

// Expects a players service and a player already checked. On success entities holds his resolved
// pawn, which the caller uses for its reads, so the command resolves it once.
bool LiveThrowCapture::KeepOrOpenWindow(const players::PlayerRef& player,
                                        players::PlayerEntities& entities) noexcept {
    if (!ctx_.bindings.players->ResolvePlayerEntities(
            players::IdentityOf(player), players::PlayerEntityMode::kPawn, entities, readError_) ||
        entities.pawn == nullptr) {
        ResetLiveThrowCapture();
        return false;
    }
    const auto pawn_handle = static_cast<std::uint32_t>(entities.pawnHandle);
    const NadesModuleStatus& status = ctx_.status;
    // A window belongs to one player session, one pawn, one map generation and one module session.
    // If any of them changes, for example because a respawn gave him a new pawn, the old samples
    // must not be mixed with the new ones and a new window is opened.
    if (window_.has_value() && window_->player.slot == player.slot &&
        window_->player.sessionId == player.sessionId && window_->pawnHandle == pawn_handle &&
        window_->mapGeneration == status.mapGeneration && window_->sessionId == status.sessionId) {
        return true;
    }
    ResetLiveThrowCapture();
    NadesLiveThrowWindow& window = window_.emplace();
    window.player = players::IdentityOf(player);
    window.pawnHandle = pawn_handle;
    window.mapGeneration = status.mapGeneration;
    window.sessionId = status.sessionId;
    // Taken after the reset raised the counter, so no earlier window has the same number.
    window.generation = liveThrowGeneration_;
    return true;
}

// The slot alone is not enough, because a later player can get the same one; the session id tells
// them apart.
bool LiveThrowCapture::IsBoundTrainingPlayer(const players::PlayerRef& player) const noexcept {
    const NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    return binding.bound && binding.identity.has_value() && binding.identity->slot == player.slot &&
           binding.identity->sessionId == player.sessionId;
}

// One set of reads serves two users: the live window, which wants a sample, and a replay
// recording, which wants a frame. Either may be absent. The reads land in members that the next
// command overwrites, so nothing may keep a reference to them.
void LiveThrowCapture::SampleTrainingPlayerCommand(
    std::uint64_t pawn, const movement::UserCmdSnapshot& snapshot) noexcept {
    // A replay recording samples every command of its owner, window or not.
    const bool recording = recorder_.IsRecording();
    if (!recording && !IsAnalysing()) {
        return;
    }
    players::PlayerService* players = ctx_.bindings.players;
    const NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    // While recording, the player is the recording's owner and the binding is not needed;
    // otherwise the bound identity is dereferenced below and must be there.
    if (players == nullptr || !IsTrainingPawn(pawn) ||
        (!recording && (!binding.bound || !binding.identity.has_value()))) {
        return;
    }
    // Every read of the command shares one error text, kept from command to command so that a
    // failing read does not allocate its sentence each time.
    std::string& error = readError_;
    const std::optional<players::PlayerRef> player = players->ResolvePlayerObject(
        recording ? recorder_.ActiveRecording()->owner : *binding.identity, error);
    bool alive = false;
    if (!player.has_value() || players->IsBot(*player) ||
        !players->IsAlive(*player, alive, error) || !alive) {
        return;
    }
    // No bot and alive: of the window's conditions only the analysis, the binding, the session
    // and the demonstration remain. The entities resolved for the window serve every read.
    players::PlayerEntities entities;
    // KeepOrOpenWindow stands last because it has effects: it may drop or open a window and it
    // fills entities. When an earlier condition fails, entities is still empty and a recording has
    // to resolve it itself.
    const bool window_valid = IsAnalysing() && IsBoundTrainingPlayer(*player) &&
                              WindowMayStayOpen() && KeepOrOpenWindow(*player, entities);
    if (!window_valid) {
        if (!recording) {
            return;
        }
        // A Pawn that does not resolve fails the reads, each with its text.
        static_cast<void>(players->ResolvePlayerEntities(
            players::IdentityOf(*player), players::PlayerEntityMode::kPawn, entities, error));
    }
    try {
        // The game state is read once here, before either user builds its record, so sample and
        // frame of one command agree.
        const bool command_read = ReadCommand(snapshot, entities, recording);
        if (window_valid) {
            BuildSample(snapshot, entities, command_read);
            QueueLiveThrowFinish(sample_);
        }
        // The recorder is asked again because the reads have reported their failures to it since.
        // A frame needs a known position and a read command; a missing velocity does not by itself
        // hold it back.
        if (recording && recorder_.IsRecording() && reads_.positionKnown && command_read) {
            AppendReplayFrame(pawn, *player);
        }
    } catch (...) {
        // A window whose sample could not be stored would have a gap in its run-up, so it is
        // dropped whole. The recording is told separately, since it may run without a window.
        if (window_valid) {
            ResetLiveThrowCapture();
        }
        if (recording) {
            recorder_.NoteCaptureFailure("nades-replay-frame-allocation-failed", "capture");
        }
    }
}

// Reads position, both velocities and the command independently: one failure is reported to a
// running recording and the rest are still read. The known flags must be tested before the values
// are used. The return value speaks for the command alone.
bool LiveThrowCapture::ReadCommand(const movement::UserCmdSnapshot& snapshot,
                                   players::PlayerEntities& entities, bool recording) noexcept {
    players::PlayerService& players = *ctx_.bindings.players;
    std::string& error = readError_;
    LiveCommandReads& reads = reads_;
    // A read that succeeds with a value that is not finite has no text of its own.
    const auto failed = [&](std::string_view code) {
        if (recording) {
            recorder_.NoteCaptureFailure(code, error.empty() ? kLiveCaptureNotFinite : error);
        }
    };
    // The reads live on between commands, so each value is zeroed first; a failed read would
    // otherwise leave the last command's value in place.
    reads.position = {};
    reads.positionKnown =
        players.GetPosition(entities, reads.position, error) && IsFiniteLiveVector(reads.position);
    if (!reads.positionKnown) {
        failed("nades-replay-read-position-failed");
    }
    reads.absVelocity = {};
    reads.absVelocityKnown = players.GetVelocity(entities, reads.absVelocity, error) &&
                             IsFiniteLiveVector(reads.absVelocity);
    if (!reads.absVelocityKnown) {
        failed("nades-replay-read-abs-velocity-failed");
    }
    reads.baseVelocity = {};
    reads.baseVelocityKnown = players.GetBaseVelocity(entities, reads.baseVelocity, error) &&
                              IsFiniteLiveVector(reads.baseVelocity);
    if (!reads.baseVelocityKnown) {
        failed("nades-replay-read-base-velocity-failed");
    }
    // A frame keeps the whole command; a sample only the parts the sample reader reads.
    const auto* message = static_cast<const movement::UserCmd::Message*>(snapshot.message);
    const bool command_read = recording ? commandReader_.ReadCommand(message, command_, error)
                                        : commandReader_.Read(message, command_, error);
    if (!command_read) {
        failed("nades-replay-usercmd-capture-failed");
    }
    return command_read;
}

// Called only with a known position and a read command. A failed movement read is noted, and the
// frame is then built with a null movement instead of being left out.
void LiveThrowCapture::AppendReplayFrame(std::uint64_t pawn, const players::PlayerRef& player) {
    players::PlayerService& players = *ctx_.bindings.players;
    std::string& error = readError_;
    players::MovementReplayState movement;
    const bool movement_read = players.ReadMovementInput(
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(pawn)), movement, error);
    if (!movement_read) {
        recorder_.NoteCaptureFailure("nades-replay-movement-capture-failed", error);
    }
    const std::string_view weapon = recorder_.ActiveWeaponName(players, player);
    // The frame is filled inside the callback, in the recorder's own storage, so no finished frame
    // has to be copied in.
    recorder_.AppendReplayFrameInPlace([&](training::BotReplayFrame& frame) {
        training::BuildReplayFrame(command_,
                                   {reads_.position, reads_.absVelocity, reads_.baseVelocity,
                                    movement_read ? &movement : nullptr},
                                   frame);
        frame.activeWeaponDesignerName.assign(weapon);
    });
}

// Turns the command's reads into sample_. A part that could not be read stays at its default with
// its known flag off, or stays absent, so the analysis can tell a missing value from a real zero.
void LiveThrowCapture::BuildSample(const movement::UserCmdSnapshot& snapshot,
                                   players::PlayerEntities& entities, bool command_read) {
    players::PlayerService& players = *ctx_.bindings.players;
    std::string& error = readError_;
    NadesThrowSample& sample = sample_;
    // A fresh sample that keeps the storage of its sub-tick moves.
    std::vector<NadesSubtickMove> moves = std::move(sample.subtickMoves);
    // The vector is emptied but keeps its capacity, so most commands fill their sub-tick moves
    // without a new allocation.
    moves.clear();
    sample = NadesThrowSample{};
    sample.subtickMoves = std::move(moves);

    sample.commandNumber = static_cast<std::uint32_t>(snapshot.commandNumber);
    if (ctx_.bindings.engine != nullptr) {
        const engine::ServerTiming timing = ctx_.bindings.engine->GetServerTiming();
        // Tick, time and interval are set together or not at all. A sample without a time cannot
        // close a tail by age or push old samples out of the history.
        if (timing.valid) {
            sample.serverTick = timing.tick;
            sample.serverTime = timing.time;
            sample.tickInterval = timing.secondsPerTick;
        }
    }
    sample.phase = NadesSamplePhase::kPreRunCommand;

    sample.positionKnown = reads_.positionKnown;
    sample.position = WidenLiveVector(reads_.position);
    sample.velocityKnown = reads_.absVelocityKnown;
    sample.absVelocity = WidenLiveVector(reads_.absVelocity);
    sample.baseVelocityKnown = reads_.baseVelocityKnown;
    sample.baseVelocity = WidenLiveVector(reads_.baseVelocity);

    if (command_read) {
        sample.inputKnown = true;
        sample.buttons0 = command_.buttons[0];
        sample.buttons1 = command_.buttons[1];
        sample.buttons2 = command_.buttons[2];
        sample.forwardMove = command_.forwardMove;
        sample.leftMove = command_.leftMove;
        sample.subtickMoves.reserve(command_.subtickMoves.size());
        for (const movement::UserCmdSubtickMove& move : command_.subtickMoves) {
            sample.subtickMoves.push_back(
                {move.button, move.pressed, move.when, move.forwardDelta, move.leftDelta});
        }
        sample.viewAngles = {command_.viewAngles[0], command_.viewAngles[1],
                             command_.viewAngles[2]};
        // Angles that are not finite are still stored, but the flag tells the analysis not to use
        // them.
        sample.viewKnown = AreFiniteAngles(sample.viewAngles);
    }

    // The movement and grenade observations read the PlayerPawn; a PlayerPawn that does not
    // resolve leaves both absent.
    players.ResolveEntityHandleField(entities.controller, players::player_field::kPlayerPawn,
                                     "PlayerPawn", entities.playerPawnHandle, entities.playerPawn,
                                     error);
    players::MovementObservation movement;
    // Each field has its own test because an observation can succeed with some of its values
    // absent; those must not turn into false or 0.
    if (players.ObserveMovement(entities, movement, error)) {
        if (movement.flags.has_value()) {
            sample.pawnFlags = static_cast<std::uint32_t>(*movement.flags);
            sample.frozen = (*sample.pawnFlags & kNadesPawnFrozen) != 0;
        }
        if (movement.groundEntity.has_value()) {
            const auto handle = static_cast<std::uint32_t>(*movement.groundEntity);
            sample.groundEntityHandle = handle;
            // Index 0 is the world entity, so only ground that cannot move counts as static. A
            // handle of 0x28000 has index bits 0 and is static; 0x28005 has index 5 and is not.
            sample.groundIsStatic =
                handle != kLiveCaptureNoGround && (handle & kLiveCaptureEntityIndexMask) == 0;
        }
        if (movement.duckAmount.has_value()) {
            sample.duckAmount = *movement.duckAmount;
        }
        if (movement.ducked.has_value()) {
            sample.ducked = *movement.ducked != 0;
        }
        if (movement.ducking.has_value()) {
            sample.ducking = *movement.ducking != 0;
        }
        if (movement.isWalking.has_value()) {
            sample.isWalking = *movement.isWalking != 0;
        }
    }
    players::GrenadeObservation grenades;
    if (players.ObserveGrenades(entities, grenades, error)) {
        if (grenades.pinPulled.has_value()) {
            sample.grenadePinPulled = *grenades.pinPulled != 0;
        }
        if (grenades.throwTime.has_value()) {
            sample.grenadeThrowTime = *grenades.throwTime;
        }
        if (grenades.throwStrength.has_value()) {
            sample.grenadeThrowStrength = *grenades.throwStrength;
        }
    }
}

// Feeds one sample to the pending throw's tail and to the history. When the tail ends it queues
// the finish for the next tick, so the analysis does not run inside the player's command.
void LiveThrowCapture::QueueLiveThrowFinish(const NadesThrowSample& sample) noexcept {
    if (!window_.has_value()) {
        return;
    }
    NadesLiveThrowWindow& window = *window_;
    // The sample before this one, needed for the duplicate test and the attack edge; it has to be
    // taken before the new sample joins the history.
    const NadesThrowSample* newest = window.history.empty() ? nullptr : &window.history.back();
    // Number and tick must both match: a repeated command would add a second sample of the same
    // moment, while the same number on another tick is a new one.
    if (newest != nullptr && newest->commandNumber == sample.commandNumber &&
        OptionalTickEquals(newest->serverTick, sample.serverTick)) {
        return;  // the same command again
    }
    try {
        if (window.pending.has_value() && !window.pending->tailClosed) {
            NadesPendingThrow& pending = *window.pending;
            if (pending.samples.size() < kTailSampleLimit) {
                pending.samples.push_back(sample);
            }
            const std::optional<double> reference = TailReferenceTime(pending.event);
            const bool after_tail = sample.serverTime.has_value() && reference.has_value() &&
                                    *sample.serverTime > *reference + kTailSeconds;
            // The tail ends when enough time has passed since the projectile appeared, when the
            // player presses attack again and so begins another throw, or when the sample limit is
            // reached. The sample that ends it is already part of it, except when the limit left
            // no room.
            if (after_tail || PressesAttack(sample, newest) ||
                pending.samples.size() >= kTailSampleLimit) {
                pending.tailClosed = true;
                if (!pending.finishQueued) {
                    pending.finishQueued = true;
                    // The task carries two numbers instead of a pointer, because the window may be
                    // replaced or the throw finished before the task runs.
                    ctx_.scope.TickTasks().ScheduleNextTick(
                        [this, generation = window.generation, sequence = pending.throwSequence] {
                            FinishLiveThrow(generation, sequence);
                        });
                }
            }
        }
        window.history.push_back(sample);
        // Drops samples from the front until the oldest is within kHistorySeconds of the new one.
        // At least the new sample stays, and the loop stops at a sample without a time, whose age
        // cannot be told.
        while (window.history.size() >= 2 && sample.serverTime.has_value() &&
               window.history.front().serverTime.has_value() &&
               *sample.serverTime - *window.history.front().serverTime > kHistorySeconds) {
            window.history.pop_front();
        }
    } catch (...) {
        ResetLiveThrowCapture();
    }
}

// ---- The throw event, its projectile and its finish ------------------------------------------

bool ApplyEventPoseFallback(NadesDebugPointSelection& selection, const NadesPendingThrow& pending) {
    // The event pose is a substitute only: it is used when the samples gave neither a point nor a
    // near pose, and when both times needed to judge its age are known.
    if (selection.point.has_value() || selection.nearPose.has_value() ||
        !selection.referenceTime.has_value() || !pending.nearPose.has_value() ||
        !pending.nearPose->sourceTime.has_value()) {
        return false;
    }
    const double source_time = *pending.nearPose->sourceTime;
    // The pose must be close to the reference time and strictly between the neighbouring throws.
    // With a previous creation at 10.0 and a next one at 12.0, a pose from 10.0 is refused and one
    // from 11.0 passes if it is close enough. The comparisons are negated so that a NaN is refused
    // as well.
    if (!(std::fabs(source_time - *selection.referenceTime) <=
          LiveThrowCapture::kEventPoseMaxAgeSeconds) ||
        (pending.previousCreationTime.has_value() &&
         !(source_time > *pending.previousCreationTime)) ||
        (pending.nextCreationTime.has_value() && !(source_time < *pending.nextCreationTime))) {
        return false;
    }
    selection.nearPose = pending.nearPose;
    selection.AddReason("ground-probe-from-grenade-event-observation");
    return true;
}

// The way a task gets back to its throw. The generation rules out a replaced window and the
// sequence a throw already finished or followed by another. The pointer holds only until the next
// reset.
NadesLiveThrowWindow* LiveThrowCapture::WindowWithThrow(std::uint64_t window_generation,
                                                        std::uint64_t throw_sequence) noexcept {
    if (!window_.has_value() || window_->generation != window_generation ||
        !window_->pending.has_value() || window_->pending->throwSequence != throw_sequence) {
        return nullptr;
    }
    return &*window_;
}

// With finish set it plans the deadline and uses ticks; otherwise it plans another projectile
// search on the next tick and uses attempt. False means that no task was made, either because the
// group gave id 0 or because an exception was thrown.
bool LiveThrowCapture::ScheduleThrowTask(std::uint32_t ticks, std::uint64_t window_generation,
                                         std::uint64_t throw_sequence, int attempt,
                                         bool finish) noexcept {
    try {
        runtime::ScheduledTickTaskGroup& group = ctx_.scope.TickTasks();
        if (finish) {
            return group.ScheduleAfterTicksQueued(ticks, [this, window_generation, throw_sequence] {
                FinishLiveThrow(window_generation, throw_sequence);
            }) != 0;
        }
        return group.ScheduleNextTick([this, window_generation, throw_sequence, attempt] {
            ResolveLiveThrowEvent(window_generation, throw_sequence, attempt);
        }) != 0;
    } catch (...) {
        return false;
    }
}

// Collects what is known at the throw event: time, thrower, weapon, the pose and the run-up. The
// projectile is not looked up here; ResolveLiveThrowEvent adds it.
NadesPendingThrow LiveThrowCapture::BuildPendingThrow(const players::PlayerRef& player,
                                                      std::string_view weapon,
                                                      NadesLiveThrowWindow& window) {
    NadesPendingThrow pending;
    pending.throwSequence = ++window.throwCounter;
    NadesThrowEvent& event = pending.event;
    if (ctx_.bindings.engine != nullptr) {
        const engine::ServerTiming timing = ctx_.bindings.engine->GetServerTiming();
        if (timing.valid) {
            event.eventTick = timing.tick;
            event.eventTime = timing.time;
        }
    }
    event.playerSlot = player.slot;
    event.ownerSessionId = player.sessionId;
    event.pawnHandle = window.pawnHandle;
    event.weapon = std::string(weapon);
    // The last confirmed creation is the lower bound of this throw: a pose or projectile from
    // before it belongs to the throw before.
    pending.previousCreationTime = window.lastCreationTime;
    if (debugMode_.IsOn() && debugMode_.Session().has_value()) {
        // Remembered so that the readout is shown only if the debug mode is still in the same
        // epoch when the throw is finished.
        pending.debugEpoch = debugMode_.DebugEpoch();
    }

    // The pose at the event, for a throw whose samples give none near its reference time.
    players::PlayerService& players = *ctx_.bindings.players;
    players::PlayerVector position{};
    players::PlayerVector angles{};
    // Without an event time the pose is left out, because its age could not be checked later.
    if (event.eventTime.has_value() && players.GetPosition(player, position, readError_) &&
        players.GetViewAngles(player, angles, readError_) && IsFiniteLiveVector(position) &&
        IsFiniteLiveVector(angles)) {
        NadesNearThrowPose& pose = pending.nearPose.emplace();
        pose.nearPosition = WidenLiveVector(position);
        pose.viewAngles = {angles[0], angles[1], angles[2]};
        pose.sourceTime = event.eventTime;
        pose.sourceTick = event.eventTick;
        pose.sourceKind = "grenade-event-observation";
    }

    // The history is copied and not moved, since it goes on as the run-up of a throw that may
    // follow soon.
    pending.samples.reserve(window.history.size());
    for (std::size_t i = 0; i < window.history.size(); ++i) {
        pending.samples.push_back(window.history[i]);
    }
    if (!pending.samples.empty()) {
        event.lastCommandNumber = pending.samples.back().commandNumber;
    }
    return pending;
}

// Starts the capture of one throw: it closes the throw still pending, prepares the debug mode,
// stores the new pending throw and searches for its projectile at once. Later searches and the
// finish come as scheduled tasks or from the next event.
void LiveThrowCapture::CaptureLiveThrowEvent(const players::PlayerRef& player,
                                             std::string_view weapon) {
    if (!EnsureLiveThrowWindow(player)) {
        return;
    }
    // The throw still pending ends here: the new event bounds it.
    if (window_->pending.has_value()) {
        NadesPendingThrow& previous = *window_->pending;
        if (ctx_.bindings.engine != nullptr) {
            const engine::ServerTiming timing = ctx_.bindings.engine->GetServerTiming();
            if (timing.valid) {
                // The moment of the new event becomes the upper bound of the old throw, so its
                // analysis does not reach into the new one.
                previous.nextCreationTime = timing.time;
            }
        }
        previous.tailClosed = true;
        FinishLiveThrow(window_->generation, previous.throwSequence);
        // Finishing runs checks and host code that may have dropped the window, so it is made sure
        // of again before it is used.
        if (!EnsureLiveThrowWindow(player)) {
            return;
        }
    }
    // The marker, the interaction point and the touching flag of the debug player's throw
    // before belong to that throw: they go once his session accepts him for the new one.
    if (debugMode_.IsOn()) {
        if (debugMode_.ActivateDebugInteractionPoint(player)) {
            debugMode_.DropInteractionMarker();
        }
        // The debug mode's calls may have reset the capture, and the reference taken below needs a
        // window.
        if (!window_.has_value()) {
            return;
        }
    }

    NadesLiveThrowWindow& window = *window_;
    window.pending = BuildPendingThrow(player, weapon, window);
    // Copied out first: the search may reset the window, and a read through the reference would
    // then touch destroyed data.
    const std::uint64_t generation = window.generation;
    const std::uint64_t sequence = window.pending->throwSequence;
    ResolveLiveThrowEvent(generation, sequence, 0);
    // Without the deadline the tail's close or the next throw still finish it.
    ScheduleThrowTask(kFinishDeadlineTicks, generation, sequence, 0, true);
}

// Links the pending throw to its projectile. A throw already resolved returns true at once, so
// repeated calls do no harm. A miss below the last attempt plans one more search for the next
// tick, and a change of pawn, map or session drops the window.
bool LiveThrowCapture::ResolveLiveThrowEvent(std::uint64_t window_generation,
                                             std::uint64_t throw_sequence, int attempt) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    const entities::EntitySystem* entity_system = ctx_.bindings.entitySystem;
    NadesLiveThrowWindow* window = WindowWithThrow(window_generation, throw_sequence);
    if (window == nullptr || players == nullptr || entity_system == nullptr) {
        return false;
    }
    NadesThrowEvent& event = window->pending->event;
    if (event.projectileHandle.has_value()) {
        return true;
    }

    // The window's player, still on its pawn, map and session.
    std::string& error = readError_;
    const std::optional<players::PlayerRef> player =
        players->ResolvePlayerObject(window->player, error);
    std::int32_t pawn_handle = -1;
    if (!player.has_value() || !players->GetPawnHandle(*player, pawn_handle, error) ||
        static_cast<std::uint32_t>(pawn_handle) != window->pawnHandle ||
        window->mapGeneration != ctx_.status.mapGeneration ||
        window->sessionId != ctx_.status.sessionId) {
        ResetLiveThrowCapture();
        return false;
    }

    const engine::ServerTiming timing = ctx_.bindings.engine != nullptr
                                            ? ctx_.bindings.engine->GetServerTiming()
                                            : engine::ServerTiming{};
    std::optional<double> create_time;
    std::optional<double> spawn_time;
    std::optional<std::uint32_t> handle;
    // The search is narrowed to the newest projectile by this pawn and player for the thrown
    // weapon; whether it belongs to this very throw is decided by the time tests below.
    const std::optional<ThrownProjectileRecord> found = FindNewestThrownProjectile(
        *entity_system, fields_, static_cast<entities::EntityHandle>(window->pawnHandle),
        window->player, event.weapon, os::SteadyNowNs());
    const void* projectile = found.has_value() ? entity_system->Resolve(found->handle) : nullptr;
    // The event time is required here because the comparison below dereferences it. Handle and
    // times are set only in this branch, so a reference time further down proves that the handle
    // and the event time exist.
    if (projectile != nullptr && event.eventTime.has_value()) {
        handle = found->handle;
        float value = 0.0F;
        if (fields_.ReadValue(projectile, ProjectileSchemaFieldId::kCreateTime, value) &&
            std::isfinite(value)) {
            create_time = value;
        }
        value = 0.0F;
        if (fields_.ReadValue(projectile, ProjectileSchemaFieldId::kSpawnTime, value) &&
            std::isfinite(value)) {
            spawn_time = value;
        }
    }
    // The creation time is preferred and the spawn time stands in for it; with neither there is
    // nothing to compare and the throw stays unresolved.
    const std::optional<double> reference = create_time.has_value() ? create_time : spawn_time;
    // Two ticks plus a small slack: at 64 ticks a second that is 2 times 0.015625, or 0.03125
    // seconds, plus the slack. Without valid timing the tolerance is 0, and the test below then
    // refuses every projectile.
    const double tolerance = timing.valid && timing.secondsPerTick > 0.0F
                                 ? 2.0 * timing.secondsPerTick + kCreationToleranceSlack
                                 : 0.0;
    // The coordinate capture may already hold this projectile for the throw it follows.
    const bool near_event = reference.has_value() && tolerance > 0.0 &&
                            (std::fabs(*reference - *event.eventTime) <= tolerance ||
                             host_.IsCandidateProjectile(*handle));
    // The projectile must be strictly newer than the last confirmed one, or a quick second throw
    // could be given the first throw's projectile while its own has not appeared yet.
    const bool after_previous = !window->lastCreationTime.has_value() ||
                                (reference.has_value() && *reference > *window->lastCreationTime);
    if (near_event && after_previous) {
        event.projectileHandle = handle;
        event.createTime = create_time;
        event.spawnTime = spawn_time;
        event.resolutionStatus = "resolved";
        if (timing.valid) {
            event.observedTick = timing.tick;
            event.observedTime = timing.time;
        }
        return true;
    }
    // Not final: a later attempt that finds the projectile replaces it with "resolved".
    event.resolutionStatus = "notObserved";
    if (attempt < kLastResolveAttempt) {
        ScheduleThrowTask(1, window_generation, throw_sequence, attempt + 1, false);
    }
    return false;
}

// Reached from the closed tail, the deadline or the next throw, whichever comes first; the others
// then find no pending throw and return. It checks the player and window again, searches for the
// projectile one last time and passes the throw on.
void LiveThrowCapture::FinishLiveThrow(std::uint64_t window_generation,
                                       std::uint64_t throw_sequence) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    NadesLiveThrowWindow* window = WindowWithThrow(window_generation, throw_sequence);
    if (window == nullptr || players == nullptr) {
        return;
    }
    const std::optional<players::PlayerRef> player =
        players->ResolvePlayerObject(window->player, readError_);
    if (!player.has_value() || !EnsureLiveThrowWindow(*player)) {
        return;
    }
    // Passing the last attempt number keeps this search from planning another one for a throw that
    // is about to be finished.
    ResolveLiveThrowEvent(window_generation, throw_sequence, kLastResolveAttempt);
    // The checks and the last search may have dropped or replaced the window.
    window = WindowWithThrow(window_generation, throw_sequence);
    if (window == nullptr) {
        return;
    }
    NadesPendingThrow pending = std::move(*window->pending);
    // The throw leaves the window before it is completed, so a finish that arrives meanwhile does
    // not find it and cannot complete it twice.
    window->pending.reset();
    try {
        CompleteLiveThrow(*player, *window, std::move(pending));
    } catch (...) {
        ResetLiveThrowCapture();
    }
}

// Turns a finished throw into the window's last result: technique analysis, interaction point,
// ground probe if needed, then the record for the coordinate capture and the debug readout. The
// order is fixed because each stage reads what the one before it produced.
void LiveThrowCapture::CompleteLiveThrow(const players::PlayerRef& player,
                                         NadesLiveThrowWindow& window, NadesPendingThrow pending) {
    const NadesThrowEvent& event = pending.event;
    const std::optional<double> creation =
        event.createTime.has_value() ? event.createTime : event.spawnTime;
    // Confirmed means that a projectile was matched and its time is a usable number. Only such a
    // time may anchor the technique analysis or bound the next throw.
    const bool confirmed =
        creation.has_value() && std::isfinite(*creation) && event.resolutionStatus == "resolved";

    ThrowAnalysisOptions options;
    options.previousCreationTime = pending.previousCreationTime;
    options.nextCreationTime = pending.nextCreationTime;
    ThrowTechniqueAnalysis analysis;
    if (confirmed) {
        analysis = AnalyzeThrowTechnique(pending.samples, *creation, options);
    } else {
        constexpr std::string_view kMissingCreation = "missing-projectile-creation-time";
        // An unconfirmed throw still gives a record; the reason in both lists explains why its
        // analysis is empty.
        analysis.reasons.emplace_back(kMissingCreation);
        analysis.anchorReasons.emplace_back(kMissingCreation);
    }

    NadesInteractionOptions interaction_options;
    interaction_options.previousCreationTime = pending.previousCreationTime;
    interaction_options.nextCreationTime = pending.nextCreationTime;
    // An unconfirmed throw passes no creation time here, but the event time is still given, so the
    // search for a point is tried in either case.
    NadesDebugPointSelection selection =
        ResolveThrowInteractionPoint(pending.samples, analysis, confirmed ? creation : std::nullopt,
                                     event.eventTime, interaction_options);

    ApplyEventPoseFallback(selection, pending);
    // The probe is needed only when there is a pose near the throw but no point yet. If it fails,
    // the throw is kept and the reasons are added to the selection.
    if (!selection.point.has_value() && selection.nearPose.has_value()) {
        std::string probe_error;
        if (!probe_.ProbeNearThrowGround(selection, player, probe_error)) {
            selection.AddReason("near-throw-ground-probe-unavailable-or-blocked");
            if (!probe_error.empty()) {
                selection.AddReason(probe_error);
            }
        }
    }

    NadesThrowDebugRecord& record = window.lastResult.emplace();
    record.windowGeneration = window.generation;
    record.throwSequence = pending.throwSequence;
    record.event = pending.event;
    // Moved only now, after the analysis and the point search have read the samples;
    // pending.samples must not be used below this line.
    record.samples = std::move(pending.samples);
    record.creationTime = confirmed ? creation : std::nullopt;
    record.options = options;
    record.analysis = std::move(analysis);
    record.interaction = std::move(selection);

    if (confirmed) {
        // Becomes the lower bound of the next throw, both for its projectile search and for its
        // analysis.
        window.lastCreationTime = creation;
    } else {
        // The samples of an unconfirmed throw cannot be told from the next throw's run-up.
        window.history.clear();
        window.lastCreationTime.reset();
    }

    // Called once the record is complete and the window's bounds are updated, and for unconfirmed
    // throws too.
    host_.BuildCaptureSaveCandidate(record);

    const std::optional<players::PlayerRef>& debug_player = debugMode_.DebugPlayer();
    // The readout is shown only if the throw began in the current debug epoch and the debug player
    // is still the window's player. A mode switched off and on in between therefore shows nothing
    // of the old throw.
    if (pending.debugEpoch.has_value() && debugMode_.IsOn() &&
        debugMode_.DebugEpoch() == *pending.debugEpoch && debug_player.has_value() &&
        debug_player->slot == window.player.slot &&
        debug_player->sessionId == window.player.sessionId) {
        // Caught here because the caller answers an exception by resetting the capture, which
        // would throw away a result that is already complete.
        try {
            debugMode_.PresentThrowDebugReadout(player, record,
                                                pending.nextCreationTime.has_value());
        } catch (...) {
            // The readout keeps its own failures; the finished throw stays the window's.
        }
    }
}

}  // namespace vorelix::nades
