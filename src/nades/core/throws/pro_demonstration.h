#pragma once
// ProDemonstration: a professional's throw of the selected lineup, played by a replay bot while
// the watching player is parked as a spectator in the bot's eyes or behind it; the camera then
// follows the projectile and the owner gets back its place, team, health, armour, money and
// weapon. At most one demonstration runs; a token told to its tasks tells them apart.
//
// A playback start captures the waiting demonstration's owner (place, view, motion, move type,
// collision group, team, vitals, money and weapon) for the restore. The other operations answer
// neutrally until the demonstration is built: none starts, so stopping and restoring find
// nothing. Game thread only.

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
}  // namespace vorelix::training

namespace vorelix::nades {

struct NadesDemonstrationPlaybackStart;
struct NadesModuleContext;
class NadesFeatureHost;
class ReplayPlayback;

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
    ProDemonstration(NadesModuleContext& ctx, NadesFeatureHost& host,
                     ReplayPlayback& playback) noexcept;

    // 1 after a double Ctrl press, 2 after a triple one on the selected lineup; 0 does nothing.
    void BeginProReplay(const players::PlayerRef& player, int press_count);
    // One watch step of the running demonstration.
    void RunProReplay();
    void ParkDemonstrationOwner(const players::PlayerRef& owner);
    void CaptureProReplayProjectile(const players::PlayerIdentity& bot, std::string_view weapon,
                                    std::uint64_t token, int attempt);
    void SyncDemonstrationBotQuota();
    void StopDemonstration(std::string_view reason);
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

    bool IsActive() const noexcept { return state_.has_value(); }
    const std::optional<DemonstrationState>& State() const noexcept { return state_; }
    // The owner parked as a spectator, while one is.
    std::optional<players::PlayerIdentity> Owner() const noexcept;
    // The token of the last demonstration (0 before the first; never reset).
    std::uint64_t DemonstrationCounter() const noexcept { return counter_; }
    // The starts asked for with a non-zero mode while the start is not built, and the mode of
    // the last one (0 before the first).
    std::uint64_t StartRequests() const noexcept { return startRequests_; }
    int LastStartMode() const noexcept { return lastStartMode_; }

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    [[maybe_unused]] ReplayPlayback& playback_;
    std::optional<DemonstrationState> state_;
    std::uint64_t counter_ = 0;
    std::uint64_t startRequests_ = 0;
    int lastStartMode_ = 0;
};

}  // namespace vorelix::nades
