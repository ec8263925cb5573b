#pragma once
// LiveThrowCapture: watches the training player's user commands. Every command of the bound
// training pawn is counted and its use, duck and reload key edges are latched for the module's
// input drain; a boundary being tried keeps the pawn inside it. While throws are analysed (debug
// mode, or the coordinate capture armed on the official data) a window follows the player's pawn
// in one map generation and session, keeping the newest samples (at most 800 and 12 s); a
// grenade throw freezes them into a pending throw that gathers a short tail, finds its projectile
// and is finished into a debug record. Every reset raises liveThrowGeneration; the tasks of an
// older generation do nothing.
//
// A throw event (CaptureLiveThrowEvent) finishes the throw still pending, copies the history into
// the new pending throw with the player's pose at the event, and searches the thrower's newest
// projectile at once and on each of the next 3 ticks (ResolveLiveThrowEvent): it is taken when
// its creation time (else its spawn time) lies within 2 ticks and 1 ms of the event and after the
// window's last creation time. The throw finishes (FinishLiveThrow) when its tail closes, 18
// ticks after its event or at the next throw event, whichever comes first: a last search, the
// technique analysis (or, without a creation time, the empty analysis saying so), the interaction
// point with the ground under it probed, the debug record kept as the window's last result, the
// coordinate capture told and, for the debug player, the readout. A throw finished without a
// creation time empties the history, so that the next throw analyses only what follows it.
//
// While a replay recording runs, every command of its owner on the bound pawn is read, window or
// not, and one whose position and command could be read becomes the recording's next frame (the
// pawn's movement input, else the command's moves; the weapon through the recorder's cache).
// Each failed read is noted with the recorder under its code.
//
// A sampled command costs one resolution of the player's entities, which every read of the
// sample then goes through, and the command's fields are found once per message type
// (UserCmdSampleReader); the command read, the sample being built and the reads' error text keep
// their storage from command to command.
//
// Game thread only; the key edges and the command count are atomics because the input drain
// consumes them with exchanges. Nothing throws out of the capture: running out of memory while
// storing a sample drops the window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_sample_reader.h"
#include "nades/analysis/throw_debug_record.h"
#include "nades/analysis/throw_sample.h"
#include "nades/core/nades_live_throw_window.h"
#include "players/player_entities.h"
#include "players/player_identity.h"
#include "players/player_view.h"

namespace vorelix::testing {
struct NadesModuleAccess;
}  // namespace vorelix::testing

namespace vorelix::nades {

struct NadesInputEdges;
struct NadesModuleContext;
class NadesDebugMode;
class NadesFeatureHost;
class NearThrowGroundProbe;
class ProjectileSchemaFields;
class ReplayRecorder;

// What was read of the pawn for one command; each value is zero when it is not known (a failed
// read, or one that was not finite).
struct LiveCommandReads {
    players::PlayerVector position{};
    players::PlayerVector absVelocity{};
    players::PlayerVector baseVelocity{};
    bool positionKnown = false;
    bool absVelocityKnown = false;
    bool baseVelocityKnown = false;
};

// Gives `selection` the pose seen at the throw event as its near pose when it has neither a
// point nor a near pose but a reference time, and that pose was seen within
// kEventPoseMaxAgeSeconds of it, after the throw's previous creation time and before its next
// one (each when known); true when it did. May throw std::bad_alloc.
bool ApplyEventPoseFallback(NadesDebugPointSelection& selection, const NadesPendingThrow& pending);

class LiveThrowCapture {
  public:
    // The pending throw's samples at most (its history copy included) and how long after its
    // reference time the tail runs.
    static constexpr std::size_t kTailSampleLimit = 864;
    static constexpr double kTailSeconds = 0.25;
    static constexpr double kHistorySeconds = 12.0;
    // The finish's deadline after the throw event, the last attempt of the projectile search (0
    // at the event, then one a tick), and how far from the event the projectile's creation may
    // lie beyond two ticks.
    static constexpr std::uint32_t kFinishDeadlineTicks = 18;
    static constexpr int kLastResolveAttempt = kLiveThrowLastResolveAttempt;
    static constexpr double kCreationToleranceSlack = 0.001;
    // How close to the interaction's reference time the pose seen at the event must be to stand
    // in for a near pose the samples did not give.
    static constexpr double kEventPoseMaxAgeSeconds = 0.125;

    // `fields` is only kept: it may be built after the capture.
    LiveThrowCapture(NadesModuleContext& ctx, NadesFeatureHost& host, NearThrowGroundProbe& probe,
                     NadesDebugMode& debug_mode, const ProjectileSchemaFields& fields,
                     ReplayRecorder& recorder) noexcept;

    // User-command slots: whether `pawn` is the bound training pawn, and one of its commands;
    // `boundary_try` says that the boundary capture tries its boundary on the training player.
    bool IsTrainingPawn(std::uint64_t pawn) const noexcept;
    void OnTrainingPawnCommand(std::uint64_t pawn, const movement::UserCmdSnapshot& snapshot,
                               bool boundary_try) noexcept;

    // Raises liveThrowGeneration and drops the window with its pending throw.
    void ResetLiveThrowCapture() noexcept;
    // Opens, keeps or drops the window for `player`; true when one is open for it.
    bool EnsureLiveThrowWindow(const players::PlayerRef& player) noexcept;
    void SampleTrainingPlayerCommand(std::uint64_t pawn,
                                     const movement::UserCmdSnapshot& snapshot) noexcept;
    // Appends `sample` to the window and, while a pending throw gathers its tail, to the throw;
    // schedules the throw's finish for the next tick when the tail closes.
    void QueueLiveThrowFinish(const NadesThrowSample& sample) noexcept;

    // The throw event of `player` with the event's weapon text ("smokegrenade"); another
    // player's event, or one while no window may be open for him, is ignored. May throw
    // std::bad_alloc, and then takes no throw.
    void CaptureLiveThrowEvent(const players::PlayerRef& player, std::string_view weapon);
    // One projectile search for throw `throw_sequence` of the window of `window_generation`;
    // attempts below kLastResolveAttempt that find nothing schedule the next one for the next
    // tick. A player, pawn, map or session other than the window's resets the capture. True
    // when the throw has its projectile afterwards.
    bool ResolveLiveThrowEvent(std::uint64_t window_generation, std::uint64_t throw_sequence,
                               int attempt) noexcept;
    // Finishes that throw into the window's last result; nothing when it is no longer pending.
    // Running out of memory drops the window.
    void FinishLiveThrow(std::uint64_t window_generation, std::uint64_t throw_sequence) noexcept;

    std::uint64_t LiveThrowGeneration() const noexcept { return liveThrowGeneration_; }
    const std::optional<NadesLiveThrowWindow>& Window() const noexcept { return window_; }

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    // Whether the throws are analysed now: the debug mode, or the coordinate capture armed on the
    // official lineup data.
    bool IsAnalysing() const noexcept;
    // The window's conditions that do not concern the player: a running session and no
    // demonstration.
    bool WindowMayStayOpen() const noexcept;
    // The rest of EnsureLiveThrowWindow once `player` is known to be the bound training player,
    // no bot and alive: resolves his Pawn into `entities` (dropping the window when it does not
    // resolve), then keeps or opens the window.
    bool KeepOrOpenWindow(const players::PlayerRef& player,
                          players::PlayerEntities& entities) noexcept;
    // Whether `player` is the bound training player.
    bool IsBoundTrainingPlayer(const players::PlayerRef& player) const noexcept;
    // The command's reads into reads_ and command_ (the position, the velocities and the
    // command); whether the command was read. While `recording`, each failure is noted with the
    // recorder.
    bool ReadCommand(const movement::UserCmdSnapshot& snapshot, players::PlayerEntities& entities,
                     bool recording) noexcept;
    // The recording's frame of the command from reads_ and command_, with `player`'s movement
    // input (read on the movement services `pawn`) and weapon. May throw std::bad_alloc.
    void AppendReplayFrame(std::uint64_t pawn, const players::PlayerRef& player);
    // Fills sample_ for the command from reads_, the entities resolved for it (the PlayerPawn is
    // resolved beside the Pawn here) and, when `command_read`, from command_. May throw
    // std::bad_alloc.
    void BuildSample(const movement::UserCmdSnapshot& snapshot, players::PlayerEntities& entities,
                     bool command_read);
    // The window of `window_generation` while it holds throw `throw_sequence`; null otherwise.
    NadesLiveThrowWindow* WindowWithThrow(std::uint64_t window_generation,
                                          std::uint64_t throw_sequence) noexcept;
    // The pending throw of the event, its history copied (CaptureLiveThrowEvent's steps 4 to 6).
    NadesPendingThrow BuildPendingThrow(const players::PlayerRef& player, std::string_view weapon,
                                        NadesLiveThrowWindow& window);
    // Schedules one task on the tick task group; false when it could not be.
    bool ScheduleThrowTask(std::uint32_t ticks, std::uint64_t window_generation,
                           std::uint64_t throw_sequence, int attempt, bool finish) noexcept;
    // FinishLiveThrow from its pending throw taken out of the window on; may throw
    // std::bad_alloc.
    void CompleteLiveThrow(const players::PlayerRef& player, NadesLiveThrowWindow& window,
                           NadesPendingThrow pending);

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    NearThrowGroundProbe& probe_;
    NadesDebugMode& debugMode_;
    const ProjectileSchemaFields& fields_;
    ReplayRecorder& recorder_;
    std::uint64_t liveThrowGeneration_ = 0;
    std::optional<NadesLiveThrowWindow> window_;
    // Per command, kept so that their storage is reused: the reader with the command's fields
    // resolved, the parts of the command read, the sample being built, and the reads' error text.
    movement::UserCmdSampleReader commandReader_;
    movement::BotReplayUserCmd command_;
    LiveCommandReads reads_;
    NadesThrowSample sample_;
    std::string readError_;
};

}  // namespace vorelix::nades
