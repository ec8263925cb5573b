// BotReplayPlaybackService: the per-tick task of a playback (completion, the stall watchdog and
// the two start gates), the initial grenade's readiness, the early engagement check shared with
// the command path, and the tick's stage record.

#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

#include "engine/entities/entity_system.h"
#include "engine/server/engine_service.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/text_trim.h"
#include "training/services/bot_replay_playback_service.h"
#include "training/services/training_stage_text.h"

namespace vorelix::training {
namespace {

// The readiness test reads these bits from initialAttackButtons: 0x1 makes it check the weapon's
// primary clock, 0x800 the secondary one, and 0x801 both.
constexpr std::uint64_t kInitialAttack1 = 0x1;
constexpr std::uint64_t kInitialAttack2 = 0x800;

// Fields of the player Schema table the readiness snapshot reads.
namespace readiness_field {
// Each id must be read from its own entity: weapon services from the pawn, active weapon and next
// attack from those services, the tick base from the controller, and the four attack tick and
// ratio fields from the weapon.
constexpr std::uint8_t kWeaponServices = 14;      // CBasePlayerPawn::m_pWeaponServices, 8
constexpr std::uint8_t kActiveWeapon = 46;        // CPlayer_WeaponServices::m_hActiveWeapon, 4
constexpr std::uint8_t kNextPrimaryTick = 66;     // m_nNextPrimaryAttackTick, 4
constexpr std::uint8_t kTickBase = 84;            // CBasePlayerController::m_nTickBase, 4
constexpr std::uint8_t kNextAttack = 85;          // CCSPlayer_WeaponServices::m_flNextAttack
constexpr std::uint8_t kNextPrimaryRatio = 86;    // m_flNextPrimaryAttackTickRatio, 4
constexpr std::uint8_t kNextSecondaryTick = 87;   // m_nNextSecondaryAttackTick, 4
constexpr std::uint8_t kNextSecondaryRatio = 88;  // m_flNextSecondaryAttackTickRatio, 4
}  // namespace readiness_field

constexpr std::string_view kStalled = "Bot UserCmd did not advance for 128 simulation ticks.";
constexpr std::string_view kGateInputFailed =
    "Could not stage the initial pose or apply neutral input.";
constexpr std::string_view kGateTimeout =
    "Observer handshake did not release and consume frame zero within 320 simulation ticks.";
constexpr std::string_view kWeaponInputFailed =
    "Could not prepare neutral input or restore the initial replay pose.";
constexpr std::string_view kWeaponTimeout =
    "Initial grenade did not become ready and receive frame zero within 128 simulation ticks.";
constexpr std::string_view kClockUnavailable = "Live engine attack clock is unavailable.";
constexpr std::string_view kClockInvalid =
    "Live attack clock contains invalid tick/fraction values.";

// The read length is sizeof(T), so T must be exactly as wide as the field. A null entity is a
// failed read, which lets callers chain a pointer read and a read through that pointer.
template <class T>
bool ReadReadinessField(const players::PlayerService& players, std::uint8_t field_id,
                        const void* entity, T& out) noexcept {
    return entity != nullptr &&
           players.ReadSchemaField(
               field_id, entity,
               std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&out), sizeof(T)));
}

// What the readiness test compares, read in one pass.
struct WeaponReadiness {
    // The bot's own tick clock, against which the rest is compared. nextAttack is a time in
    // seconds, while the primary and secondary values are a whole tick plus a fraction of one.
    std::uint32_t tickBase = 0;
    float nextAttack = 0.0F;
    std::int32_t primaryTick = 0;
    float primaryRatio = 0.0F;
    std::int32_t secondaryTick = 0;
    float secondaryRatio = 0.0F;
};

// Reads the bot's attack clock; empty on success, else the sentence of the first read that
// failed.
std::string_view ReadWeaponReadiness(players::PlayerService& players,
                                     const players::PlayerIdentity& bot, std::int32_t weapon_handle,
                                     WeaponReadiness& out) noexcept {
    if (!players.IsReady()) {
        return "Weapon readiness requires active game-thread player services.";
    }
    std::string error;
    players::PlayerEntities entities;
    std::int32_t pawnHandle = -1;
    void* pawn = nullptr;
    // The pawn is reached twice, as the player pawn and through the controller's current pawn
    // field, and both must give the same handle. A bot whose controller currently holds some other
    // pawn is refused here.
    if (!players.ResolvePlayerEntities(bot, players::PlayerEntityMode::kPlayerPawn, entities,
                                       error) ||
        entities.playerPawn == nullptr ||
        !players.ResolveEntityHandleField(entities.controller, players::player_field::kPawn,
                                          "Controller Pawn", pawnHandle, pawn, error) ||
        pawnHandle != entities.playerPawnHandle) {
        return "Weapon readiness requires the current playing Pawn.";
    }
    const entities::EntitySystem* system = players.EntitySystemService();
    if (system == nullptr || !system->IsReady() || !players.IsOnGameThread()) {
        return "Weapon readiness requires an active map on the game thread.";
    }
    // Both handles must still resolve before raw fields are read from the entities behind them.
    if (!players.LookupEntity(entities.controllerHandle) || !players.LookupEntity(weapon_handle)) {
        return "Weapon readiness rejected a stale controller or weapon handle.";
    }
    void* services = nullptr;
    std::int32_t active = -1;
    // The order matters: the first read fills services and the second reads through it. A pawn
    // whose services pointer is null fails at the second read.
    if (!ReadReadinessField(players, readiness_field::kWeaponServices, pawn, services) ||
        !ReadReadinessField(players, readiness_field::kActiveWeapon, services, active)) {
        return "Weapon readiness current Pawn or active weapon Schema is unavailable.";
    }
    if (active != weapon_handle) {
        return "Weapon readiness requires the current Pawn's active weapon.";
    }
    // A null result needs no test of its own, because the weapon reads below fail on a null
    // entity.
    const void* weapon = system->LookupHandle(static_cast<entities::EntityHandle>(weapon_handle));
    if (!ReadReadinessField(players, readiness_field::kTickBase, entities.controller,
                            out.tickBase)) {
        return "Weapon readiness Controller TickBase Schema is unavailable.";
    }
    if (!ReadReadinessField(players, readiness_field::kNextAttack, services, out.nextAttack)) {
        return "Weapon readiness player NextAttack Schema is unavailable.";
    }
    if (!ReadReadinessField(players, readiness_field::kNextPrimaryTick, weapon, out.primaryTick)) {
        return "Weapon readiness primary attack tick Schema is unavailable.";
    }
    if (!ReadReadinessField(players, readiness_field::kNextPrimaryRatio, weapon,
                            out.primaryRatio)) {
        return "Weapon readiness primary attack ratio Schema is unavailable.";
    }
    if (!ReadReadinessField(players, readiness_field::kNextSecondaryTick, weapon,
                            out.secondaryTick)) {
        return "Weapon readiness secondary attack tick Schema is unavailable.";
    }
    if (!ReadReadinessField(players, readiness_field::kNextSecondaryRatio, weapon,
                            out.secondaryRatio)) {
        return "Weapon readiness secondary attack ratio Schema is unavailable.";
    }
    // A NaN would make the later comparisons false and look like a grenade that is still not
    // ready, so it is reported at once instead of running into the 128 tick timeout.
    if (!std::isfinite(out.nextAttack) || !std::isfinite(out.primaryRatio) ||
        !std::isfinite(out.secondaryRatio)) {
        return "Weapon readiness received non-finite attack state.";
    }
    // The active weapon is read a second time to close the snapshot: if it changed in between, the
    // values above may belong to a weapon the bot no longer holds.
    std::int32_t confirmed = -1;
    if (!ReadReadinessField(players, readiness_field::kActiveWeapon, services, confirmed)) {
        return "Weapon readiness active weapon confirmation is unavailable.";
    }
    if (confirmed != weapon_handle) {
        return "Weapon readiness active weapon changed during the snapshot.";
    }
    return {};
}

// The ratio is the part of a tick added to a whole tick number, so both 0 and 1 are accepted, and
// anything outside that range, or not finite, is refused.
bool IsAttackTickRatio(float value) noexcept {
    return std::isfinite(value) && value >= 0.0F && value <= 1.0F;
}

}  // namespace

void BotReplayPlaybackService::RunPlaybackTick(std::uint64_t generation) noexcept {
    BusyScope busy(*this);
    // The clock is read only when diagnostics are enabled, so an ordinary tick does not pay for
    // the timing.
    const bool timed = DiagnosticsEnabled();
    const std::int64_t start = timed ? os::SteadyNowNs() : 0;
    // The diagnostic goes out before the stop, so it precedes the stopped callback. After this
    // call the session reference is dead, or names a playback the callback started, so callers
    // must return without touching it.
    const auto fail = [this](std::string_view code, std::string_view message,
                             std::string_view reason) {
        ReportDiagnostic(3, code, message);
        static_cast<void>(StopPlayback(reason));
    };
    // The work sits in a lambda so that its early returns still reach the stage record at the end.
    [&] {
        // A task left over from an earlier playback carries another generation and must not touch
        // the present session.
        if (!session_ || session_->generation != generation || players_ == nullptr) {
            return;
        }
        // This must come before the reference to the session is taken, because a true result means
        // that the session has been stopped.
        if (CheckEarlyEngagement(generation, "tick")) {
            return;
        }
        BotReplayPlaybackSession& session = *session_;
        BotReplayPreparedBot& gate = session.preparedBot;
        // The grenade's wait comes before the source gate's: until the weapon is ready the tick
        // returns here, so gateTicks does not run and the gate's 320 ticks are not spent on the
        // weapon.
        if (session.awaitingInitialWeapon && !session.initialWeaponReady) {
            AdvanceInitialFrame();
            return;
        }
        if (!gate.sourceGateArmed || gate.gateConsumed) {
            // The weapon is ready but frame zero has not been played yet. The call then just
            // counts the tick and applies the input failure and 128 tick limits, so a bot that
            // gets no commands cannot wait forever.
            if (session.awaitingInitialWeapon) {
                AdvanceInitialFrame();
            } else if (session.frameCursor >= session.recording.frames.size()) {
                // Completion is tested before the stall watchdog, so a cursor resting at the end
                // is not taken for a stall. The stopped callback has already run when the
                // completed one is called, and the summary is a local copy, so it still describes
                // the ended session if that callback started another.
                const std::optional<BotReplayPlaybackStopSummary> summary =
                    StopPlayback("complete");
                if (summary && completed_) {
                    completed_(*summary);
                }
            } else if (session.frameCursor != session.lastObservedCursor) {
                // Any movement of the cursor clears the count, so only ticks in a row add up. If
                // the cursor stays at 40, the first tick to see 40 sets the count to 0 and the
                // 128th tick after it ends the playback.
                session.lastObservedCursor = session.frameCursor;
                session.stallTicks = 0;
            } else if (++session.stallTicks >= kStallTickLimit) {
                fail("replay-input-stalled", kStalled, "input-stalled");
            }
            return;
        }
        // A failure noted in either flag becomes a stop here, ahead of the bot checks and the
        // gate's count.
        if (gate.gateInputFailed || session.initialWeaponInputFailed) {
            fail("replay-start-gate-input-failed", kGateInputFailed, "start-gate-input-failed");
            return;
        }
        std::string error;
        bool valid = false;
        if (const std::optional<players::PlayerRef> bot =
                players_->ResolvePlayerObject(session.bot, error)) {
            bool alive = false;
            void* services = nullptr;
            // The bot must be alive and still have the MovementServices the applier was set up
            // with. A different pointer means that the applier would be moving something other
            // than the bot's present body.
            valid = players_->IsAlive(*bot, alive, error) && alive &&
                    players_->GetMovementServices(*bot, services, error) &&
                    services == session.movementApplier.movementServices;
        }
        if (!valid) {
            fail("replay-start-gate-context-failed", error, "start-gate-context-failed");
            return;
        }
        // A staged pose counts as completed at the next tick that sees it, not at the moment of
        // staging. IsActivePlaybackBot stays false until then, so the source cannot be told too
        // early that the bot is in place.
        if (gate.poseStaged) {
            gate.poseStaged = false;
            gate.neutralCommandCompleted = true;
        }
        // A release alone does not stop this count: ticks keep coming here until gateConsumed is
        // set, so a released frame zero that no command picks up also runs into the limit on the
        // 320th tick. The flag is set before the stop so that the summary's copy of the session
        // carries it.
        if (++gate.gateTicks >= kSourceGateTickLimit) {
            gate.gateTimedOut = true;
        }
        if (gate.gateTimedOut) {
            fail("replay-start-gate-timeout", kGateTimeout, "start-gate-timeout");
        }
    }();
    // This also runs after a stop. When no session is left, the record says active "false" and
    // gives "none" for the frame fields.
    if (timed) {
        ReportTickStage(generation, os::SteadyNowNs() - start);
    }
}

void BotReplayPlaybackService::AdvanceInitialFrame() noexcept {
    BusyScope busy(*this);
    if (!session_ || players_ == nullptr) {
        return;
    }
    BotReplayPlaybackSession& session = *session_;
    const auto fail = [this](std::string_view code, std::string_view message,
                             std::string_view reason) {
        ReportDiagnostic(3, code, message);
        static_cast<void>(StopPlayback(reason));
    };
    // The count moves before any check, so ticks spent getting the weapon into the hand use up the
    // same 128 as ticks spent waiting for its clock. The 128th call fails even when the weapon is
    // already ready.
    ++session.initialWeaponTicks;
    if (session.initialWeaponInputFailed) {
        fail("replay-initial-weapon-input-failed", kWeaponInputFailed,
             "initial-weapon-input-failed");
        return;
    }
    if (session.initialWeaponTicks >= kInitialWeaponTickLimit) {
        fail("replay-initial-weapon-timeout", kWeaponTimeout, "initial-weapon-timeout");
        return;
    }
    // Once ready, the clock is not read again; further calls just keep the limits above in force
    // until frame zero is played.
    if (session.initialWeaponReady) {
        return;
    }
    std::string error;
    const auto contextFailed = [&] {
        fail("replay-initial-weapon-context-failed", error, "initial-weapon-context-failed");
    };
    const std::optional<players::PlayerRef> bot = players_->ResolvePlayerObject(session.bot, error);
    bool alive = false;
    if (!bot || !players_->IsAlive(*bot, alive, error) || !alive) {
        contextFailed();
        return;
    }
    const BotReplayFrame& zero = session.recording.frames.front();
    // The handle is fixed the first time the weapon in hand has frame zero's name. From then on a
    // switch to another weapon is not repaired: ReadWeaponReadiness refuses it and the playback
    // ends with the clock failure.
    if (session.initialWeaponHandle == -1) {
        std::int32_t handle = -1;
        players::WeaponIdentity weapon;
        if (!players_->GetActiveWeapon(*bot, handle, error) ||
            !players_->GetWeaponIdentity(handle, weapon, error)) {
            contextFailed();
            return;
        }
        if (!runtime::EqualsIgnoreCase(weapon.className, zero.activeWeaponDesignerName)) {
            // The wait's tick count stands in for the frame index, since pacing by a resting
            // cursor would never reach the later selects. A first select at tick 1 is followed by
            // ones at 9 and 25, well inside the 128 tick limit. The clock is left for a later
            // tick.
            ReconcileWeaponInventory(session.bot, zero, session.initialWeaponTicks, session);
            return;
        }
        session.initialWeaponHandle = handle;
    }
    const engine::ServerTiming timing =
        engine_ != nullptr ? engine_->GetServerTiming() : engine::ServerTiming{};
    if (!timing.valid) {
        fail("replay-initial-weapon-clock-failed", kClockUnavailable,
             "initial-weapon-clock-failed");
        return;
    }
    WeaponReadiness clock;
    const std::string_view unreadable =
        ReadWeaponReadiness(*players_, session.bot, session.initialWeaponHandle, clock);
    if (!unreadable.empty()) {
        fail("replay-initial-weapon-clock-failed", unreadable, "initial-weapon-clock-failed");
        return;
    }
    const std::uint64_t buttons = session.initialAttackButtons;
    // Written as a negated comparison, the tick length test refuses NaN as well as zero and
    // negative values. Buttons without either attack bit are refused because both weapon clauses
    // below would then pass without looking at the weapon.
    if (!std::isfinite(timing.secondsPerTick) || !(timing.secondsPerTick > 0.0F) ||
        !std::isfinite(clock.nextAttack) || !IsAttackTickRatio(clock.primaryRatio) ||
        !IsAttackTickRatio(clock.secondaryRatio) ||
        (buttons & (kInitialAttack1 | kInitialAttack2)) == 0) {
        fail("replay-initial-weapon-clock-failed", kClockInvalid, "initial-weapon-clock-failed");
        return;
    }
    const float tickBase = static_cast<float>(clock.tickBase);
    // With 1/64 second per tick and a tick base of 640 the time is 10.0 seconds, so a nextAttack
    // of 9.9 passes. A primary tick of 639 with ratio 0.5 gives 639.5 and passes, while 640 with
    // 0.25 has to wait for a later tick. With both attack bits set both clocks must pass, and the
    // neutral input must have been applied first.
    const bool ready =
        clock.nextAttack <= timing.secondsPerTick * tickBase &&
        ((buttons & kInitialAttack1) == 0 ||
         static_cast<float>(clock.primaryTick) + clock.primaryRatio <= tickBase) &&
        ((buttons & kInitialAttack2) == 0 ||
         static_cast<float>(clock.secondaryTick) + clock.secondaryRatio <= tickBase) &&
        session.initialNeutralInputApplied;
    if (ready) {
        // Setting the flag plays nothing by itself; it lets later ticks go past the weapon's wait
        // to the source gate, if one is armed.
        session.initialWeaponReady = true;
    }
}

bool BotReplayPlaybackService::IsActivePlaybackBot(std::uint64_t serial,
                                                   const players::PlayerRef& bot) const noexcept {
    if (!session_) {
        return false;
    }
    const BotReplayPreparedBot& gate = session_->preparedBot;
    // The answer is true for a limited window: it opens once a tick has seen the staged pose and
    // closes on release, consumption, timeout or an input failure. A serial of 0 or a gate that
    // was not armed gives false through Matches.
    return !gate.gateInputFailed && !session_->initialWeaponInputFailed &&
           gate.Matches(serial, bot) && !gate.gateReleased && !gate.gateConsumed &&
           !gate.gateTimedOut && gate.neutralCommandCompleted;
}

// The pointer leads into the session itself and dies with it, so it must be fetched again after
// anything that may start or stop a playback.
BotReplayPreparedBot* BotReplayPlaybackService::PreparedBot() noexcept {
    return session_ ? &session_->preparedBot : nullptr;
}

bool BotReplayPlaybackService::CheckEarlyEngagement(std::uint64_t generation,
                                                    std::string_view label) noexcept {
    BusyScope busy(*this);
    // The test for an empty predicate also stops recursion: while the predicate runs it is held
    // outside the service, so a nested check returns false here.
    if (!session_ || session_->generation != generation || !earlyEngagement_ ||
        players_ == nullptr) {
        return false;
    }
    std::string error;
    bool alive = false;
    const std::optional<players::PlayerRef> bot =
        players_->ResolvePlayerObject(session_->bot, error);
    // A bot that is gone or dead is not an engagement. The playback goes on from here, and the
    // gates and the watchdog deal with such a bot.
    if (!bot || players_->IsHuman(*bot) || !players_->IsAlive(*bot, alive, error) || !alive) {
        return false;
    }
    const players::PlayerIdentity owner = session_->owner;
    if (!owner.IsComplete()) {
        return false;
    }
    const std::optional<players::PlayerRef> human = players_->LookupPlayerBySlot(owner.slot, error);
    // The slot alone is not enough, because another player may have taken it since the start; the
    // session id tells them apart. The owner must also be a living human.
    if (!human || human->sessionId != owner.sessionId || players_->IsBot(*human) ||
        !players_->IsAlive(*human, alive, error) || !alive) {
        return false;
    }
    // The predicate is held outside the service while it runs: what it calls may end the
    // playback, which drops the service's copy.
    BotReplayEarlyEngagementPredicate predicate = std::move(earlyEngagement_);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
    // Both the nested check above and the test after the call depend on it being empty.
    earlyEngagement_ = nullptr;
    std::string reason;
    const bool engaged = predicate(*bot, *human, reason);
    // The predicate goes back only to the session it came from. If that session ended, or a new
    // start has installed its own predicate, this one is dropped when the function returns.
    if (!earlyEngagement_ && session_ && session_->generation == generation) {
        earlyEngagement_ = std::move(predicate);
    }
    if (!engaged) {
        return false;
    }
    ReportDiagnostic(2, "replay-early-engagement", reason.empty() ? label : reason);
    // The bot leaves the recording for a firearm, unless the stop's callback started another
    // playback (the serial moved further) or the stop found nothing to end.
    const std::uint64_t serial = playbackSerial_;
    const std::optional<BotReplayPlaybackStopSummary> summary =
        StopPlayback("trace-engagement-replay");
    // The stop itself raises the serial by one. From 7 it becomes 8 and the selection begins; if
    // the stopped callback starts another playback the serial goes past 8, and selecting a firearm
    // would disturb that replay.
    if (summary && playbackSerial_ == serial + 1 && !session_) {
        BeginCombatWeaponSelection(*summary);
    }
    // True is returned even when the stop found no session to end, so a caller must let go of its
    // session reference in either case.
    return true;
}

void BotReplayPlaybackService::ReportTickStage(std::uint64_t generation,
                                               std::int64_t duration_ns) const noexcept {
    // The test comes first so that no text is built for a record that will not print.
    if (!StageWanted(duration_ns)) {
        return;
    }
    const bool active = session_.has_value();
    // These locals hold the digits that the field views point to, so they must stay in scope until
    // the report call returns. Without a session the zeros are placeholders, and "none" is printed
    // instead.
    const StageText serial = StageText::Decimal(generation);
    const StageText frame = StageText::Decimal(active ? session_->frameCursor : 0);
    const StageText frames = StageText::Decimal(active ? session_->recording.frames.size() : 0);
    const std::array<DiagnosticField, 5> fields = {{
        {"active", active ? "true" : "false"},
        {"generation", serial.View()},
        {"frameIndex", active ? frame.View() : "none"},
        {"frameCount", active ? frames.View() : "none"},
        {"mode", active ? ReplayModeName(session_->movementApplier.mode) : "none"},
    }};
    ReportBotReplayStage("bot-replay-playback.tick", duration_ns, fields);
}

}  // namespace vorelix::training
