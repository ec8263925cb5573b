// SprayControlModule: the flow state with the input gates it sets, and the wave's bookkeeping
// that every reset, switch and stop goes through (the peek order, the kills, the per-slot bot
// rows the bot command override reads); then the wave itself: the one-second countdown after
// the player's movement key, the wave start with its peek order and style, each bot's peek
// (held in place, a recorded replay or a walk to its point), the chained later peeks, and a
// bot's arrival at its peek, which unlocks its fire.

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "players/player_service.h"
#include "spray/spray_control_module.h"
#include "training/drills/seeded_draws.h"

namespace vorelix::spray {
namespace {

// A bot's row in the command override table: 0 unless prepared, bound and alive; else 1, with 2
// once it reached its peek and 4 once its fire is unlocked.
std::uint8_t BotInputCode(const SprayBotRuntime& bot) noexcept {
    // The zero test comes first, so flags left set on a dead or unprepared bot never reach the
    // table. A live bot on its way reads 1, one at its peek with fire still held 1+2 = 3, and one
    // free to fire 1+2+4 = 7.
    if (!bot.prepared || bot.movementServices == nullptr || bot.dead) {
        return 0;
    }
    return static_cast<std::uint8_t>(1U | (bot.reachedPeek ? 2U : 0U) |
                                     (bot.shootUnlocked ? 4U : 0U));
}

constexpr std::int64_t kSprayWaveNsPerMs = 1'000'000;
constexpr std::int64_t kSprayWaveCountdownNs = 1'000'000'000;
// A failed round input restarts soon; a failed wave leaves its result on screen for 2 s.
constexpr std::int64_t kSprayWaveInputRestartMs = 250;
constexpr std::int64_t kSprayWaveResultRestartMs = 2000;
constexpr std::int64_t kSprayWavePreparationRetryMs = 250;
// One after another: the second target 200..500 ms after the first, every later one 2 s after
// its predecessor (or at once after a kill).
constexpr std::int64_t kSprayWaveSecondPeekMinMs = 200;
constexpr std::uint64_t kSprayWaveSecondPeekSpanMs = 301;
constexpr std::int64_t kSprayWaveLaterPeekMs = 2000;
// The first two at once: the third target waits for a kill.
constexpr std::size_t kSprayWaveFirstTwo = 2;
constexpr std::size_t kSprayWaveFirstTwoTargets = 3;

constexpr std::string_view kSprayWaveNoSequence =
    "SprayControl bot peek sequence allocation failed.";
constexpr std::string_view kSprayWaveFixedCount = "Spray fixed-mode target count is invalid.";
constexpr std::string_view kSprayWavePeekScheduling = "SprayControl bot peek scheduling failed.";
constexpr std::string_view kSprayWavePeekCheckFailed = "SprayControl bot peek check failed.";
constexpr std::string_view kSprayWaveNoRecording =
    "SprayControl replay playback requires a prepared recording.";
constexpr std::string_view kSprayWaveBotTeam = "SprayControl replay Bot team is unavailable.";
constexpr std::string_view kSprayWaveOwnerTeam = "SprayControl replay owner team is unavailable.";
constexpr std::string_view kSprayWaveReplayFailed = "SprayControl replay playback failed.";
constexpr std::string_view kSprayWaveCountdownScheduling = "Spray countdown scheduling failed.";
constexpr std::string_view kSprayWaveCountdownFreeze =
    "Spray countdown could not freeze the training player.";

// The bot in `ref` while its session is current, it is no human and it is alive.
std::optional<players::PlayerRef> SprayWaveLiveBot(players::PlayerService& players,
                                                   const players::PlayerRef& ref) noexcept {
    // The query texts stay in here: a caller learns just that there is no usable bot, not why.
    std::string error;
    const std::optional<players::PlayerRef> bot =
        players.ResolvePlayerObject(players::IdentityOf(ref), error);
    // IsAlive returns whether the query worked and puts the answer in `alive`. Both are tested, so
    // a failed query counts as not alive.
    bool alive = false;
    if (!bot || players.IsHuman(*bot) || !players.IsAlive(*bot, alive, error) || !alive) {
        return std::nullopt;
    }
    return bot;
}

}  // namespace

void SprayControlModule::SetFlowState(SprayFlowState state) noexcept {
    if (state == SprayFlowState::kIdle) {
        // The result can be dropped because RestorePlayerControls reports its own failure. The
        // switch to idle goes ahead even when a control could not be released.
        static_cast<void>(RestorePlayerControls());
    }
    // The state is stored before UpdateInputGates runs, because that method reads `flowState_` and
    // not the argument. Publishing comes last, so it follows the new name and the new gates.
    flowState_ = state;
    botInputWaveActive_ = state == SprayFlowState::kWaveActive;
    status_.flowStateName = SprayFlowStateName(state);
    UpdateInputGates();
    PublishActiveState();
}

void SprayControlModule::UpdateInputGates() noexcept {
    // Without a session or with a zero training identity every gate below is stored as false,
    // whatever the flow state. A change of either value takes effect on the gates at the next call
    // of this method.
    const bool armed = sessionActive_ && playerInput_.trainingIdentity.load() != 0;
    const SprayFlowState flow = flowState_;
    const std::uint64_t desired = selectedBotEntries_.size();
    playerInput_.watchMovementKeys.store(armed && flow == SprayFlowState::kReady);
    playerInput_.freezeMovementInput.store(armed && (flow == SprayFlowState::kPreparing ||
                                                     flow == SprayFlowState::kReady ||
                                                     flow == SprayFlowState::kCountdown));
    // After a round, the lock stays on until all selected bots are dead: with 3 selected, 2 kills
    // keep it on and 3 open it. No selected bots also means locked, since 0 of 0 would otherwise
    // pass as a win. In the other states just the active wave leaves the attack free.
    playerInput_.lockAttackInput.store(armed && (flow == SprayFlowState::kRestartScheduled
                                                     ? desired == 0 || status_.killedBots < desired
                                                     : flow != SprayFlowState::kWaveActive));
    playerInput_.watchAttackRelease.store(armed && flow == SprayFlowState::kWaveActive);
}

// The round-start clean-up: the attack lock and the movement freeze both released, each tried
// even when the other failed, the first failure reported.
bool SprayControlModule::RestorePlayerControls() noexcept {
    // With nothing held this succeeds even without player services, so callers may use it freely
    // as a clean-up step.
    if (!movementFreeze_.frozen && !attackLock_.active) {
        return true;
    }
    if (bindings_.players == nullptr) {
        ReportPlayerSetupFailure("Spray round start has no player services for cleanup.");
        return false;
    }
    // Two separate texts, so that the second release cannot overwrite the first one's reason. When
    // both fail, the lock's text is the one reported.
    std::string lock_error;
    std::string freeze_error;
    const bool lock_released = attackLock_.Release(*bindings_.players, lock_error);
    const bool freeze_released = movementFreeze_.Release(*bindings_.players, freeze_error);
    if (lock_released && freeze_released) {
        return true;
    }
    std::string_view failure = "Spray round start could not restore player controls.";
    if (!lock_error.empty()) {
        failure = lock_error;
    } else if (!freeze_error.empty()) {
        failure = freeze_error;
    }
    ReportPlayerSetupFailure(failure);
    return false;
}

void SprayControlModule::ResetWave() noexcept {
    // 1.
    if (!sessionActive_) {
        // Inside a session a reset leaves the player's freeze and attack lock as they are. Code
        // that needs them released there has to do it itself, as the countdown task does before it
        // resets.
        static_cast<void>(RestorePlayerControls());
    }
    // 2.
    StopAllBotMovement();
    playbackGroup_.StopAll("wave-reset");
    status_.replayingBots = 0;
    // 3.
    peekOrder_.clear();
    // Countdown and peek tasks carry the number they were queued under and return when it no
    // longer matches, so this step voids those still waiting. A new wave must therefore read the
    // number after the reset.
    ++waveGeneration_;
    waveKills_ = 0;
    // 4.
    for (SprayBotRuntime& bot : preparedBots_) {
        // The four wave flags go, while `prepared`, the movement services and the recording stay,
        // so a bot can peek again in the next wave without new preparation. Clearing comes before
        // the row is computed, which then reads 1 for a usable bot and 0 otherwise.
        bot.reachedPeek = false;
        bot.dead = false;
        bot.shootPending = false;
        bot.shootUnlocked = false;
        if (!players::IsPlayerSlot(bot.bot.slot)) {
            continue;
        }
        const auto slot = static_cast<std::size_t>(bot.bot.slot);
        botInputCrouch_[slot] = false;
        botInputCodes_[slot] = BotInputCode(bot);
        botInputPawns_[slot] =
            botInputCodes_[slot] != 0 ? reinterpret_cast<std::uintptr_t>(bot.movementServices) : 0;
    }
    // The lookup index is built from the pawn table, so it is rebuilt once after all rows are
    // written. A change to the table without a rebuild would leave the index on old addresses.
    botInputIndex_.Rebuild(botInputPawns_);
    // 5.
    status_.killedBots = 0;
    status_.botsAtPeek = 0;
    status_.shootPending = 0;
    status_.shootUnlocked = 0;
    playerInput_.movementKeyPressed.store(false);
    playerInput_.attackReleased.store(false);
    playerInput_.movementSuppressionFailed.store(false);
    playerInput_.lastButtons.store(0);
    // 6.
    status_.movingBots = movingBots_.size();
    // The zero set after StopAll is replaced by the group's own count, so a playback that is still
    // active shows up in the status.
    status_.replayingBots = playbackGroup_.CountActive();
    RecountBotShootStates();
}

void SprayControlModule::ClearBotSlotStates() noexcept {
    // The flow state itself is not touched here, so the flag stays off until the next SetFlowState
    // call computes it again.
    botInputWaveActive_ = false;
    suppressedBotAttacks_ = 0;
    botInputPawns_.fill(0);
    botInputIndex_.Rebuild(botInputPawns_);
    botInputCodes_.fill(0);
    botInputCrouch_.fill(false);
    // Unlike ResetWave, this also zeroes the running totals of unlocks, reached peeks and started
    // replays. The prepared bot records are left alone, so their rows stay empty until a reset or
    // a slot update writes them again.
    status_.shootGateBindings = 0;
    status_.shootPending = 0;
    status_.shootUnlocked = 0;
    status_.shootUnlocks = 0;
    status_.peeksReached = 0;
    status_.replayPeeksStarted = 0;
}

void SprayControlModule::RecountBotShootStates() noexcept {
    const auto count = [this](auto predicate) {
        return static_cast<std::uint64_t>(std::ranges::count_if(preparedBots_, predicate));
    };
    // Bindings include dead bots that still have movement services, while the two counts below
    // leave the dead out. The bindings can therefore exceed the number of bots still in play.
    status_.shootGateBindings = count(
        [](const SprayBotRuntime& bot) { return bot.prepared && bot.movementServices != nullptr; });
    status_.shootPending =
        count([](const SprayBotRuntime& bot) { return bot.shootPending && !bot.dead; });
    status_.shootUnlocked =
        count([](const SprayBotRuntime& bot) { return bot.shootUnlocked && !bot.dead; });
}

}  // namespace vorelix::spray

namespace vorelix::spray {

// The movement key in Ready: the player frozen where he stands, the HUD and the desk told, and
// the wave started one second later unless the round moved on meanwhile.
void SprayControlModule::StartWaveCountdown() noexcept {
    players::PlayerService* const players = bindings_.players;
    if (!sessionActive_ || CurrentScenario() == nullptr || preparedBots_.empty() ||
        players == nullptr || !trainingPlayer_.has_value()) {
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> player =
        players->ResolvePlayerObject(*trainingPlayer_, error);
    // Freeze is not called when the player could not be resolved. Either failure may leave the
    // text empty, hence the fallback message, and the round is tried again after 250 ms.
    if (!player || !movementFreeze_.Freeze(*players, *player, error)) {
        ReportPlayerSetupFailure(error.empty() ? kSprayWaveCountdownFreeze : error);
        ScheduleRestart(Translate(kTrainingPreparingText), kSprayWaveInputRestartMs, false);
        return;
    }
    SetFlowState(SprayFlowState::kCountdown);
    ++status_.countdownsStarted;
    PublishProgress(20, Translate(kWaveCountdownProgressText));
    ShowTrainingPlayerHud(Translate(kWaveCountdownHudText), {});
    // Both numbers are taken now and compared when the second is over. A reset, another session or
    // another flow state in between makes the task return without touching the newer round.
    const std::uint64_t session = sessionGeneration_;
    const std::uint64_t wave = waveGeneration_;
    std::uint64_t task = 0;
    try {
        task = scope_.WallTasks().ScheduleQueued(kSprayWaveCountdownNs, [this, session, wave] {
            if (!sessionActive_ || sessionGeneration_ != session || waveGeneration_ != wave ||
                flowState_ != SprayFlowState::kCountdown || CurrentScenario() == nullptr ||
                preparedBots_.empty()) {
                return;
            }
            // The freeze must be gone before the wave begins, or the player would face the bots
            // unable to move. If the release fails, no wave is started and the round is scheduled
            // again.
            if (!RestorePlayerControls()) {
                ScheduleRestart(Translate(kTrainingPreparingText), kSprayWaveInputRestartMs, false);
                return;
            }
            // The reset raises the wave number, so the captured `wave` is out of date from here
            // on. If it was 7, the wave now runs as 8, which is why StartWave below gets the
            // member and not the captured value.
            ResetWave();
            // This has to precede StartWave, which returns at once in any other state. It also
            // follows the reset, so the key and button records are cleared before the attack
            // release is watched.
            SetFlowState(SprayFlowState::kWaveActive);
            std::string lock_error;
            if (!SyncPlayerAttackLock(lock_error)) {
                ReportPlayerSetupFailure(lock_error);
                ScheduleRestart(Translate(kTrainingPreparingText), kSprayWaveInputRestartMs, false);
                return;
            }
            ++status_.wavesStarted;
            SetBotShootingGate(true, "wave-start");
            ShowTrainingPlayerHud(Translate(kKeepFiringHudText), {});
            PublishProgress(35, Translate(kKeepFiringProgressText));
            StartWave(session, waveGeneration_);
            LogEvent("wave-started", {});
        });
    } catch (const std::bad_alloc&) {
        // The method is noexcept, so an allocation failure must be caught here or the process
        // would end. It is treated like a returned task number of 0, which means that nothing was
        // queued.
        task = 0;
    }
    if (task == 0) {
        ReportPlayerSetupFailure(kSprayWaveCountdownScheduling);
        // Going back to Ready turns the movement key watch on again, so another key press can
        // start a new countdown.
        SetFlowState(SprayFlowState::kReady);
        return;
    }
    LogEvent("wave-countdown-started", {});
}

void SprayControlModule::StartWave(std::uint64_t sessionGeneration,
                                   std::uint64_t waveGeneration) noexcept {
    peekOrder_.clear();
    const content::SprayScenario* const scenario = CurrentScenario();
    if (!sessionActive_ || flowState_ != SprayFlowState::kWaveActive || scenario == nullptr) {
        return;
    }
    try {
        peekOrder_.reserve(preparedBots_.size());
        for (const SprayBotRuntime& bot : preparedBots_) {
            // An index outside the scenario's bot list is left out, because the peek later uses it
            // to read that list. StartBotPeek tests it again, since the current scenario may
            // differ by then.
            if (bot.prepared && bot.scenarioBotIndex < scenario->bots.size()) {
                peekOrder_.push_back(
                    SprayPeekOrderEntry{.bot = bot.bot, .scenarioBotIndex = bot.scenarioBotIndex});
            }
        }
    } catch (const std::bad_alloc&) {
        peekOrder_.clear();
        ReportBotSetupFailure(kSprayWaveNoSequence);
        return;
    }
    if (peekOrder_.empty()) {
        return;
    }
    const SprayModeDefinition& mode = FindSprayModeById(mode_);
    if (mode.fixedTargetCount != 0) {
        // A fixed mode needs its exact number of targets: with one missing, the wave does not
        // start and the round restarts after 2 s.
        if (peekOrder_.size() != mode.fixedTargetCount) {
            ReportBotSetupFailure(kSprayWaveFixedCount);
            ScheduleRestart(Translate(kTargetStateInvalidText), kSprayWaveResultRestartMs, false);
            return;
        }
        // In fixed modes the peek order follows the scenario's own bot order. Other modes keep the
        // order of the prepared bots.
        std::ranges::sort(peekOrder_, {}, &SprayPeekOrderEntry::scenarioBotIndex);
    }
    // `first` is how many targets start at once: all of them by default, two for the first-two
    // style, one for the chained style.
    std::size_t first = peekOrder_.size();
    if (mode.peekStyle == kSprayPeekFirstTwo) {
        // The third target waits for the first kill of the other two.
        if (peekOrder_.size() == kSprayWaveFirstTwoTargets) {
            SprayPeekOrderEntry& third = peekOrder_[kSprayWaveFirstTwo];
            // The third target is marked as scheduled but gets no timer here. The kill count is
            // stored with it as the mark against which a later kill can be told; it is 0 in a
            // freshly reset wave.
            third.scheduled = true;
            third.startOnKill = true;
            third.killStamp = waveKills_;
            ++status_.peeksScheduled;
        }
        first = kSprayWaveFirstTwo;
    } else if (mode.peekStyle == kSprayPeekOneAfterAnother) {
        first = 1;
    }
    for (std::size_t i = 0; i < first; ++i) {
        // A failed check inside this call can reset the wave, which empties the order and raises
        // its number. The remaining calls then return on their first test, and an index beyond a
        // short order is refused in the same way.
        StartBotPeek(i, sessionGeneration, waveGeneration);
    }
}

void SprayControlModule::ScheduleBotPeekByOrder(std::uint64_t order, std::int64_t delay_ms,
                                                bool startOnKill, std::uint64_t sessionGeneration,
                                                std::uint64_t waveGeneration) noexcept {
    if (!sessionActive_ || sessionGeneration_ != sessionGeneration ||
        waveGeneration_ != waveGeneration || flowState_ != SprayFlowState::kWaveActive ||
        order >= peekOrder_.size() || peekOrder_[order].scheduled || peekOrder_[order].started) {
        return;
    }
    SprayPeekOrderEntry& entry = peekOrder_[order];
    // An entry that is already scheduled or started was refused above, so a second request cannot
    // set a second timer. The mark is set before queuing and taken back below if no task was made.
    entry.scheduled = true;
    entry.startOnKill = startOnKill;
    // The kills so far are stored so that just a kill after this moment counts as new for this
    // entry.
    entry.killStamp = waveKills_;
    ++status_.peeksScheduled;
    std::uint64_t task = 0;
    try {
        task = scope_.WallTasks().ScheduleQueued(
            delay_ms * kSprayWaveNsPerMs, [this, order, sessionGeneration, waveGeneration] {
                StartBotPeek(order, sessionGeneration, waveGeneration);
            });
    } catch (const std::bad_alloc&) {
        task = 0;
    }
    if (task == 0) {
        // Undoing the marks lets the entry be scheduled again. The status counter keeps the
        // attempt.
        entry.scheduled = false;
        entry.startOnKill = false;
        ReportBotSetupFailure(kSprayWavePeekScheduling);
    }
}

void SprayControlModule::StartBotPeek(std::uint64_t order, std::uint64_t sessionGeneration,
                                      std::uint64_t waveGeneration) noexcept {
    // 1.
    if (!sessionActive_ || sessionGeneration_ != sessionGeneration ||
        waveGeneration_ != waveGeneration || flowState_ != SprayFlowState::kWaveActive ||
        order >= peekOrder_.size() || peekOrder_[order].started) {
        return;
    }
    SprayPeekOrderEntry& slot = peekOrder_[order];
    // The entry is marked before any check. A target can be due both through its timer and through
    // a kill, and whichever comes second finds it started and returns.
    slot.started = true;
    slot.scheduled = false;
    slot.startOnKill = false;
    // Copies: a failed check resets the wave and with it the order.
    const players::PlayerRef target = slot.bot;
    const std::uint64_t index = slot.scenarioBotIndex;
    // The record is searched anew at each use instead of being kept as a pointer, because the
    // preparation step in between may change the bot list or the record. Null also covers a record
    // that is dead, unprepared or tied to another scenario bot.
    const auto find_record = [this, &target, index]() -> SprayBotRuntime* {
        const auto it = std::ranges::find_if(
            preparedBots_, [&target](const SprayBotRuntime& r) { return r.bot == target; });
        if (it == preparedBots_.end() || !it->prepared || it->dead ||
            it->scenarioBotIndex != index) {
            return nullptr;
        }
        return &*it;
    };

    // 2. and 3.: a target gone, dead, respawned or no longer prepared does not peek.
    const content::SprayScenario* const scenario = CurrentScenario();
    players::PlayerService* const players = bindings_.players;
    std::optional<players::PlayerRef> bot;
    if (scenario != nullptr && index < scenario->bots.size() && players != nullptr &&
        find_record() != nullptr) {
        bot = SprayWaveLiveBot(*players, target);
    }
    // One after another, the chain goes on past a target that cannot peek, and a wave whose
    // last target cannot peek ends: it could never be won.
    const auto pass_over_target = [this, order, sessionGeneration, waveGeneration] {
        // In the other styles no target waits for this one through the chain, so nothing has to be
        // passed on.
        if (FindSprayModeById(mode_).peekStyle != kSprayPeekOneAfterAnother) {
            return;
        }
        // With three targets, a failure at order 1 schedules order 2 under the usual delay, while
        // a failure at order 2 finds no successor and restarts the round after 2 s.
        if (order + 1 < peekOrder_.size()) {
            ScheduleNextBotPeek(order, sessionGeneration, waveGeneration);
            return;
        }
        LogEvent("wave-target-unavailable", "the last target cannot peek");
        ScheduleRestart(Translate(kTargetStateInvalidText), kSprayWaveResultRestartMs, false);
    };
    if (!bot) {
        pass_over_target();
        return;
    }
    const content::SprayBotScenario& entry = scenario->bots[index];

    // 4.
    std::string error;
    // The record cannot be null here: `bot` is set just when the search above found one, and
    // nothing has changed the list since.
    if (!PrepareBotForPeek(*bot, *scenario, entry, *find_record(), error)) {
        // The order matters. The bot is marked unprepared first, so that the reset writes an empty
        // row for it; the reset then voids the other queued peeks. After that the shooting gate
        // closes and the flow returns to Preparing, with a new attempt after 250 ms.
        InvalidateBotPreparation(*bot, "peek-start");
        ReportBotSetupFailure(error.empty() ? kSprayWavePeekCheckFailed : error);
        ResetWave();
        SetBotShootingGate(false, "peek-start-invalid");
        SetFlowState(SprayFlowState::kPreparing);
        ScheduleTrainingPreparation(kSprayWavePreparationRetryMs);
        PublishActiveState();
        return;
    }

    // 5.
    bot = SprayWaveLiveBot(*players, target);
    SprayBotRuntime* const record = find_record();
    if (!bot || record == nullptr) {
        pass_over_target();
        return;
    }
    bool started = false;
    if (FindSprayModeById(mode_).holdPosition) {
        if (players::IsPlayerSlot(bot->slot)) {
            // The crouch row is written before the arrival is handled. The slot update there keeps
            // it as long as the bot's code is not 0.
            botInputCrouch_[static_cast<std::size_t>(bot->slot)] = entry.crouching;
        }
        // A bot that holds its position has no way to go, so it counts as arrived at once. For a
        // replay or a walk, `started` just says that the movement began.
        OnBotReachedPeek(*bot, index);
        started = true;
    } else if (entry.movement == content::SprayBotMovement::kReplay) {
        started = StartReplayPeek(*bot, *record, sessionGeneration, waveGeneration);
    } else {
        started =
            StartBotMovement(*bot, entry, record->weapon, index, sessionGeneration, waveGeneration);
    }
    // 6.
    if (!started) {
        // A target that cannot start its movement ends the attempt in every style, unlike a
        // missing target, which the chained style passes over.
        ScheduleRestart(Translate(kTargetStateInvalidText), kSprayWaveResultRestartMs, false);
        return;
    }
    // 7.
    if (const content::SprayScenario* const now = CurrentScenario();
        now != nullptr && index < now->bots.size()) {
        // The scenario is fetched again because the calls above may have changed it, and the index
        // is checked against the new list.
        SendDeveloperBotLine(*now, now->bots[index], order);
    }
    // The call is made for every style; ScheduleNextBotPeek itself returns unless the chained
    // style is on, the wave is still the same and a successor exists.
    ScheduleNextBotPeek(order, sessionGeneration, waveGeneration);
}

// A replay bot's peek: its recording played against the training player (or, without one, on
// its own side).
bool SprayControlModule::StartReplayPeek(const players::PlayerRef& bot,
                                         const SprayBotRuntime& record,
                                         std::uint64_t sessionGeneration,
                                         std::uint64_t waveGeneration) noexcept {
    // The services must not be null here; StartBotPeek has tested them before the call.
    players::PlayerService& players = *bindings_.players;
    std::string error;
    std::int32_t pawn_handle = 0;
    bool alive = false;
    if (!sessionActive_ || !botProvisioning_.IsPlayerServiceReady() || players.IsHuman(bot) ||
        !players.IsAlive(bot, alive, error) || !alive ||
        !players.GetPawnHandle(bot, pawn_handle, error) || !players.LookupEntity(pawn_handle) ||
        sessionGeneration_ != sessionGeneration || waveGeneration_ != waveGeneration ||
        flowState_ != SprayFlowState::kWaveActive) {
        // These refusals give no report of their own. The caller answers the false result with a
        // restart.
        return false;
    }
    if (record.recording == nullptr || record.bot != bot) {
        ReportBotSetupFailure(kSprayWaveNoRecording);
        return false;
    }
    std::optional<players::PlayerRef> owner;
    if (trainingPlayer_.has_value()) {
        owner = players.ResolvePlayerObject(*trainingPlayer_, error);
        void* pawn = nullptr;
        bool valid = false;
        if (owner && (!players.CheckPlayerValidity(*trainingPlayer_, pawn, valid, error) ||
                      !valid || !players.IsHuman(*owner))) {
            // A training player who is not valid or not human is dropped, and the replay goes on
            // without an owner instead of failing.
            owner.reset();
        }
    }
    std::uint8_t bot_team = 0;
    if (!players.GetTeam(bot, bot_team, error)) {
        ReportBotSetupFailure(kSprayWaveBotTeam);
        return false;
    }
    constexpr auto kT = static_cast<std::uint8_t>(players::PlayerTeam::kTerrorist);
    constexpr auto kCt = static_cast<std::uint8_t>(players::PlayerTeam::kCounterTerrorist);
    // Without an owner the bot keeps its side, where anything but terrorist counts as
    // counter-terrorist. With an owner it gets the opposite one: a counter-terrorist player faces
    // a terrorist bot. An owner on neither side, such as a spectator, makes the peek fail.
    std::uint8_t team = bot_team == kT ? kT : kCt;
    if (owner) {
        std::uint8_t owner_team = 0;
        if (!players.GetTeam(*owner, owner_team, error) ||
            (owner_team != kT && owner_team != kCt)) {
            ReportBotSetupFailure(kSprayWaveOwnerTeam);
            return false;
        }
        team = owner_team == kCt ? kT : kCt;
    }
    training::BotReplayPlaybackStartRequest request;
    // The request holds plain pointers to locals of this method and to the record's recording, so
    // these must stay alive throughout the StartPlayback call.
    request.owner = owner ? &*owner : nullptr;
    request.bot = &bot;
    request.recording = record.recording.get();
    request.botTeam = team;
    request.reason = "spray-peek-replay";
    request.botName = record.name;
    // The queries above share this text. Clearing it keeps an old message from being reported as
    // the reason for a playback failure.
    error.clear();
    if (!playbackGroup_.StartPlayback(request, error)) {
        ReportBotSetupFailure(error.empty() ? kSprayWaveReplayFailed : error);
        return false;
    }
    ++status_.replayPeeksStarted;
    status_.replayingBots = playbackGroup_.CountActive();
    LogEvent("bot-replay-started", record.name);
    return true;
}

void SprayControlModule::ScheduleNextBotPeek(std::uint64_t order, std::uint64_t sessionGeneration,
                                             std::uint64_t waveGeneration) noexcept {
    if (!sessionActive_ || sessionGeneration_ != sessionGeneration ||
        waveGeneration_ != waveGeneration || flowState_ != SprayFlowState::kWaveActive ||
        FindSprayModeById(mode_).peekStyle != kSprayPeekOneAfterAnother ||
        order + 1 >= peekOrder_.size()) {
        return;
    }
    std::int64_t delay_ms = kSprayWaveLaterPeekMs;
    bool start_on_kill = true;
    if (order == 0) {
        // Only the second target gets a random delay: a draw of 0 gives 200 ms, 150 gives 350 ms
        // and 300 gives 500 ms. It is also not marked to start on a kill, unlike the later ones
        // with their fixed 2000 ms.
        delay_ms = kSprayWaveSecondPeekMinMs +
                   static_cast<std::int64_t>(training::UniformBelowMultiplyShift(
                       SelectionEngine(), kSprayWaveSecondPeekSpanMs));
        start_on_kill = false;
    }
    ScheduleBotPeekByOrder(order + 1, delay_ms, start_on_kill, sessionGeneration, waveGeneration);
}

void SprayControlModule::OnBotReachedPeek(const players::PlayerRef& bot,
                                          std::uint64_t scenarioBotIndex) noexcept {
    // 1.
    const auto it = std::ranges::find_if(
        preparedBots_, [&bot](const SprayBotRuntime& record) { return record.bot == bot; });
    // An arrival can come late, after the bot died or its record was tied to another scenario bot.
    // It is then dropped without any count.
    if (it == preparedBots_.end() || it->dead || it->scenarioBotIndex != scenarioBotIndex) {
        return;
    }
    SprayBotRuntime& record = *it;
    // 2.
    if (!record.reachedPeek) {
        record.reachedPeek = true;
        record.shootPending = false;
        record.shootUnlocked = false;
        UpdateBotSlotState(record);
        ++status_.peeksReached;
    }
    // 3.
    status_.botsAtPeek = static_cast<std::uint64_t>(std::ranges::count_if(
        preparedBots_, [](const SprayBotRuntime& r) { return r.reachedPeek && !r.dead; }));
    RecountBotShootStates();
    // 4.
    if (sessionActive_ && flowState_ == SprayFlowState::kWaveActive &&
        FindSprayModeById(mode_).holdFireUntilPeek) {
        record.shootPending = false;
        // The unlock is counted once, and the slot update below turns the row from 3 into 7. In
        // modes that do not hold fire until the peek, this block is skipped and the row stays at
        // 3.
        if (!record.shootUnlocked) {
            record.shootUnlocked = true;
            ++status_.shootUnlocks;
        }
        UpdateBotSlotState(record);
        RecountBotShootStates();
        PublishActiveState();
        LogEvent("bot-shoot-unlocked", record.name);
    }
    // 5.
    LogEvent("bot-reached-peek", record.name);
}

void SprayControlModule::UpdateBotSlotState(const SprayBotRuntime& bot) noexcept {
    if (!players::IsPlayerSlot(bot.bot.slot)) {
        return;
    }
    const auto slot = static_cast<std::size_t>(bot.bot.slot);
    botInputCodes_[slot] = BotInputCode(bot);
    if (botInputCodes_[slot] != 0) {
        // The row holds the address of the bot's movement services as a number, which is what the
        // index finds it by. It must be cleared as soon as the bot is no longer usable, or an old
        // address would still match.
        botInputPawns_[slot] = reinterpret_cast<std::uintptr_t>(bot.movementServices);
    } else {
        botInputPawns_[slot] = 0;
        botInputCrouch_[slot] = false;
    }
    botInputIndex_.Rebuild(botInputPawns_);
}

void SprayControlModule::InvalidateBotPreparation(const players::PlayerRef& bot,
                                                  std::string_view reason) noexcept {
    const auto it = std::ranges::find_if(
        preparedBots_, [&bot](const SprayBotRuntime& record) { return record.bot == bot; });
    if (it == preparedBots_.end()) {
        return;
    }
    // The record stays in the list and is just marked as unusable. StartWave then leaves it out,
    // and the peek search no longer returns it.
    it->prepared = false;
    it->reachedPeek = false;
    it->dead = false;
    it->shootPending = false;
    it->shootUnlocked = false;
    it->movementServices = nullptr;
    it->recording.reset();
    // The row is written after the fields are cleared, so its code becomes 0 and the pawn and
    // crouch entries go with it.
    UpdateBotSlotState(*it);
    status_.preparedBots = static_cast<std::uint64_t>(
        std::ranges::count_if(preparedBots_, [](const SprayBotRuntime& r) { return r.prepared; }));
    status_.botsAtPeek = static_cast<std::uint64_t>(std::ranges::count_if(
        preparedBots_, [](const SprayBotRuntime& r) { return r.reachedPeek && !r.dead; }));
    // This flag tells that a bot has to be prepared again. The method schedules no retry itself;
    // in the peek path the caller does that.
    status_.botProvisionPending = true;
    RecountBotShootStates();
    LogEvent("bot-preparation-invalidated", reason);
    PublishActiveState();
}

}  // namespace vorelix::spray
