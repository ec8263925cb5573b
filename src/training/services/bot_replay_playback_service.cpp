/*
 * Plays a recording back on a live bot through its MovementServices. StartPlayback stops what was
 * running, readies the bot, builds a session around its own copy of the recording, applies frame
 * zero or leaves it waiting, and schedules a tick task that carries the session's generation.
 * StopPlayback cancels that task, moves the session into a summary, brings the bot to rest and
 * calls the stopped callback, which may start a playback again. PrepareBot runs the body steps
 * ahead of time without making a session. These three hold a BusyScope while they run; PrepareBot
 * and StartPlayback fail until Prepare has bound the service.
 */
#include "training/services/bot_replay_playback_service.h"

#include <array>
#include <utility>

#include "content/replay/bot_replay_input_frame.h"
#include "engine/server/engine_service.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/module_resource_scope.h"
#include "training/services/training_stage_text.h"
#include "training/services/training_stage_timer.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kPlaybackNotReady = "Bot replay playback service is not ready.";
constexpr std::string_view kPlaybackStartedMeanwhile =
    "Bot replay playback was started again while the previous one stopped.";
constexpr std::string_view kMovementFailed = "Replay bot MovementServices failed.";
// Bits 0 and 11. Frame zero's buttons are cut down to these: 0x805 becomes 0x801, while 0x4 alone
// becomes 0 and gives nothing to wait for.
constexpr std::uint64_t kInitialAttackMask = 0x801;
constexpr std::uint64_t kReplayDuckButton = 0x4;
constexpr std::int32_t kReplayHealth = 100;
constexpr std::int32_t kReplayArmor = 100;

// Frame zero waits for one of these (names exactly as the game writes them) when it throws.
constexpr std::array<std::string_view, 6> kInitialGrenades = {
    "weapon_smokegrenade", "weapon_flashbang",  "weapon_molotov",
    "weapon_hegrenade",    "weapon_incgrenade", "weapon_decoy"};

bool IsGrenade(std::string_view name) noexcept {
    for (const std::string_view grenade : kInitialGrenades) {
        if (name == grenade) {
            return true;
        }
    }
    return false;
}

StageText SignedStageText(std::int64_t value) noexcept {
    if (value >= 0) {
        return StageText::Decimal(static_cast<std::uint64_t>(value));
    }
    // Adding 1 before negating keeps the smallest int64 from overflowing: -5 gives 4 + 1 = 5, and
    // the minimum gives 2^63, which fits the unsigned type.
    const std::uint64_t magnitude = static_cast<std::uint64_t>(-(value + 1)) + 1;
    return StageText::Joined("-", StageText::Decimal(magnitude).View());
}

std::string_view OkOrWarning(const std::string& error) noexcept {
    return error.empty() ? std::string_view("ok") : std::string_view("warning");
}

// The steps a preparation and a start share: full vitals, the collision group (0 leaves it) and
// the bot's MovementServices; null, with the reason in `error`, when those cannot be found.
template <class Stage>
void* ReadyBotBody(players::PlayerService& players, std::uint8_t collision_group,
                   const players::PlayerIdentity& identity, const players::PlayerRef& bot,
                   TrainingStageTimer& clock, const Stage& stage, std::string& text,
                   std::string& error) {
    // The clock restarts before each step, so a stage reports that step's time and not the sum so
    // far.
    clock.Restart();
    // Vitals and collision group are best effort: their failure shows in the stage only, while
    // missing MovementServices fail the whole call.
    static_cast<void>(players.SetVitals(identity, kReplayHealth, kReplayArmor, true, text));
    stage("vitals", OkOrWarning(text));
    if (collision_group != 0) {
        clock.Restart();
        static_cast<void>(players.SetCollisionGroup(identity, collision_group, text));
        stage("collision", OkOrWarning(text));
    }
    clock.Restart();
    void* services = nullptr;
    // A call that succeeds but hands back null counts as a failure too; a failure without text
    // gets the general message.
    if (!players.GetMovementServices(bot, services, text) || services == nullptr) {
        stage("resolve-movement", "failed");
        runtime::AssignErrorView(error, text.empty() ? kMovementFailed : std::string_view(text));
        return nullptr;
    }
    stage("resolve-movement", "ok");
    return services;
}

}  // namespace

// Shared by the service and the group so both bind alike. A callback pointer that is null writes
// an empty callback, because the targets may still hold those of an earlier binding. If a copy
// throws, all five targets are emptied, so a binding is never half old and half new.
void CopyBindingParts(const BotReplayPlaybackBinding& binding, std::string& module_name,
                      std::string& default_bot_name, BotReplayDiagnosticCallback& diagnostic,
                      BotReplayStopCallback& stopped, BotReplayStopCallback& completed) noexcept {
    try {
        module_name.assign(binding.moduleName);
        default_bot_name.assign(binding.defaultBotName);
        diagnostic =
            binding.diagnostic != nullptr ? *binding.diagnostic : BotReplayDiagnosticCallback();
        stopped = binding.stopped != nullptr ? *binding.stopped : BotReplayStopCallback();
        completed = binding.completed != nullptr ? *binding.completed : BotReplayStopCallback();
    } catch (...) {
        module_name.clear();
        default_bot_name.clear();
        diagnostic = nullptr;
        stopped = nullptr;
        completed = nullptr;
    }
}

// Stops a live session first, which runs the stopped callback and cancels the tick task that holds
// `this`; the bound scope and player service must still exist then.
BotReplayPlaybackService::~BotReplayPlaybackService() {
    Reset();
}

// An unset callback drops the message. The callers here are noexcept, so a callback that throws
// would end the process.
void BotReplayPlaybackService::ReportDiagnostic(std::uint8_t severity, std::string_view code,
                                                std::string_view message) const {
    if (diagnostic_) {
        diagnostic_(severity, code, message);
    }
}

bool BotReplayPlaybackService::DiagnosticsEnabled() const noexcept {
    return diagnostics_ != nullptr && diagnostics_->enabled;
}

// Asked before any text is built, so steps that do not count as slow cost no formatting; without
// diagnostics the answer is false.
bool BotReplayPlaybackService::StageWanted(std::int64_t duration_ns) const noexcept {
    return diagnostics_ != nullptr && diagnostics_->IsSlow(duration_ns);
}

void BotReplayPlaybackService::ReportBotReplayStage(
    std::string_view operation, std::int64_t duration_ns,
    std::span<const DiagnosticField> fields) const noexcept {
    if (!StageWanted(duration_ns)) {
        return;
    }
    diagnostics_->ReportSlowOperation(
        moduleName_.empty() ? std::string_view("training") : std::string_view(moduleName_),
        operation, duration_ns, fields);
}

void BotReplayPlaybackService::Prepare(const BotReplayPlaybackBinding& binding) noexcept {
    // Runs while the old binding is still in place: the task is cancelled in the scope that made
    // it and the old stopped callback is told.
    static_cast<void>(StopPlayback("prepare"));
    preparedLoadout_.reset();
    earlyEngagement_ = nullptr;
    players_ = binding.players;
    engine_ = binding.engine;
    scope_ = binding.scope;
    collisionGroup_ = binding.collisionGroup;
    diagnostics_ = binding.diagnostics;
    CopyBindingParts(binding, moduleName_, defaultBotName_, diagnostic_, stopped_, completed_);
}

void BotReplayPlaybackService::Reset() noexcept {
    // Has to precede the clearing below, since stopping uses the scope, the player service and the
    // callbacks.
    static_cast<void>(StopPlayback("reset"));
    players_ = nullptr;
    engine_ = nullptr;
    scope_ = nullptr;
    moduleName_.clear();
    defaultBotName_.clear();
    collisionGroup_ = 0;
    diagnostic_ = nullptr;
    stopped_ = nullptr;
    completed_ = nullptr;
    diagnostics_ = nullptr;
    earlyEngagement_ = nullptr;
    preparedLoadout_.reset();
    movementServices_ = nullptr;
    tickTaskId_ = 0;
}

// Readies the bot without a session: loadout, vitals, collision group, frame zero once, then zero
// velocity. Only a missing binding, a bot that is not live, a loadout error or missing
// MovementServices make it fail; later trouble is reported and still returns true.
bool BotReplayPlaybackService::PrepareBot(const players::PlayerRef& bot,
                                          const BotReplayRecording& recording,
                                          std::string& error) noexcept {
    BusyScope busy(*this);
    error.clear();
    if (!IsBound()) {
        runtime::AssignErrorView(error, kPlaybackNotReady);
        return false;
    }
    bool alive = false;
    std::string text;
    if (players_->IsHuman(bot) || !players_->IsAlive(bot, alive, text) || !alive) {
        runtime::AssignErrorView(error, "Bot replay preparation requires a live bot.");
        return false;
    }
    // An empty recording has no frame to align to, so it succeeds with the bot untouched.
    if (recording.frames.empty()) {
        return true;
    }
    const players::PlayerIdentity identity = players::IdentityOf(bot);
    TrainingStageTimer clock(diagnostics_, ModuleName());
    const auto stage = [&](std::string_view step, std::string_view result) {
        const std::int64_t elapsed = clock.Elapsed();
        if (!StageWanted(elapsed)) {
            return;
        }
        // The fields only view these texts, so the locals have to live until the report below
        // returns.
        const StageText operation = StageText::Joined("bot-replay.prepare.", step);
        const StageText frames = StageText::Decimal(recording.frames.size());
        const StageText slot = SignedStageText(bot.slot);
        const StageText user = SignedStageText(players_ != nullptr ? players_->GetUserId(bot) : -1);
        const StageText player = SignedStageText(recording.playerId);
        const std::array<DiagnosticField, 8> fields = {{
            {"stage", "bot-replay.prepare"},
            {"step", step},
            {"result", result},
            {"frameCount", frames.View()},
            {"botSlot", slot.View()},
            {"botUserId", user.View()},
            {"recordingPlayerId", player.View()},
            {"map", recording.map},
        }};
        ReportBotReplayStage(operation.View(), elapsed, fields);
    };

    clock.Restart();
    ReconcileLoadout(identity, recording, text);
    stage("loadout", OkOrWarning(text));
    if (!text.empty()) {
        error.swap(text);
        return false;
    }

    void* const services =
        ReadyBotBody(*players_, collisionGroup_, identity, bot, clock, stage, text, error);
    if (services == nullptr) {
        return false;
    }

    clock.Restart();
    // Used for this one frame and dropped with the call; a start builds its own applier in the
    // session.
    ReplayMovementApplier applier;
    applier.movementServices = services;
    applier.mode = kReplayModeInputDrivenSmooth;
    stage("input-replay-start", "ok");

    clock.Restart();
    const BotReplayInputFrame frame = BuildReplayInputFrame(recording.frames.front());
    const bool aligned =
        applier.ApplyReplayFrameToMovementServices(*players_, bot, frame, text, true, true);
    if (!aligned && !text.empty()) {
        ReportDiagnostic(1, "replay-initial-frame-apply-failed", text);
    }
    stage("initial-frame", aligned ? std::string_view("aligned") : std::string_view("warning"));

    clock.Restart();
    std::string velocity;
    static_cast<void>(players_->SetVelocity(identity, {0.0F, 0.0F, 0.0F}, velocity));
    static_cast<void>(players_->ClearBaseVelocity(identity, text));
    stage("clear-velocity", velocity.empty() && text.empty() ? "ok" : "warning");
    return true;
}

// Checks the request, stops the old playback, readies the bot, fills a local session and only then
// makes it current and schedules its tick. A failure before that point leaves no session of this
// start behind; warnings from vitals, name, collision or console command do not fail it.
bool BotReplayPlaybackService::StartPlayback(BotReplayPlaybackStartRequest& request,
                                             std::string& error) noexcept {
    BusyScope busy(*this);
    error.clear();
    if (!IsBound()) {
        runtime::AssignErrorView(error, kPlaybackNotReady);
        return false;
    }
    if (request.bot == nullptr || request.recording == nullptr) {
        runtime::AssignErrorView(error, "Bot replay playback requires a bot and recording.");
        return false;
    }
    const players::PlayerRef bot = *request.bot;
    // Read until it is copied into the session, so it must survive the stopped callback and must
    // not be the copy held by the session about to be stopped.
    const BotReplayRecording& recording = *request.recording;
    bool alive = false;
    std::string text;
    if (players_->IsHuman(bot) || !players_->IsAlive(bot, alive, text) || !alive) {
        runtime::AssignErrorView(error, "Bot replay playback requires a live bot.");
        return false;
    }
    if (recording.frames.size() < kBotReplayMinFrames) {
        runtime::AssignErrorView(error, "Bot replay recording is too short.");
        return false;
    }

    const players::PlayerIdentity identity = players::IdentityOf(bot);
    // Counted now because the list is moved into the session later, while stages after that still
    // report the number.
    const std::uint64_t existingBots = request.existingBots.size();
    TrainingStageTimer clock(diagnostics_, ModuleName());
    const auto stage = [&](std::string_view step, std::string_view result) {
        const std::int64_t elapsed = clock.Elapsed();
        if (!StageWanted(elapsed)) {
            return;
        }
        const StageText operation = StageText::Joined("bot-replay.start.", step);
        const StageText frames = StageText::Decimal(recording.frames.size());
        const StageText others = StageText::Decimal(existingBots);
        const StageText slot = SignedStageText(bot.slot);
        const StageText user = SignedStageText(players_ != nullptr ? players_->GetUserId(bot) : -1);
        const StageText player = SignedStageText(recording.playerId);
        const std::array<DiagnosticField, 11> fields = {{
            {"stage", "bot-replay.start"},
            {"step", step},
            {"result", result},
            {"reason", request.reason},
            {"mode", ReplayModeName(request.mode)},
            {"frameCount", frames.View()},
            {"existingBotCount", others.View()},
            {"botSlot", slot.View()},
            {"botUserId", user.View()},
            {"recordingPlayerId", player.View()},
            {"map", recording.map},
        }};
        ReportBotReplayStage(operation.View(), elapsed, fields);
    };

    clock.Restart();
    const bool loadoutCurrent = IsPreparedLoadoutCurrent(identity, recording);
    stage("check-prepared-loadout", loadoutCurrent ? "reused" : "miss");

    clock.Restart();
    // From here the earlier playback is gone even if this start fails. Its stopped callback may
    // have unbound the service or begun a playback, hence the two checks that follow.
    static_cast<void>(StopPlayback("replace"));
    stage("stop-replace", "ok");
    if (!IsBound()) {
        runtime::AssignErrorView(error, kPlaybackNotReady);
        return false;
    }
    if (session_.has_value()) {
        // The stopped callback started a playback of its own: that one stands, with its task.
        runtime::AssignErrorView(error, kPlaybackStartedMeanwhile);
        return false;
    }

    clock.Restart();
    const std::string_view name =
        request.botName.empty() ? std::string_view(defaultBotName_) : request.botName;
    text.clear();
    if (!name.empty()) {
        static_cast<void>(players_->SetPlayerName(identity, name, text));
    }
    stage("set-name", OkOrWarning(text));

    clock.Restart();
    if (loadoutCurrent) {
        ReportDiagnostic(1, "replay-loadout-reused", request.reason);
        stage("loadout", "reused");
    } else {
        ReconcileLoadout(identity, recording, text);
        stage("loadout", text.empty() ? "rebuilt" : "warning");
        if (!text.empty()) {
            error.swap(text);
            return false;
        }
    }

    void* const services =
        ReadyBotBody(*players_, collisionGroup_, identity, bot, clock, stage, text, error);
    if (services == nullptr) {
        return false;
    }

    // Optional: without an engine the step is skipped, and a failed command only marks the stage
    // as a warning.
    if (engine_ != nullptr) {
        clock.Restart();
        static_cast<void>(engine_->ExecuteCommand("bot_stop 0", text));
        stage("bot-stop-command", OkOrWarning(text));
        ReportDiagnostic(1, "replay-bot-stop-disabled", "replay-start");
    }

    clock.Restart();
    BotReplayPlaybackSession session;
    session.bot = identity;
    if (request.owner != nullptr) {
        session.owner = players::IdentityOf(*request.owner);
    }
    session.botTeam = request.botTeam;
    stage("session-metadata", "ok");

    clock.Restart();
    session.recording = recording;
    stage("copy-recording", "ok");

    clock.Restart();
    // Takes the list out of the caller's request; it does not come back if a later step fails.
    session.existingBots = std::move(request.existingBots);
    // Stops raise this counter too: from 4, the stop above makes 5 and this start becomes
    // generation 6, and its own stop makes 7, so two sessions do not share a number.
    ++playbackSerial_;
    session.generation = playbackSerial_;
    session.preparedBot = BotReplayPreparedBot{};
    session.preparedBot.bot = identity;
    session.preparedBot.serial = static_cast<std::int64_t>(session.generation);
    session.preparedBot.sourceGateArmed = request.sourceGate;
    stage("copy-existing-bots", "ok");

    clock.Restart();
    session.movementApplier = ReplayMovementApplier{};
    session.movementApplier.mode = request.mode;
    session.movementApplier.movementServices = services;
    session.movementApplier.cachedFrameIndex = 0;
    stage("input-replay-start", "ok");

    const BotReplayFrame& zero = session.recording.frames.front();
    const BotReplayInputFrame input = BuildReplayInputFrame(zero);
    const auto [aimFromRecording, attackFromRecording] = session.recording.SniperAiControlAt(zero);
    std::uint64_t attack = zero.userCmd.buttons0;
    // A press inside the tick may be missing from buttons0: 0x4 with a pressed 0x1 gives 0x5, and
    // the mask leaves 0x1.
    for (const BotReplaySubtickMove& move : zero.userCmd.subtickMoves) {
        if (move.pressed) {
            attack |= move.button;
        }
    }
    session.initialAttackButtons = attack & kInitialAttackMask;
    // All three must hold: the recording controls the attack, the active weapon is a listed
    // grenade and a masked attack bit is down. Otherwise frame zero does not wait for a weapon.
    session.awaitingInitialWeapon = attackFromRecording &&
                                    IsGrenade(zero.activeWeaponDesignerName) &&
                                    session.initialAttackButtons != 0;
    // Both commands keep the bot looking where frame zero looks; the pose hold also keeps the
    // crouch bit and drops other buttons, so 0x805 becomes 0x4.
    session.weaponStageNeutralCommand.commandViewAngles = zero.userCmd.commandViewAngles;
    session.poseHoldNeutralCommand.commandViewAngles = zero.userCmd.commandViewAngles;
    session.poseHoldNeutralCommand.buttons0 = zero.userCmd.buttons0 & kReplayDuckButton;

    clock.Restart();
    // The weapon wait wins over the source gate. In either wait the crouch state and frame zero
    // are not applied here and the counter does not move.
    if (session.awaitingInitialWeapon) {
        stage("initial-frame", "waiting-for-weapon");
    } else if (request.sourceGate) {
        stage("initial-frame", "waiting-for-source-gate");
    } else {
        // Crouch comes before the frame, and its failure ends the start; a frame that does not
        // apply is only reported.
        if (!players_->SetCrouchState(identity, (zero.userCmd.buttons0 & kReplayDuckButton) != 0,
                                      text)) {
            stage("initial-frame", "failed");
            error.swap(text);
            return false;
        }
        ++session.inputStatistics.frameZeroApplications;
        const bool applied = session.movementApplier.ApplyReplayFrameToMovementServices(
            *players_, bot, input, text, aimFromRecording, attackFromRecording);
        if (!applied && !text.empty()) {
            ReportDiagnostic(1, "replay-initial-frame-apply-failed", text);
        }
        stage("initial-frame", text.empty() ? "aligned" : "warning");
    }

    clock.Restart();
    ReconcileWeaponInventory(identity, session.recording.frames.front(), 0, session);
    stage("select-weapon", "ok");

    clock.Restart();
    session_.emplace(std::move(session));
    try {
        // Copying the callback can throw; the playback then runs without it rather than failing.
        earlyEngagement_ = request.earlyEngagement;
    } catch (...) {
        earlyEngagement_ = nullptr;
    }
    movementServices_ = services;
    stage("activate-session", "ok");

    clock.Restart();
    const std::uint64_t generation = session_->generation;
    // The task carries the generation by value, so a run can be told apart from a later session of
    // the same service. It holds `this`, so it must be cancelled before the service goes.
    tickTaskId_ = scope_->TickTasks().ScheduleEveryTicks(
        1, [this, generation]() { RunPlaybackTick(generation); });
    stage("schedule-tick", tickTaskId_ != 0 ? "ok" : "failed");
    if (tickTaskId_ == 0) {
        runtime::AssignErrorView(error, "Replay playback tick scheduling failed.");
        // The session is already current, so it is taken down like a running one: the stopped
        // callback hears of it with reason schedule-failed.
        static_cast<void>(StopPlayback("schedule-failed"));
        return false;
    }

    ReportDiagnostic(2, "replay-playback-start", request.reason);
    return true;
}

// Ends the running session and hands it back inside the summary; without one it returns nullopt
// and does not run the stopped callback, though the serial still moves.
std::optional<BotReplayPlaybackStopSummary> BotReplayPlaybackService::StopPlayback(
    std::string_view reason) noexcept {
    BusyScope busy(*this);
    ClearCombatWeaponSelection();
    ++playbackSerial_;
    if (!session_) {
        return std::nullopt;
    }
    const std::uint64_t generation = session_->generation;
    const std::uint64_t frameCount = session_->recording.frames.size();
    const players::PlayerIdentity bot = session_->bot;
    TrainingStageTimer clock(diagnostics_, ModuleName());
    const auto stage = [&](std::string_view step, std::string_view result) {
        const std::int64_t elapsed = clock.Elapsed();
        if (!StageWanted(elapsed)) {
            return;
        }
        const StageText operation = StageText::Joined("bot-replay.stop.", step);
        const StageText serial = StageText::Decimal(generation);
        const StageText frames = StageText::Decimal(frameCount);
        const StageText slot = SignedStageText(bot.slot);
        const StageText user = SignedStageText(bot.userId);
        const std::array<DiagnosticField, 8> fields = {{
            {"stage", "bot-replay.stop"},
            {"step", step},
            {"result", result},
            {"reason", reason},
            {"generation", serial.View()},
            {"frameCount", frames.View()},
            {"botSlot", slot.View()},
            {"botUserId", user.View()},
        }};
        ReportBotReplayStage(operation.View(), elapsed, fields);
    };

    clock.Restart();
    if (tickTaskId_ != 0 && scope_ != nullptr) {
        static_cast<void>(scope_->TickTasks().Cancel(tickTaskId_));
    }
    tickTaskId_ = 0;
    stage("cancel-tick", "ok");

    clock.Restart();
    std::optional<BotReplayPlaybackStopSummary> summary(std::in_place);
    summary->session = std::move(*session_);
    // Emptied before the stopped callback runs, so a start made from it finds no session to stop.
    session_.reset();
    earlyEngagement_ = nullptr;
    movementServices_ = nullptr;
    stage("release-session", "ok");

    clock.Restart();
    // A failed copy may leave the reason or mode name empty; the stop goes on, since the bot still
    // has to be brought to rest.
    try {
        summary->stopReason.assign(reason);
        summary->modeName.assign(ReplayModeName(summary->session.movementApplier.mode));
    } catch (...) {
    }
    const ReplayMovementApplier& applier = summary->session.movementApplier;
    summary->applierSettings = {applier.attackButtonMask, applier.driftCountThreshold,
                                applier.hardSnapThreshold, applier.attackEdgeSnapThreshold};
    summary->statistics.applyAttempts = applier.applyAttempts;
    summary->statistics.applySuccesses = applier.applySuccesses;
    summary->statistics.applyFailures = applier.applyFailures;
    summary->statistics.movementInputWriteFailures = applier.movementInputWriteFailures;
    summary->statistics.input = summary->session.inputStatistics;
    stage("summary", "ok");

    if (players_ != nullptr) {
        clock.Restart();
        std::string text;
        // The identity is looked up anew, as the bot may have left or died since the start; only a
        // live bot is touched.
        const std::optional<players::PlayerRef> found = players_->ResolvePlayerObject(bot, text);
        stage("refresh-bot", found ? "ok" : "missing");
        bool alive = false;
        if (found && players_->IsBot(*found) && players_->IsAlive(*found, alive, text) && alive) {
            clock.Restart();
            std::string velocity;
            static_cast<void>(players_->SetVelocity(bot, {0.0F, 0.0F, 0.0F}, velocity));
            static_cast<void>(players_->ClearBaseVelocity(bot, text));
            stage("clear-velocity", velocity.empty() && text.empty() ? "ok" : "warning");
            const std::vector<BotReplayFrame>& frames = summary->session.recording.frames;
            // Only the exact reason complete sets the final pose, taken from the last frame:
            // buttons0 of 0x5 holds 0x4, so the bot ends crouched. Other stops leave the crouch
            // state as it is.
            if (reason == "complete" && !frames.empty()) {
                clock.Restart();
                const bool crouched = (frames.back().userCmd.buttons0 & kReplayDuckButton) != 0;
                if (players_->SetCrouchState(bot, crouched, text)) {
                    stage("final-crouch", crouched ? "crouching" : "standing");
                } else {
                    if (!text.empty()) {
                        ReportDiagnostic(1, "replay-final-crouch-warning", text);
                    }
                    stage("final-crouch", "warning");
                }
            }
        }
    }

    if (stopped_) {
        clock.Restart();
        // Called late, with the tick cancelled, session_ empty and the bot at rest, so the
        // callback may start the next playback on this service.
        stopped_(*summary);
        stage("handler", "ok");
    }
    ReportDiagnostic(2, "replay-playback-stop", summary->stopReason);
    return summary;
}

}  // namespace vorelix::training
