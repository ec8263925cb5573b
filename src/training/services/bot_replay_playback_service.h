#pragma once
// BotReplayPlaybackService: plays one recorded movement on one bot at a time. The bot is not
// teleported from frame to frame: each command the game runs for it gets the recording's input
// for that command, so that the game's own movement moves it, and its body is corrected only
// when needed.
//
// Before playback (PrepareBot, or the start itself) the bot is given exactly the recording's
// weapons (knife first) holding frame zero's, full health and armour, its collision group and
// frame zero's pose; StartPlayback names it, sends "bot_stop 0", starts a session and schedules
// a per-tick task on the owning module's tick group. That task ends the session when every
// frame is played ("complete"), when the bot's commands stop advancing for 128 ticks
// ("input-stalled") or when a start gate fails: frame zero can wait for a thrown grenade to be
// ready (128 ticks) or for an outside source to release it (320 ticks). Every stop of an active
// session calls the stopped callback with a summary (reason, the session, the statistics);
// "complete" calls the completed callback after it. Slow steps are reported as stage records
// through the developer diagnostics, built only when they will print.
//
// Every command the game runs for the bot goes through ApplyBotUserCmd: it serves the start
// gates (neutral input, the held pose, frame zero), picks the command's frame (a command run
// again gets its frame again; the cursor moves once per new command, and holds the last frame
// at the end), writes the recording's input into the command, keeps the body on the recorded
// path (every frame in the authoritative mode; in the smooth mode on a drift of 32 units, or of
// 2 at an attack edge) and the recorded weapon in hand.
//
// When the bot engages its owner (the start's predicate) the playback stops
// ("trace-engagement-replay") and the bot is made to hold a firearm of its prepared loadout,
// primary before secondary and the one in hand first: selected, then checked one tick later,
// up to three selects; a failure is reported and handed to the stopped callback as a second
// stop, "trace-combat-weapon-failed". Any stop drops a selection still being confirmed.
//
// The playback serial moves at every start and every stop, so a task that remembered it can
// tell that its playback is gone; a session's generation is the serial of its start.
//
// Game thread only; nothing is locked and nothing throws. The callbacks run synchronously inside
// StartPlayback and StopPlayback; a stopped callback may start the next playback on the same
// service.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_replay_writer.h"
#include "players/player_identity.h"
#include "players/player_weapons.h"
#include "runtime/training_developer_diagnostics.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/bot_replay_playback_session.h"
#include "training/services/bot_replay_prepared_loadout.h"

namespace vorelix::engine {
class EngineService;
}  // namespace vorelix::engine

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::runtime {
class ModuleResourceScope;
}  // namespace vorelix::runtime

namespace vorelix::training {

// Severity 1 a note, 2 a start or stop, 3 a failure that ends the playback.
using BotReplayDiagnosticCallback =
    std::function<void(std::uint8_t severity, std::string_view code, std::string_view message)>;
using BotReplayStopCallback = std::function<void(const BotReplayPlaybackStopSummary& summary)>;
// True when `bot` engages `owner`; `reason` may say why.
using BotReplayEarlyEngagementPredicate = std::function<bool(
    const players::PlayerRef& bot, const players::PlayerRef& owner, std::string& reason)>;

// What StartPlayback is asked; the caller keeps what the pointers name alive for the call.
struct BotReplayPlaybackStartRequest {
    const players::PlayerRef* owner = nullptr;  // may be null
    const players::PlayerRef* bot = nullptr;
    // At least 2 frames; copied.
    const BotReplayRecording* recording = nullptr;
    // Kept in the session and handed back in the summary only.
    std::uint8_t botTeam = 2;
    // Moved into the session, handed back in the summary.
    std::vector<players::PlayerRef> existingBots;
    std::uint8_t mode = kReplayModeAuthoritative;
    std::string_view reason;
    // Empty: the service's default bot name.
    std::string_view botName;
    BotReplayEarlyEngagementPredicate earlyEngagement;
    // Frame zero waits for the source's release.
    bool sourceGate = false;
};

// What a service is bound with (also each service of a group).
struct BotReplayPlaybackBinding {
    players::PlayerService* players = nullptr;
    engine::EngineService* engine = nullptr;  // may be null: no "bot_stop 0", no attack clock
    runtime::ModuleResourceScope* scope = nullptr;
    std::string_view moduleName;      // stage records' module; "training" when empty
    std::string_view defaultBotName;  // the bot's name when a start names none
    std::uint8_t collisionGroup = 0;  // 0 leaves the bot's collision group alone
    const BotReplayDiagnosticCallback* diagnostic = nullptr;
    const BotReplayStopCallback* stopped = nullptr;
    const BotReplayStopCallback* completed = nullptr;
    const TrainingDeveloperDiagnostics* diagnostics = nullptr;  // may be null
};

// What ApplyBotUserCmd did with one command.
struct BotReplayUserCmdResult {
    // The command was rewritten: the hook writes the snapshot's button words back.
    bool applied = false;
    // The rewrite was attempted and did not happen; `error` says why.
    bool failed = false;
    // The frame whose input was written.
    std::optional<std::uint64_t> frameIndex;
    // The session's frame cursor after the call.
    std::uint64_t nextFrameIndex = 0;
    std::uint32_t commandNumber = 0;
    // The call consumed a new frame (not the last command's again, not the held last frame).
    bool newCommandFrame = false;
    // The call's first error; an applied command may carry one (its movement values unwritten).
    std::string error;
};

// The firearm an engaging bot is made to hold, while its selection is being confirmed.
struct BotReplayCombatWeaponSelection {
    players::PlayerIdentity bot;
    players::PlayerIdentity owner;
    std::int32_t pawnHandle = -1;
    std::uint32_t weaponHandle = 0;
    std::string weaponName;
    // The playback serial at selection: a later start or stop makes the selection stale.
    std::uint64_t playbackSerial = 0;
    std::uint8_t selectAttempts = 0;
};

// Copies the names and callbacks of `binding`; all left empty when a copy fails.
void CopyBindingParts(const BotReplayPlaybackBinding& binding, std::string& module_name,
                      std::string& default_bot_name, BotReplayDiagnosticCallback& diagnostic,
                      BotReplayStopCallback& stopped, BotReplayStopCallback& completed) noexcept;

class BotReplayPlaybackService {
  public:
    // The stall watchdog's and the start gates' limits, in ticks.
    static constexpr std::uint32_t kStallTickLimit = 128;
    static constexpr std::uint32_t kInitialWeaponTickLimit = 128;
    static constexpr std::uint32_t kSourceGateTickLimit = 320;

    BotReplayPlaybackService() = default;
    ~BotReplayPlaybackService();
    BotReplayPlaybackService(const BotReplayPlaybackService&) = delete;
    BotReplayPlaybackService& operator=(const BotReplayPlaybackService&) = delete;

    // ---- Binding, start and stop -----------------------------------------------------------

    // Stops ("prepare"), drops the prepared loadout and the predicate, then binds: pointers
    // kept, names and callbacks copied (left empty when the copy fails).
    void Prepare(const BotReplayPlaybackBinding& binding) noexcept;
    // Stops ("reset") and unbinds everything Prepare bound.
    void Reset() noexcept;
    // Gives `bot` the recording's loadout, vitals, collision group and frame zero's pose ahead of
    // a start. True with nothing done for a recording without frames.
    bool PrepareBot(const players::PlayerRef& bot, const BotReplayRecording& recording,
                    std::string& error) noexcept;
    // Ends a running playback ("replace") once past its first checks, then starts this one.
    bool StartPlayback(BotReplayPlaybackStartRequest& request, std::string& error) noexcept;
    // The summary of the session it ended; empty (no callback) when none was active. Raises the
    // playback serial either way.
    std::optional<BotReplayPlaybackStopSummary> StopPlayback(std::string_view reason) noexcept;

    // ---- Start gates and the per-tick task ------------------------------------------------

    // The playback of `serial` has `bot` staged in its initial pose, waiting for the source to
    // release frame zero.
    bool IsActivePlaybackBot(std::uint64_t serial, const players::PlayerRef& bot) const noexcept;
    // The source gate's record of the active session (the source sets its gateReleased), or
    // null without one.
    BotReplayPreparedBot* PreparedBot() noexcept;
    // One step of the initial grenade's wait (the per-tick task's).
    void AdvanceInitialFrame() noexcept;
    // True when it stopped the playback of `generation` because the bot engages its owner
    // ("trace-engagement-replay"). `label` ("usercmd" or "tick") is the report's message when
    // the predicate gives no reason.
    bool CheckEarlyEngagement(std::uint64_t generation, std::string_view label) noexcept;
    // The "bot-replay-playback.tick" stage record.
    void ReportTickStage(std::uint64_t generation, std::int64_t duration_ns) const noexcept;

    // ---- Commands --------------------------------------------------------------------------

    // One command the game runs for the bot whose MovementServices are `movement_services`:
    // nothing (applied and failed false) unless they are the active playback's. May rewrite
    // the command's message and the snapshot's three button words.
    BotReplayUserCmdResult ApplyBotUserCmd(void* movement_services,
                                           movement::UserCmdSnapshot& snapshot) noexcept;
    // The "bot-replay-playback.input-mutation" stage record of one command.
    void ReportInputMutationStage(const BotReplayPlaybackSession& session, std::int64_t duration_ns,
                                  const BotReplayUserCmdResult& result) const noexcept;

    // ---- The combat weapon after an engagement -----------------------------------------------

    // Picks a firearm of the prepared loadout for the stopped session's bot and selects it.
    void BeginCombatWeaponSelection(const BotReplayPlaybackStopSummary& summary) noexcept;
    // Checks the selection of `serial` (selecting again, at most three times in all) and queues
    // the next check one tick on; the first call never confirms.
    void ConfirmCombatWeaponSelection(std::uint64_t serial, bool first_call) noexcept;
    // Cancels the queued check and drops the selection.
    void ClearCombatWeaponSelection() noexcept;
    // Drops the selection, reports `reason` ("weapon-unavailable" when empty) and hands a
    // "trace-combat-weapon-failed" stop of `bot` and `owner` to the stopped callback.
    void FailCombatWeaponSelection(const players::PlayerIdentity& bot,
                                   const players::PlayerIdentity& owner,
                                   std::string_view reason) noexcept;
    // The prepared weapon of that table (the catalogue's primaries, its secondaries) that the
    // bot still owns under its handle and name and that is live: the one in hand (`active`)
    // first, else the first in prepared order; null for none. It points into the prepared
    // loadout.
    const BotReplayPreparedWeapon* PickPreparedPrimaryFirearm(
        std::span<const players::WeaponIdentity> owned, std::int32_t active) const noexcept;
    const BotReplayPreparedWeapon* PickPreparedSecondaryFirearm(
        std::span<const players::WeaponIdentity> owned, std::int32_t active) const noexcept;

    // ---- Loadout and weapon --------------------------------------------------------------

    // Strips `bot` and gives it exactly the recording's weapons, selects frame zero's and keeps
    // the result as the prepared loadout; the error empty on success (every failure drops the
    // prepared loadout).
    void ReconcileLoadout(const players::PlayerIdentity& bot, const BotReplayRecording& recording,
                          std::string& error) noexcept;
    // The prepared loadout is this bot's, on its current pawn, with every required weapon held
    // under the same handle.
    bool IsPreparedLoadoutCurrent(const players::PlayerIdentity& bot,
                                  const BotReplayRecording& recording) noexcept;
    // Makes `frame`'s weapon the bot's active one, paced by `frame_index`: selects at F, F+8
    // and F+24 with one inventory check, gives up at F+40.
    void ReconcileWeaponInventory(const players::PlayerIdentity& bot, const BotReplayFrame& frame,
                                  std::uint64_t frame_index,
                                  BotReplayPlaybackSession& session) noexcept;
    // Notes `handle` as the prepared loadout's weapon `name` when the loadout is `bot`'s.
    void RecordPreparedWeapon(const players::PlayerIdentity& bot, std::string_view name,
                              std::uint32_t handle) noexcept;
    // Through the diagnostic callback, when one is bound.
    void ReportDiagnostic(std::uint8_t severity, std::string_view code,
                          std::string_view message) const;

    // ---- State -----------------------------------------------------------------------------

    bool IsBound() const noexcept { return players_ != nullptr && scope_ != nullptr; }
    bool IsActive() const noexcept { return session_.has_value(); }
    const std::optional<BotReplayPlaybackSession>& Session() const noexcept { return session_; }
    std::optional<BotReplayPlaybackSession>& Session() noexcept { return session_; }
    const std::optional<BotReplayPreparedLoadout>& PreparedLoadout() const noexcept {
        return preparedLoadout_;
    }
    std::uint64_t PlaybackSerial() const noexcept { return playbackSerial_; }
    std::uint64_t TickTaskId() const noexcept { return tickTaskId_; }
    const std::optional<BotReplayCombatWeaponSelection>& CombatWeaponSelection() const noexcept {
        return combatWeaponSelection_;
    }
    std::uint64_t ConfirmationTaskId() const noexcept { return confirmationTaskId_; }
    void* MovementServices() const noexcept { return movementServices_; }
    const std::string& ModuleName() const noexcept { return moduleName_; }
    const std::string& DefaultBotName() const noexcept { return defaultBotName_; }
    std::uint8_t CollisionGroup() const noexcept { return collisionGroup_; }
    // One of its calls, its tick task or a callback it made is on the stack: it must not be
    // deleted now.
    bool IsBusy() const noexcept { return busyDepth_ != 0; }

  private:
    // Marks the service busy for the scope of one entry point.
    class BusyScope {
      public:
        explicit BusyScope(BotReplayPlaybackService& service) noexcept : service_(service) {
            ++service_.busyDepth_;
        }
        ~BusyScope() { --service_.busyDepth_; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

      private:
        BotReplayPlaybackService& service_;
    };

    // The per-tick task of the session of `generation`.
    void RunPlaybackTick(std::uint64_t generation) noexcept;
    // Whether a stage record of `duration_ns` will print (diagnostics bound, enabled, slow).
    bool StageWanted(std::int64_t duration_ns) const noexcept;
    // Hands one stage record to the diagnostics under the module name ("training" when empty).
    void ReportBotReplayStage(std::string_view operation, std::int64_t duration_ns,
                              std::span<const DiagnosticField> fields) const noexcept;
    // Whether the developer diagnostics are bound and enabled (the "frame=" notes' gate).
    bool DiagnosticsEnabled() const noexcept;
    // The start gates' part of a command; true when it served the command.
    bool ServeStartStage(BotReplayPlaybackSession& session, movement::UserCmdSnapshot& snapshot,
                         BotReplayUserCmdResult& result) noexcept;
    // Writes `command` into the snapshot's command as the neutral input of a waiting bot.
    bool WriteNeutralCommand(const BotReplayUserCmd& command, movement::UserCmdSnapshot& snapshot,
                             std::string& error) noexcept;
    // The smooth mode's drift and edge check and its correction, or the authoritative apply,
    // for a new frame; true while the session is still the one of `generation`.
    bool KeepBodyOnPath(BotReplayPlaybackSession& session, std::uint64_t index,
                        const std::pair<bool, bool>& control) noexcept;
    const BotReplayPreparedWeapon* PickPreparedFirearm(
        std::span<const WeaponCatalogRow> table, std::span<const players::WeaponIdentity> owned,
        std::int32_t active) const noexcept;

    players::PlayerService* players_ = nullptr;
    engine::EngineService* engine_ = nullptr;
    runtime::ModuleResourceScope* scope_ = nullptr;
    std::string moduleName_;
    std::string defaultBotName_;
    std::uint8_t collisionGroup_ = 0;
    BotReplayDiagnosticCallback diagnostic_;
    BotReplayStopCallback stopped_;
    BotReplayStopCallback completed_;
    const TrainingDeveloperDiagnostics* diagnostics_ = nullptr;
    std::optional<BotReplayPlaybackSession> session_;
    BotReplayEarlyEngagementPredicate earlyEngagement_;
    std::optional<BotReplayPreparedLoadout> preparedLoadout_;
    void* movementServices_ = nullptr;
    std::uint64_t playbackSerial_ = 0;
    std::uint64_t tickTaskId_ = 0;
    std::optional<BotReplayCombatWeaponSelection> combatWeaponSelection_;
    std::uint64_t confirmationTaskId_ = 0;
    // The command being written, kept so that its lists keep their storage between commands.
    movement::BotReplayUserCmd replayCommand_;
    // Writes it with each field looked up once per message type.
    movement::UserCmdReplayWriter replayWriter_;
    std::uint32_t busyDepth_ = 0;
};

}  // namespace vorelix::training
