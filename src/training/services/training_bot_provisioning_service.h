#pragma once
// TrainingBotProvisioningService: the one gate through which a training module adds, kicks,
// moves, respawns, equips and places the bots it trains against. It wraps the PlayerService's
// operations with a settle rule that keeps bot requests apart in time, a result record naming
// the step that failed, and one console line for every failed add, kick, team switch or
// respawn ("[VORELIX] bot provisioning failed event=... owner=... reason=... slot=... userId=...
// session=...", through the log).
//
// Settle rule (steady clock, nanoseconds): each instance keeps its own deadline, and one
// deadline is shared by every instance of the process. A request waits until both have passed;
// a successful request, kick, kick of every bot or team switch moves both to 250 ms from now,
// and a module started after another module (Prepare with `switched_module`) to 500 ms. The
// deadlines only ever move forward; the shared one is never reset but by tests. Respawn, EquipBot
// and PlaceBot neither wait nor extend.
//
// Each module holds its instances as members; its Prepare binds the PlayerService (not owned),
// its training start calls Prepare. Operations take the caller's error text last and clear it
// first (RequestBot's refusal while waiting excepted: it only assigns). Failed operations never
// extend the deadlines; EquipBot and PlaceBot print nothing and undo nothing done before a
// failing step. Nothing throws.
//
// Game thread only (checked in debug builds from Bind on), like the PlayerService it uses; the
// shared deadline is a plain value for that reason.

#include <cstdint>
#include <string>
#include <string_view>

#include "players/player_identity.h"
#include "players/player_view.h"
#include "runtime/game_thread_checker.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::training {

// The step an operation ended on.
enum class TrainingBotOperationKind : std::uint8_t {
    kNone = 0,
    kValidate = 1,
    kRequestBot = 2,
    kKickBot = 3,
    kKickAllBots = 4,
    kSwitchTeam = 5,
    kRespawn = 6,
    kSetVitals = 7,
    kSetMoney = 8,
    kRemoveWeapons = 9,
    kGiveItem = 10,
    kSetAmmo = 11,
    kSelectWeapon = 12,
    kSetMoveType = 13,
    kTeleport = 14,
    kSetCrouching = 15,
};

// "none", "validate", "request-bot", ... in the order above; "unknown" for any other value.
std::string_view TrainingBotOperationKindName(TrainingBotOperationKind kind) noexcept;

struct TrainingBotOperationResult {
    bool ok = false;
    TrainingBotOperationKind kind = TrainingBotOperationKind::kNone;
    // -1, except after a successful EquipBot: the entity handle of the weapon given.
    std::int32_t value = -1;

    friend bool operator==(const TrainingBotOperationResult&,
                           const TrainingBotOperationResult&) = default;
};

// What EquipBot applies: the steps whose flag is set, and always the weapon with its ammunition.
struct TrainingBotEquipment {
    std::int32_t health = 0;
    std::int32_t armor = 0;
    bool helmet = false;
    bool applyMoney = false;
    std::int32_t money = 0;
    bool removeWeapons = false;
    std::string_view weaponClass;  // designer name of the weapon to give; must not be empty
    std::int32_t clip = 0;
    std::int32_t reserve = 0;
    bool selectWeapon = false;
    bool applyMoveType = false;
    std::uint8_t moveType = 0;
    bool applyVitals = false;
};

// What PlaceBot applies: always the teleport, the move type and crouch state when asked.
struct TrainingBotPlacement {
    players::PlayerVector position{};
    players::PlayerVector angles{};  // pitch, yaw, roll
    players::PlayerVector velocity{};
    bool crouching = false;
    bool applyCrouch = false;
    bool applyMoveType = false;
    std::uint8_t moveType = 0;
    bool teleportWithAngles = false;  // the teleport sets the angles itself
    bool withVelocity = false;        // the teleport sets the velocity
};

// Hears every step EquipBot or PlaceBot runs: its kind, its duration on the steady clock and
// whether it succeeded. A timer without a callback is no timer.
struct TrainingBotStepTimer {
    using Callback = void (*)(void* context, TrainingBotOperationKind kind,
                              std::int64_t duration_ns, bool ok);
    void* context = nullptr;
    Callback callback = nullptr;
};

class TrainingBotProvisioningService {
  public:
    static constexpr std::int64_t kSettleAfterOperationNs = 250'000'000;
    static constexpr std::int64_t kSettleAfterSwitchNs = 500'000'000;

    TrainingBotProvisioningService() = default;
    TrainingBotProvisioningService(const TrainingBotProvisioningService&) = delete;
    TrainingBotProvisioningService& operator=(const TrainingBotProvisioningService&) = delete;

    // The module's Prepare: `players` (not owned, may be null) serves every operation after.
    void Bind(players::PlayerService* players) noexcept;
    // A training start: keeps the owner name (printed in failure lines) and the session id,
    // forgets this instance's deadline once it has passed, and after a switch from another
    // module extends the settle period by 500 ms.
    void Prepare(std::string_view owner, std::uint64_t session_id, bool switched_module) noexcept;

    // False while no ready PlayerService is bound or either deadline lies ahead.
    bool IsBotWorldSettled() const noexcept;
    // Nanoseconds until both deadlines have passed; 0 once they have. Ignores the PlayerService.
    std::int64_t RemainingSettleTime() const noexcept;

    // "bot_join_team T|CT" and "bot_add" (T or CT only). Refused with "Training bot request is
    // waiting for the bot world to settle." before anything else while not settled, silently.
    // `reason` labels the caller's purpose in the failure line only.
    TrainingBotOperationResult RequestBot(players::PlayerTeam team, std::string_view reason,
                                          std::string& error) noexcept;
    // These run whether or not the world has settled.
    TrainingBotOperationResult KickBot(const players::PlayerIdentity& bot,
                                       std::string& error) noexcept;
    // "bot_kick all", counted in the PlayerService's kick statistics.
    TrainingBotOperationResult KickAllBots(std::string& error) noexcept;
    TrainingBotOperationResult SwitchTeam(const players::PlayerIdentity& bot,
                                          players::PlayerTeam team, std::string& error) noexcept;
    TrainingBotOperationResult Respawn(const players::PlayerIdentity& bot,
                                       std::string& error) noexcept;
    // A live bot of the identity's current session with a PlayerPawn, then in order: vitals,
    // money (its failure reaches the timer only), weapons removed, the weapon given, its
    // ammunition, its selection, the move type. Success holds the given weapon's handle.
    TrainingBotOperationResult EquipBot(const players::PlayerIdentity& bot,
                                        const TrainingBotEquipment& equipment, std::string& error,
                                        const TrainingBotStepTimer& timer = {}) noexcept;
    // A live bot of the identity's current session with a Pawn, then in order: the move type,
    // the teleport (angles and velocity by the placement's flags; without angles in the
    // teleport they are written as view angles after it), the crouch state.
    TrainingBotOperationResult PlaceBot(const players::PlayerIdentity& bot,
                                        const TrainingBotPlacement& placement, std::string& error,
                                        const TrainingBotStepTimer& timer = {}) noexcept;

    // A PlayerService is bound and its ready flag is set.
    bool IsPlayerServiceReady() const noexcept;
    // Clears `error` and says so; otherwise "Training Bot operations require a ready
    // PlayerService.".
    bool RequirePlayerService(std::string& error) const noexcept;

    players::PlayerService* BoundPlayerService() const noexcept { return playerService_; }
    const std::string& Owner() const noexcept { return owner_; }
    std::uint64_t SessionId() const noexcept { return sessionId_; }

    // Tests only: the shared deadline back to 0, as at load.
    static void ResetSharedSettleForTesting() noexcept { sharedSettleUntil_ = 0; }

  private:
    // Both deadlines to `duration_ns` from now, each only forward.
    void ExtendSettle(std::int64_t duration_ns) noexcept;
    // The failure line with the stored owner.
    void PrintFailure(std::string_view event, std::string_view reason, std::int32_t slot,
                      std::int32_t user_id, std::uint64_t session) const noexcept;
    // EquipBot's and PlaceBot's target: a complete identity naming the slot's current session,
    // not a human, alive, with a PlayerPawn (`player_pawn`) or a Pawn.
    bool IsLiveBot(const players::PlayerIdentity& bot, bool player_pawn) const noexcept;

    players::PlayerService* playerService_ = nullptr;
    std::string owner_;
    std::uint64_t sessionId_ = 0;
    std::int64_t settleUntil_ = 0;  // steady nanoseconds; 0 = none
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;

    // Shared by every instance of the process; 0 at load.
    static inline std::int64_t sharedSettleUntil_ = 0;
};

}  // namespace vorelix::training
