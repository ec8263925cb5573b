#pragma once
// ProDemonstration: a professional's throw of the selected lineup, played by a replay bot while
// the watching player is parked as a spectator in the bot's eyes or behind it; the camera then
// follows the projectile and the owner gets back its place, team, health, armour, money and
// weapon. At most one demonstration runs; a token told to its tasks tells them apart.
//
// The start asks the desktop for the lineup's recording (kept in the demonstration, never made
// the player's last recording); the playback start captures the owner (place, view, motion, move
// type, collision group, team, vitals, money and weapon); the ready bot takes the professional's
// name and is held at its source gate until the owner is parked and watches it. An every-tick
// watch checks each phase and its deadline. The stop tears down what was started and brings the
// owner back tick by tick; a replay bot that refuses its kick is kept on a list and kicked again
// at the next bot quota sync and at the next stop. Game thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "players/player_identity.h"
#include "players/player_view.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players
namespace vorelix::testing {
struct NadesModuleAccess;
}  // namespace vorelix::testing
namespace vorelix::training {
struct BotReplayPlaybackStopSummary;
class TrainingBotProvisioningService;
}  // namespace vorelix::training

namespace vorelix::nades {

struct NadesDemonstrationPlaybackStart;
struct NadesModuleContext;
class NadesFeatureHost;
class ReplayBotAcquisition;
class ReplayExchange;
class ReplayInputHud;
class ReplayPlayback;
class ReplayRecorder;

// Waiting for the recording and the bot (0), bot ready (6), owner parked (1), playing (2),
// waiting for the projectile (3), following it (4), restoring the owner (5).
enum class DemonstrationPhase : std::int32_t {
    kWaiting = 0,
    kParked = 1,
    kPlaying = 2,
    kAwaitingProjectile = 3,
    kFollowing = 4,
    kRestoring = 5,
    kBotReady = 6,
};

struct DemonstrationState {
    std::uint64_t token = 0;
    std::uint64_t playbackGeneration = 0;
    players::PlayerRef owner;
    std::optional<players::PlayerRef> bot;
    std::optional<players::PlayerRef> releasedBot;
    std::int32_t botPawnHandle = -1;
    std::int32_t observerPawnHandle = -1;
    std::int32_t staleProjectileHandle = -1;
    std::int32_t projectileHandle = -1;
    std::array<float, 3> savedPosition{};
    std::array<float, 3> savedViewAngles{};
    std::array<float, 3> savedVelocity{};
    std::array<float, 3> savedBaseVelocity{};
    std::uint8_t savedMoveType = 0;
    std::uint8_t savedCollisionGroup = 0;
    std::uint8_t savedCrouch = 0;
    bool ownerSaved = false;
    bool ownerParked = false;
    bool ownerRespawned = false;
    bool stopProcessed = false;
    std::int32_t attempts = 0;
    players::PlayerTeam savedTeam = players::PlayerTeam::kUnassigned;
    std::int32_t savedHealth = 100;
    std::int32_t savedArmor = 0;
    std::int32_t savedMoney = 0;
    bool savedHelmet = false;
    std::string savedWeapon;
    std::optional<training::BotReplayRecording> recording;
    players::ObserverMode observerMode = players::ObserverMode::kInEye;
    players::PlayerTeam team = players::PlayerTeam::kTerrorist;
    std::vector<players::PlayerRef> botsBeforeAdd;
    std::string lineupId;
    std::string grenadeWeapon;
    DemonstrationPhase phase = DemonstrationPhase::kWaiting;
    std::int64_t deadline = 0;  // steady-clock nanoseconds
};

// The owner's vitals as the capture reads them, kept apart until every read has succeeded.
struct DemonstrationOwnerVitals {
    std::int32_t health = 0;
    std::int32_t armor = 0;
    std::int32_t money = 0;
    bool helmet = false;
};

// Reads `player`'s state into the capture fields of `state` (position to weapon, in that order)
// and his vitals into `vitals`. False at the first failed read, with its sentence in `error`
// (empty when the read worked but found him dead or on no side); fields read before it stay
// written.
bool ReadDemonstrationOwnerState(players::PlayerService& players, const players::PlayerRef& player,
                                 DemonstrationState& state, DemonstrationOwnerVitals& vitals,
                                 std::string& error);

class ProDemonstration {
  public:
    // Phase deadlines.
    static constexpr std::int64_t kWaitingNs = 35'000'000'000;
    static constexpr std::int64_t kBotReadyNs = 5'000'000'000;
    static constexpr std::int64_t kParkedNs = 5'000'000'000;
    static constexpr std::int64_t kPlayingExtraMs = 3'000;
    static constexpr std::int64_t kAwaitingProjectileNs = 2'000'000'000;
    static constexpr std::int64_t kFollowingNs = 45'000'000'000;
    static constexpr std::int64_t kRestoringNs = 8'000'000'000;
    // The owner is parked this far below his place.
    static constexpr float kParkDepth = 80.0F;
    // The projectile is looked for on this many ticks after the throw.
    static constexpr int kProjectileLookups = 7;

    ProDemonstration(NadesModuleContext& ctx, NadesFeatureHost& host, ReplayPlayback& playback,
                     ReplayExchange& exchange, ReplayBotAcquisition& acquisition,
                     ReplayInputHud& input_hud, ReplayRecorder& recorder,
                     training::TrainingBotProvisioningService& bots) noexcept;

    // 1 after a double Ctrl press, 2 after a triple one on the selected lineup; 0 does nothing.
    void BeginProReplay(const players::PlayerRef& player, int press_count);
    // One watch step of the running demonstration.
    void RunProReplay();
    void ParkDemonstrationOwner(const players::PlayerRef& owner);
    void CaptureProReplayProjectile(const players::PlayerIdentity& bot, std::string_view weapon,
                                    std::uint64_t token, int attempt);
    void SyncDemonstrationBotQuota();
    // Never throws: out of memory, the demonstration is abandoned (its watch cancelled, the
    // bot's neutral input dropped, the record gone) rather than left running without a watch.
    void StopDemonstration(std::string_view reason) noexcept;
    // A playback start for `player`: while the demonstration waits for its recording and has
    // not saved its owner, the owner's state is captured. False when the start ends here.
    bool CaptureDemonstrationOwner(const players::PlayerRef& player);
    // The ready replay bot for a demonstration of `owner` waiting for it; true when taken.
    bool OfferDemonstrationBot(const std::optional<players::PlayerRef>& owner,
                               const players::PlayerIdentity& bot,
                               const training::BotReplayRecording& recording,
                               players::PlayerTeam team,
                               std::vector<players::PlayerRef>& existing_bots);
    // How the playback of `owner`'s demonstration in its bot-ready phase starts; none otherwise.
    std::optional<NadesDemonstrationPlaybackStart> DemonstrationPlaybackStart(
        const players::PlayerRef& owner) const;
    void NoteDemonstrationPlayback(std::uint64_t generation);
    // The completion step of a playing demonstration; true when the completion ends here.
    bool CompleteDemonstrationPlayback(const training::BotReplayPlaybackStopSummary& summary);
    void RestoreDemonstrationOwner(bool quiet);
    // The recording the demonstration of `owner` asked for: kept in the demonstration, then
    // played for him.
    void TakeDemonstrationRecording(const players::PlayerIdentity& owner,
                                    training::BotReplayRecording&& recording,
                                    std::string_view source);
    // Whether `player` is the owner of a demonstration that holds his captured state.
    bool HoldsSavedOwner(const players::PlayerRef& player) const noexcept;

    bool IsActive() const noexcept { return state_.has_value(); }
    const std::optional<DemonstrationState>& State() const noexcept { return state_; }
    // The owner parked as a spectator, while one is.
    std::optional<players::PlayerIdentity> Owner() const noexcept;
    // The token of the last demonstration (0 before the first; never reset).
    std::uint64_t DemonstrationCounter() const noexcept { return counter_; }
    // The starts asked for with a non-zero mode, and the mode of the last one (0 before the
    // first).
    std::uint64_t StartRequests() const noexcept { return startRequests_; }
    int LastStartMode() const noexcept { return lastStartMode_; }
    // Replay bots that refused their kick, kicked again at the next quota sync and stop.
    const std::vector<players::PlayerIdentity>& UnkickedBots() const noexcept {
        return unkickedBots_;
    }
    std::uint64_t WatchTask() const noexcept { return watchTask_; }

  private:
    // StopDemonstration's steps.
    void RunStop(std::string_view reason);
    void AbandonDemonstration() noexcept;
    friend struct vorelix::testing::NadesModuleAccess;

    // Phase and deadline (`duration_ns` from now).
    void EnterPhase(DemonstrationPhase phase, std::int64_t duration_ns) noexcept;
    // Bot ready steps 2-7 for the bot offered; false when they stopped the demonstration.
    bool PrepareDemonstrationBot(const players::PlayerRef& bot);
    // Watch steps for phases 6, 1 and 2-4; the owner and the bot already checked.
    void WatchBotReady(const players::PlayerRef& owner, const players::PlayerRef& bot);
    void WatchParked(const players::PlayerRef& owner, const players::PlayerRef& bot);
    void WatchPlaying(const players::PlayerRef& owner);
    // The source gate of the held playback opened for the bot; false with the refusal's text.
    bool ReleaseSourceGate(const players::PlayerRef& bot, std::string& error);
    // The owner resolved as he is now; none when he left.
    std::optional<players::PlayerRef> ResolveOwner() const;
    // `text` to the owner when he still resolves (an answer checks his identity first).
    void TellOwner(std::string_view text);
    void TellOwner(std::string_view key, std::string_view fallback);
    void CancelWatchTask() noexcept;
    // Kicks the listed bots again; those kicked or gone leave the list.
    void RetryUnkickedBots() noexcept;
    // The kick of the demonstration's bot at the end.
    void ReleaseDemonstrationBot();
    std::string_view Locale() const noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    ReplayPlayback& playback_;
    ReplayExchange& exchange_;
    ReplayBotAcquisition& acquisition_;
    ReplayInputHud& inputHud_;
    ReplayRecorder& recorder_;
    training::TrainingBotProvisioningService& bots_;
    std::optional<DemonstrationState> state_;
    std::vector<players::PlayerIdentity> unkickedBots_;
    // The name the ready bot was given (empty: it kept the replay bot's name).
    std::string botName_;
    std::uint64_t watchTask_ = 0;
    std::uint64_t counter_ = 0;
    std::uint64_t startRequests_ = 0;
    int lastStartMode_ = 0;
};

}  // namespace vorelix::nades
