// TrainingAttackLock: the lock, its refresh and its release over the port, and the port over the
// PlayerService and the EngineService.

#include "spray/training_attack_lock.h"

#include <algorithm>
#include <string_view>

#include "engine/server/engine_service.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kAttackLockNeedsLivePawn =
    "Training attack lock requires a live human Pawn.";
constexpr std::string_view kAttackLockNeedsTick =
    "Training attack lock requires a valid engine tick.";
constexpr std::string_view kAttackLockInventoryRefused =
    "Weapon inventory requires a current game-thread player.";
constexpr std::string_view kAttackLockTooManyWeapons =
    "Training attack lock exceeds the weapon inventory bound.";
constexpr std::string_view kAttackLockCooldownRefused =
    "Weapon cooldown requires active game-thread player services.";
constexpr std::string_view kAttackLockCouldNotRetain =
    "Training attack lock could not retain weapon state.";

// The port over the real services. The engine is needed only for the tick (a release passes
// none); the listing borrows the lock's kept list of weapon identities.
class PlayerServiceAttackLockPort final : public TrainingAttackLockPort {
  public:
    PlayerServiceAttackLockPort(players::PlayerService& players, engine::EngineService* engine,
                                std::vector<players::WeaponIdentity>& listing) noexcept
        : players_(players), engine_(engine), listing_(listing) {}

    bool IsBot(const players::PlayerRef& player) override { return players_.IsBot(player); }
    bool IsAlive(const players::PlayerRef& player, bool& alive, std::string& error) override {
        return players_.IsAlive(player, alive, error);
    }
    bool GetPlayerPawnHandle(const players::PlayerRef& player, std::int32_t& handle,
                             std::string& error) override {
        return players_.GetPlayerPawnHandle(player, handle, error);
    }
    bool LookupEntity(std::int32_t handle) override { return players_.LookupEntity(handle); }
    // The tick is written even when the timing is not valid, so a caller may use it only after a
    // true result.
    bool ServerTick(std::int32_t& tick) override {
        if (engine_ == nullptr) {
            return false;
        }
        const engine::ServerTiming timing = engine_->GetServerTiming();
        tick = timing.tick;
        return timing.valid;
    }
    bool ListWeaponHandles(const players::PlayerRef& player, std::vector<std::int32_t>& handles,
                           std::string& error) override {
        // Cleared before the checks, so a refused listing cannot leave handles of an earlier pass
        // behind.
        handles.clear();
        if (!players_.IsReady() || !player.IsComplete()) {
            runtime::AssignErrorView(error, kAttackLockInventoryRefused);
            return false;
        }
        if (!players_.ListWeapons(players::IdentityOf(player), listing_, error)) {
            return false;
        }
        for (const players::WeaponIdentity& weapon : listing_) {
            handles.push_back(weapon.handle);
        }
        // Clearing a vector keeps its capacity, so the next listing can reuse the storage.
        listing_.clear();
        return true;
    }
    bool GetWeaponCooldown(std::int32_t weapon, players::WeaponCooldown& cooldown,
                           std::string& error) override {
        return players_.GetWeaponCooldown(weapon, cooldown, error);
    }
    bool SetWeaponCooldown(std::int32_t weapon, const players::WeaponCooldown& cooldown,
                           std::string& error) override {
        return players_.SetWeaponPrimaryAttackCooldown(weapon, cooldown, error);
    }

  private:
    players::PlayerService& players_;
    engine::EngineService* engine_;
    std::vector<players::WeaponIdentity>& listing_;
};

}  // namespace

// Runs one pass and empties the working inventory on success and failure alike. A false result
// does not mean that nothing is locked: weapons handled before the failure keep their lock and
// their entries, which Release needs to restore them.
bool TrainingAttackLock::Apply(TrainingAttackLockPort& port, const players::PlayerRef& player,
                               std::string& error) noexcept {
    error.clear();
    bool applied = false;
    try {
        applied = ApplyLocked(port, player, error);
    } catch (...) {
        // Growing a list failed: what is locked stays locked, and the next pass tries again.
        runtime::AssignErrorView(error, kAttackLockCouldNotRetain);
        applied = false;
    }
    inventory_.clear();
    return applied;
}

bool TrainingAttackLock::ApplyLocked(TrainingAttackLockPort& port, const players::PlayerRef& player,
                                     std::string& error) {
    // A live human with a live PlayerPawn.
    bool alive = false;
    std::int32_t pawn = -1;
    // The order matters: each test runs only if the ones before it passed, so the pawn handle is
    // looked up only after it was read. A reason already given by the port is kept, and the
    // general text fills in when there is none.
    if (port.IsBot(player) || !port.IsAlive(player, alive, error) || !alive ||
        !port.GetPlayerPawnHandle(player, pawn, error) || !port.LookupEntity(pawn)) {
        runtime::AssignErrorIfEmpty(error, kAttackLockNeedsLivePawn);
        return false;
    }
    // The entries belong to one player and one pawn. When either changes, the old weapons are
    // restored first, and a failure ends the pass so that two owners' entries never mix. This has
    // to come before the listing, because Release empties inventory_.
    if (active && (!(player_ == player) || playerPawnHandle_ != pawn) && !Release(port, error)) {
        return false;
    }
    std::int32_t tick = 0;
    // The upper bound is tested before anything is added to the tick, since signed overflow in the
    // sums below would be undefined.
    if (!port.ServerTick(tick) || tick > kLatestTick) {
        runtime::AssignErrorView(error, kAttackLockNeedsTick);
        return false;
    }
    if (!player.IsComplete()) {
        runtime::AssignErrorView(error, kAttackLockInventoryRefused);
        return false;
    }
    if (!port.ListWeaponHandles(player, inventory_, error)) {
        runtime::AssignErrorIfEmpty(error, kAttackLockInventoryRefused);
        return false;
    }
    // Checked before the entries are changed, so a listing above the bound adds and drops none.
    // Exactly kMaxWeapons is accepted.
    if (inventory_.size() > kMaxWeapons) {
        runtime::AssignErrorView(error, kAttackLockTooManyWeapons);
        return false;
    }
    // Reached on the first pass, or after the release above succeeded and cleared active. The
    // owner is recorded before any weapon is written, so Release can undo a pass that fails
    // halfway.
    if (!active) {
        player_ = player;
        playerPawnHandle_ = pawn;
        lockedWeapons_.clear();
        active = true;
    }
    // The weapons he no longer carries get their own ticks back and are forgotten.
    for (auto entry = lockedWeapons_.begin(); entry != lockedWeapons_.end();) {
        if (std::find(inventory_.begin(), inventory_.end(), entry->weapon) != inventory_.end()) {
            ++entry;
            continue;
        }
        // On failure the entry stays in the list, so its saved tick is not lost and a later pass
        // can try again.
        if (!RestoreWeapon(port, *entry, error)) {
            return false;
        }
        entry = lockedWeapons_.erase(entry);
    }
    // A lock is renewed only when it is about to run out. A weapon locked at tick 1000 holds 1000
    // + kLockAheadTicks and is not written again until the server tick is within kDueWithinTicks
    // of that value.
    const std::int32_t due = tick + kDueWithinTicks;
    const std::int32_t lock_tick = tick + kLockAheadTicks;
    for (const std::int32_t weapon : inventory_) {
        players::WeaponCooldown read;
        if (!port.GetWeaponCooldown(weapon, read, error)) {
            runtime::AssignErrorIfEmpty(error, kAttackLockCooldownRefused);
            return false;
        }
        const std::int32_t current = read.nextPrimaryAttackTick;
        // The reference is good only until the next EntryFor call, whose emplace_back may move the
        // entries.
        LockedWeapon& entry = EntryFor(weapon, read);
        // A reading equal to lockTick must not be saved, or the lock's own tick would replace the
        // weapon's. With savedTick 900 and lockTick 1200, a reading of 1200 keeps 900, while 1250
        // becomes the new savedTick and clears locked.
        if (!entry.locked || current != entry.lockTick) {
            // First seen, or the game set its own tick since the lock wrote one: that is the
            // weapon's own value now.
            entry.savedTick = current;
            entry.locked = false;
        }
        // Too far ahead to need a write. The entry keeps its state: an earlier lock stays locked,
        // and a long cooldown set by the game stays unlocked, so Release will not touch it.
        if (current > due) {
            continue;
        }
        if (current != lock_tick &&
            !port.SetWeaponCooldown(weapon, players::WeaponCooldown{lock_tick, read.mapToken},
                                    error)) {
            return false;
        }
        // Recorded only after the write succeeded. After a failed write lockTick still names the
        // last tick the lock really set.
        entry.lockTick = lock_tick;
        entry.locked = true;
    }
    return true;
}

// Keeps one entry per weapon handle. A new entry starts unlocked, which makes the caller take the
// current reading as the saved tick.
LockedWeapon& TrainingAttackLock::EntryFor(std::int32_t weapon,
                                           const players::WeaponCooldown& read) {
    const LockedWeapon fresh{.weapon = weapon,
                             .savedTick = read.nextPrimaryAttackTick,
                             .generation = read.mapToken,
                             .lockTick = 0,
                             .locked = false};
    const auto found = std::find_if(lockedWeapons_.begin(), lockedWeapons_.end(),
                                    [weapon](const LockedWeapon& e) { return e.weapon == weapon; });
    if (found == lockedWeapons_.end()) {
        return lockedWeapons_.emplace_back(fresh);
    }
    if (found->generation != read.mapToken) {
        // Saved on another map: nothing of it holds here.
        *found = fresh;
    }
    return *found;
}

// True means the entry can be dropped, not that a tick was written. False comes only from a failed
// read or write, and both callers then keep the entry.
bool TrainingAttackLock::RestoreWeapon(TrainingAttackLockPort& port, const LockedWeapon& entry,
                                       std::string& error) noexcept {
    error.clear();
    if (!entry.locked || !port.LookupEntity(entry.weapon)) {
        return true;
    }
    players::WeaponCooldown current;
    if (!port.GetWeaponCooldown(entry.weapon, current, error)) {
        runtime::AssignErrorIfEmpty(error, kAttackLockCooldownRefused);
        return false;
    }
    // Another map's weapon, a value the game changed since, or nothing to change: left alone.
    if (current.mapToken != entry.generation || current.nextPrimaryAttackTick != entry.lockTick ||
        entry.lockTick == entry.savedTick) {
        return true;
    }
    // With savedTick 900 and lockTick 1200, 900 is written back only while the weapon still reads
    // 1200.
    return port.SetWeaponCooldown(
        entry.weapon, players::WeaponCooldown{entry.savedTick, current.mapToken}, error);
}

// Tries every entry instead of stopping at the first failure, so one stubborn weapon does not keep
// the others locked. Without an active lock it succeeds at once.
bool TrainingAttackLock::Release(TrainingAttackLockPort& port, std::string& error) noexcept {
    error.clear();
    if (!active) {
        return true;
    }
    bool restored = true;
    std::string failure;
    // The entries that could not be restored move to the front, in their order, and stay.
    auto kept = lockedWeapons_.begin();
    for (auto entry = lockedWeapons_.begin(); entry != lockedWeapons_.end(); ++entry) {
        if (RestoreWeapon(port, *entry, failure)) {
            continue;
        }
        restored = false;
        // The first failure text is the one reported. Swapping moves it without allocating, which
        // suits a noexcept function.
        if (error.empty()) {
            error.swap(failure);
        }
        // With entries A, B, C where only B fails, B is copied to the front and the erase below
        // removes the other two. The test avoids assigning an entry to itself.
        if (kept != entry) {
            *kept = *entry;
        }
        ++kept;
    }
    lockedWeapons_.erase(kept, lockedWeapons_.end());
    // While an entry remains, the lock stays active with its player and pawn, so a later Release
    // or Apply can retry it.
    if (lockedWeapons_.empty()) {
        active = false;
        player_ = {};
        playerPawnHandle_ = -1;
    }
    inventory_.clear();
    return restored;
}

bool TrainingAttackLock::Apply(players::PlayerService& players, engine::EngineService& engine,
                               const players::PlayerRef& player, std::string& error) noexcept {
    PlayerServiceAttackLockPort port(players, &engine, listing_);
    return Apply(port, player, error);
}

bool TrainingAttackLock::Release(players::PlayerService& players, std::string& error) noexcept {
    // No engine is needed because restoring looks up entities and reads and writes cooldowns, but
    // never asks for the server tick.
    PlayerServiceAttackLockPort port(players, nullptr, listing_);
    return Release(port, error);
}

}  // namespace vorelix::spray
