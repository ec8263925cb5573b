// The training player's user commands: the key edges the input drain consumes, the command count,
// the boundary being tried, and the live window of samples the throw analysis reads.

#include "nades/core/throws/live_throw_capture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/server/engine_service.h"
#include "engine/usercmd/user_cmd_sample_reader.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_input_edges.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/nades_debug_mode.h"
#include "players/player_entities.h"
#include "players/player_motion.h"
#include "players/player_service.h"
#include "players/player_view.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::nades {
namespace {

// The owner under which the boundary capture tries its boundary on the training player.
constexpr std::string_view kLiveCaptureBoundaryOwner = "business.nades.boundary_capture";
constexpr std::string_view kLiveCaptureOfficialSource = "official";
constexpr std::uint32_t kLiveCaptureNoGround = 0xFFFFFFFFu;
constexpr std::uint32_t kLiveCaptureEntityIndexMask = 0x7FFF;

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
        edges.duckPressCount.fetch_add(1);
    }
    const bool reload = (buttons & NadesInputEdges::kReloadButton) != 0;
    const bool reload_was_held = SwapLiveHeldState(edges.reloadHeld, reload);
    // Other operations set the re-arm; it is taken (exchanged) only when it is set.
    const bool rearm = edges.reloadRearm.load() && edges.reloadRearm.exchange(false);
    if (reload && (!reload_was_held || rearm)) {
        edges.reloadPressed.store(true);
    } else if (!reload && (reload_was_held || rearm)) {
        edges.reloadReleased.store(true);
    }
}

// The sample presses attack or attack2: in one of its sub-tick moves, or as a bit of its first
// button word that the sample before it did not hold (every bit when there is none).
bool PressesAttack(const NadesThrowSample& sample, const NadesThrowSample* previous) noexcept {
    if (!sample.inputKnown) {
        return false;
    }
    for (const NadesSubtickMove& move : sample.subtickMoves) {
        if (move.pressed && (move.button & kNadesAttackButtons) != 0) {
            return true;
        }
    }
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

// ---- NadesThrowSampleHistory -----------------------------------------------------------------

void NadesThrowSampleHistory::push_back(const NadesThrowSample& sample) {
    if (size_ == slots_.size() && slots_.size() < kCapacity) {
        // Growing: the oldest moves to the first slot so that the newest goes at the end.
        if (slots_.empty()) {
            slots_.reserve(kCapacity);
        }
        std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_),
                    slots_.end());
        head_ = 0;
        slots_.push_back(sample);
        ++size_;
        return;
    }
    // A free slot after the newest, or the oldest of a full history.
    slots_[Wrap(head_ + size_)] = sample;
    if (size_ == slots_.size()) {
        head_ = Wrap(head_ + 1);
    } else {
        ++size_;
    }
}

void NadesThrowSampleHistory::pop_front() noexcept {
    if (size_ == 0) {
        return;
    }
    head_ = Wrap(head_ + 1);
    --size_;
}

// ---- LiveThrowCapture ------------------------------------------------------------------------

LiveThrowCapture::LiveThrowCapture(NadesModuleContext& ctx, NadesFeatureHost& host,
                                   NearThrowGroundProbe& probe, NadesDebugMode& debug_mode) noexcept
    : ctx_(ctx), host_(host), probe_(probe), debugMode_(debug_mode) {}

bool LiveThrowCapture::IsTrainingPawn(std::uint64_t pawn) const noexcept {
    return pawn != 0 && pawn == ctx_.trainingPlayer.pawn;
}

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

void LiveThrowCapture::ResetLiveThrowCapture() noexcept {
    // The coordinate capture's candidate and unsent save are dropped with the window once the
    // capture holds them; until then there is nothing of it to drop.
    ++liveThrowGeneration_;
    window_.reset();
}

bool LiveThrowCapture::IsAnalysing() const noexcept {
    return debugMode_.IsOn() ||
           (host_.IsCaptureArmed() && ctx_.status.source == kLiveCaptureOfficialSource);
}

bool LiveThrowCapture::WindowMayStayOpen() const noexcept {
    // A demonstration parks its owner: his pawn is not his own throw's.
    return ctx_.status.active && !host_.DemonstrationOwner().has_value();
}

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
    window.generation = liveThrowGeneration_;
    return true;
}

void LiveThrowCapture::SampleTrainingPlayerCommand(
    std::uint64_t pawn, const movement::UserCmdSnapshot& snapshot) noexcept {
    // A replay recording samples every command of its player too, window or not; it joins here
    // with the recorder, which then reads the whole command.
    constexpr bool recording = false;
    if (!recording && !IsAnalysing()) {
        return;
    }
    players::PlayerService* players = ctx_.bindings.players;
    const NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    if (players == nullptr || !IsTrainingPawn(pawn) || !binding.bound ||
        !binding.identity.has_value()) {
        return;
    }
    // Every read of the command shares one error text, kept from command to command so that a
    // failing read does not allocate its sentence each time.
    std::string& error = readError_;
    const std::optional<players::PlayerRef> player =
        players->ResolvePlayerObject(*binding.identity, error);
    bool alive = false;
    if (!player.has_value() || players->IsBot(*player) ||
        !players->IsAlive(*player, alive, error) || !alive) {
        return;
    }
    // He is the bound training player (resolved from the binding), no bot and alive, with the
    // throws analysed: of the window's conditions only the session's and the demonstration's
    // remain. The entities resolved for the window serve every read of the sample.
    players::PlayerEntities entities;
    if (!WindowMayStayOpen() || !KeepOrOpenWindow(*player, entities)) {
        return;
    }
    try {
        const bool command_read = commandReader_.Read(
            static_cast<const movement::UserCmd::Message*>(snapshot.message), command_, error);
        BuildSample(snapshot, entities, command_read);
        QueueLiveThrowFinish(sample_);
    } catch (...) {
        ResetLiveThrowCapture();
    }
    // The recording's replay frame of this command is appended here once the recorder records.
}

void LiveThrowCapture::BuildSample(const movement::UserCmdSnapshot& snapshot,
                                   players::PlayerEntities& entities, bool command_read) {
    players::PlayerService& players = *ctx_.bindings.players;
    std::string& error = readError_;
    NadesThrowSample& sample = sample_;
    // A fresh sample that keeps the storage of its sub-tick moves.
    std::vector<NadesSubtickMove> moves = std::move(sample.subtickMoves);
    moves.clear();
    sample = NadesThrowSample{};
    sample.subtickMoves = std::move(moves);

    sample.commandNumber = static_cast<std::uint32_t>(snapshot.commandNumber);
    if (ctx_.bindings.engine != nullptr) {
        const engine::ServerTiming timing = ctx_.bindings.engine->GetServerTiming();
        if (timing.valid) {
            sample.serverTick = timing.tick;
            sample.serverTime = timing.time;
            sample.tickInterval = timing.secondsPerTick;
        }
    }
    sample.phase = NadesSamplePhase::kPreRunCommand;

    players::PlayerVector vector{};
    sample.positionKnown =
        players.GetPosition(entities, vector, error) && IsFiniteLiveVector(vector);
    sample.position = WidenLiveVector(vector);
    vector = {};
    sample.velocityKnown =
        players.GetVelocity(entities, vector, error) && IsFiniteLiveVector(vector);
    sample.absVelocity = WidenLiveVector(vector);
    vector = {};
    sample.baseVelocityKnown =
        players.GetBaseVelocity(entities, vector, error) && IsFiniteLiveVector(vector);
    sample.baseVelocity = WidenLiveVector(vector);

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
        sample.viewKnown = AreFiniteAngles(sample.viewAngles);
    }

    // The movement and grenade observations read the PlayerPawn; a PlayerPawn that does not
    // resolve leaves both absent.
    players.ResolveEntityHandleField(entities.controller, players::player_field::kPlayerPawn,
                                     "PlayerPawn", entities.playerPawnHandle, entities.playerPawn,
                                     error);
    players::MovementObservation movement;
    if (players.ObserveMovement(entities, movement, error)) {
        if (movement.flags.has_value()) {
            sample.pawnFlags = static_cast<std::uint32_t>(*movement.flags);
            sample.frozen = (*sample.pawnFlags & kNadesPawnFrozen) != 0;
        }
        if (movement.groundEntity.has_value()) {
            const auto handle = static_cast<std::uint32_t>(*movement.groundEntity);
            sample.groundEntityHandle = handle;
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

void LiveThrowCapture::QueueLiveThrowFinish(const NadesThrowSample& sample) noexcept {
    if (!window_.has_value()) {
        return;
    }
    NadesLiveThrowWindow& window = *window_;
    const NadesThrowSample* newest = window.history.empty() ? nullptr : &window.history.back();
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
            if (after_tail || PressesAttack(sample, newest) ||
                pending.samples.size() >= kTailSampleLimit) {
                pending.tailClosed = true;
                if (!pending.finishQueued) {
                    pending.finishQueued = true;
                    ctx_.scope.TickTasks().ScheduleNextTick(
                        [this, generation = window.generation, sequence = pending.throwSequence] {
                            FinishLiveThrow(generation, sequence);
                        });
                }
            }
        }
        window.history.push_back(sample);
        while (window.history.size() >= 2 && sample.serverTime.has_value() &&
               window.history.front().serverTime.has_value() &&
               *sample.serverTime - *window.history.front().serverTime > kHistorySeconds) {
            window.history.pop_front();
        }
    } catch (...) {
        ResetLiveThrowCapture();
    }
}

void LiveThrowCapture::CaptureLiveThrowEvent(const players::PlayerRef&, std::string_view) {}

bool LiveThrowCapture::ResolveLiveThrowEvent(std::uint64_t, std::uint64_t, int) {
    return false;
}

void LiveThrowCapture::FinishLiveThrow(std::uint64_t, std::uint64_t) {}

}  // namespace vorelix::nades
