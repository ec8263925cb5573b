// BotReplayPlaybackService: the firearm a bot takes up when it leaves its recording to engage
// its owner. One of its prepared primaries (else secondaries) that it still owns is selected,
// and a check queued on the module's tick group one tick on confirms it in hand, selecting again
// up to three selects in all; a failure is reported and reaches the stopped callback as the
// stop "trace-combat-weapon-failed".

#include <string>
#include <utility>
#include <vector>

#include "players/player_service.h"
#include "runtime/module_resource_scope.h"
#include "runtime/text_trim.h"
#include "training/services/bot_replay_playback_service.h"

namespace vorelix::training {
namespace {

// Counts the selects asked for, accepted or not. The count is tested before it is raised, so a
// fourth select is never made.
constexpr std::uint8_t kCombatSelectLimit = 3;

// A linear search that ignores case; an empty table holds no name.
bool InCatalogTable(std::span<const WeaponCatalogRow> table, std::string_view name) noexcept {
    for (const WeaponCatalogRow& row : table) {
        if (runtime::EqualsIgnoreCase(row.className, name)) {
            return true;
        }
    }
    return false;
}

// `owned` lists `handle` under `name` (ignoring case).
bool OwnsWeapon(std::span<const players::WeaponIdentity> owned, std::int32_t handle,
                std::string_view name) noexcept {
    // Handle and name must match in the same entry, so a handle now listed under another class
    // name does not count as the prepared weapon.
    for (const players::WeaponIdentity& weapon : owned) {
        if (weapon.handle == handle && runtime::EqualsIgnoreCase(weapon.className, name)) {
            return true;
        }
    }
    return false;
}

// Leaves the user id out, so a prepared identity that keeps -1 there still compares equal to the
// resolved bot.
players::PlayerRef CombatRef(const players::PlayerIdentity& identity) noexcept {
    return {identity.slot, identity.sessionId};
}

}  // namespace

// Walks the prepared weapons in their stored order and returns the active one if it qualifies,
// else the first that does, else null. The result points into preparedLoadout_ and is good only
// until that loadout is changed or dropped.
const BotReplayPreparedWeapon* BotReplayPlaybackService::PickPreparedFirearm(
    std::span<const WeaponCatalogRow> table, std::span<const players::WeaponIdentity> owned,
    std::int32_t active) const noexcept {
    if (!preparedLoadout_ || players_ == nullptr) {
        return nullptr;
    }
    const BotReplayPreparedWeapon* first = nullptr;
    for (const BotReplayPreparedWeapon& weapon : preparedLoadout_->weapons) {
        // Handles are stored unsigned; the cast turns 4294967295 back into -1, the value for no
        // weapon, which the test below skips.
        const auto handle = static_cast<std::int32_t>(weapon.handle);
        if (!InCatalogTable(table, weapon.className) || handle == -1 ||
            !players_->LookupEntity(handle) || !OwnsWeapon(owned, handle, weapon.className)) {
            continue;
        }
        // With handles 5 and 9 both qualifying and 9 in hand, 9 is returned although 5 comes
        // first, which spares a needless switch.
        if (handle == active) {
            return &weapon;
        }
        if (first == nullptr) {
            first = &weapon;
        }
    }
    return first;
}

const BotReplayPreparedWeapon* BotReplayPlaybackService::PickPreparedPrimaryFirearm(
    std::span<const players::WeaponIdentity> owned, std::int32_t active) const noexcept {
    return PickPreparedFirearm(kPrimaryWeaponRows, owned, active);
}

const BotReplayPreparedWeapon* BotReplayPlaybackService::PickPreparedSecondaryFirearm(
    std::span<const players::WeaponIdentity> owned, std::int32_t active) const noexcept {
    return PickPreparedFirearm(kSecondaryWeaponRows, owned, active);
}

// Starts the selection for the bot and owner of a stopped playback. A bot that is gone, dead or
// without a readable pawn ends it silently; a missing service, loadout, weapon list or firearm
// goes through FailCombatWeaponSelection and so reaches the stopped callback.
void BotReplayPlaybackService::BeginCombatWeaponSelection(
    const BotReplayPlaybackStopSummary& summary) noexcept {
    BusyScope busy(*this);
    const players::PlayerIdentity bot = summary.session.bot;
    const players::PlayerIdentity owner = summary.session.owner;
    if (players_ == nullptr || scope_ == nullptr) {
        FailCombatWeaponSelection(bot, owner, "player-or-scheduler-unavailable");
        return;
    }
    try {
        std::string error;
        bool alive = false;
        std::int32_t pawn = -1;
        const std::optional<players::PlayerRef> found = players_->ResolvePlayerObject(bot, error);
        if (!found || !players_->IsBot(*found) || !players_->IsAlive(*found, alive, error) ||
            !alive || !players_->GetPlayerPawnHandle(*found, pawn, error)) {
            return;
        }
        if (!preparedLoadout_ || !(CombatRef(preparedLoadout_->bot) == *found)) {
            FailCombatWeaponSelection(bot, owner, "prepared-loadout-unavailable");
            return;
        }
        // The prepared handles were taken for one pawn. With another pawn they say nothing about
        // what the bot now carries, so nothing is selected and no failure is raised.
        if (pawn != preparedLoadout_->pawnHandle) {
            return;
        }
        std::vector<players::WeaponIdentity> owned;
        error.clear();
        if (!players_->ListWeapons(bot, owned, error)) {
            FailCombatWeaponSelection(bot, owner, error);
            return;
        }
        std::int32_t active = -1;
        // An unreadable active weapon is no failure: -1 matches no candidate, so the first one
        // that qualifies is taken.
        if (!players_->GetActiveWeapon(*found, active, error)) {
            active = -1;
        }
        // The active weapon is compared only within one table, so an owned primary wins even while
        // a secondary is in hand.
        const BotReplayPreparedWeapon* chosen = PickPreparedPrimaryFirearm(owned, active);
        if (chosen == nullptr) {
            chosen = PickPreparedSecondaryFirearm(owned, active);
        }
        if (chosen == nullptr) {
            FailCombatWeaponSelection(bot, owner, "no-owned-prepared-firearm");
            return;
        }
        // The serial ties the selection to the current playback; later checks compare it with
        // playbackSerial_ and do nothing once another playback has taken over.
        combatWeaponSelection_.emplace(BotReplayCombatWeaponSelection{
            bot, owner, pawn, chosen->handle, chosen->className, playbackSerial_, 0});
        // The first check runs at once, so the first select goes out in this call and not a tick
        // later.
        ConfirmCombatWeaponSelection(playbackSerial_, true);
    } catch (...) {
        FailCombatWeaponSelection(bot, owner, "selection-exception");
    }
}

// One round of the check: bot and owner still fit, weapon still owned, weapon in hand. It then
// confirms, fails, or selects if needed and queues the next round.
void BotReplayPlaybackService::ConfirmCombatWeaponSelection(std::uint64_t serial,
                                                            bool first_call) noexcept {
    BusyScope busy(*this);
    if (!combatWeaponSelection_ || combatWeaponSelection_->playbackSerial != serial ||
        serial != playbackSerial_ || players_ == nullptr || scope_ == nullptr) {
        return;
    }
    // Copied out because the catch below still needs them when the selection may already be gone.
    const players::PlayerIdentity bot = combatWeaponSelection_->bot;
    const players::PlayerIdentity owner = combatWeaponSelection_->owner;
    try {
        BotReplayCombatWeaponSelection& selection = *combatWeaponSelection_;
        std::string error;
        bool alive = false;
        const std::optional<players::PlayerRef> human = players_->ResolvePlayerObject(owner, error);
        bool present =
            human && players_->IsHuman(*human) && players_->IsAlive(*human, alive, error) && alive;
        std::optional<players::PlayerRef> found;
        if (present) {
            found = players_->LookupPlayerBySlot(bot.slot, error);
            std::int32_t pawn = -1;
            // Still true from the owner's check, so it is reset before it is read for the bot.
            alive = false;
            present = found && found->sessionId == bot.sessionId && players_->IsBot(*found) &&
                      players_->IsAlive(*found, alive, error) && alive &&
                      players_->GetPlayerPawnHandle(*found, pawn, error) &&
                      pawn == selection.pawnHandle;
        }
        // A dead or departed owner or bot, or a changed pawn, is an ordinary end: the selection is
        // dropped without a report or a stopped callback.
        if (!present) {
            ClearCombatWeaponSelection();
            return;
        }

        const auto handle = static_cast<std::int32_t>(selection.weaponHandle);
        std::vector<players::WeaponIdentity> owned;
        // Kept apart from `error`, which earlier calls may have filled. Empty text here means the
        // listing gave no error of its own, and the fixed reason is used.
        std::string listing;
        if (!players_->LookupEntity(handle) || !players_->ListWeapons(bot, owned, listing) ||
            !OwnsWeapon(owned, handle, selection.weaponName)) {
            FailCombatWeaponSelection(
                bot, owner,
                listing.empty() ? std::string_view("prepared-firearm-not-owned") : listing);
            return;
        }

        std::int32_t active = -1;
        const bool read = players_->GetActiveWeapon(*found, active, error);
        if (read && active == handle) {
            // A weapon already in hand on the first call is not yet confirmed. It makes no select,
            // but the round queued below must find it in hand again.
            if (!first_call) {
                // Copied because a handler run by the report may drop the selection that holds the
                // name.
                const std::string name = selection.weaponName;
                ReportDiagnostic(2, "replay-combat-weapon-confirmed", name);
                ClearCombatWeaponSelection();
                return;
            }
        } else {
            // If the weapon never comes up, the first call and the next two ticks make selects 1,
            // 2 and 3, and the tick after them fails here.
            if (selection.selectAttempts >= kCombatSelectLimit) {
                FailCombatWeaponSelection(bot, owner, "active-weapon-unconfirmed");
                return;
            }
            ++selection.selectAttempts;
            // The result is dropped on purpose: what counts is the active weapon read in the next
            // round.
            static_cast<void>(players_->SelectWeapon(bot, handle, error));
        }

        // Tested again because the calls above may have dropped the selection or started another
        // playback, and then no round may be queued for this one.
        if (combatWeaponSelection_ && combatWeaponSelection_->playbackSerial == serial &&
            serial == playbackSerial_) {
            confirmationTaskId_ = scope_->TickTasks().ScheduleAfterTicksQueued(1, [this, serial] {
                if (combatWeaponSelection_ && combatWeaponSelection_->playbackSerial == serial &&
                    playbackSerial_ == serial) {
                    // Zeroed before the round runs, so that clearing the selection inside it does
                    // not try to cancel the very task that is running.
                    confirmationTaskId_ = 0;
                    ConfirmCombatWeaponSelection(serial, false);
                }
            });
            // An id of 0 stands for no task, here as in ClearCombatWeaponSelection. Without a
            // queued round the selection would stay open for good.
            if (confirmationTaskId_ == 0) {
                FailCombatWeaponSelection(bot, owner, "confirmation-schedule-failed");
            }
        }
    } catch (...) {
        FailCombatWeaponSelection(bot, owner, "confirmation-exception");
    }
}

// Cancels the queued round before its id is forgotten, then drops the selection. Calling it with
// nothing pending does no harm.
void BotReplayPlaybackService::ClearCombatWeaponSelection() noexcept {
    if (scope_ != nullptr && confirmationTaskId_ != 0) {
        static_cast<void>(scope_->TickTasks().Cancel(confirmationTaskId_));
    }
    confirmationTaskId_ = 0;
    combatWeaponSelection_.reset();
}

// Drops the selection, reports the reason, then calls the stopped callback with a summary that
// carries just the bot, the owner and the stop reason. Clearing comes first, so a selection begun
// by a handler is not wiped here.
void BotReplayPlaybackService::FailCombatWeaponSelection(const players::PlayerIdentity& bot,
                                                         const players::PlayerIdentity& owner,
                                                         std::string_view reason) noexcept {
    BusyScope busy(*this);
    // The identities and the reason may live in the selection this drops.
    const players::PlayerIdentity stoppedBot = bot;
    const players::PlayerIdentity stoppedOwner = owner;
    std::string text;
    try {
        // If the copy throws, the text stays empty and the failure is still reported and passed
        // on.
        text.assign(reason.empty() ? std::string_view("weapon-unavailable") : reason);
    } catch (...) {
    }
    ClearCombatWeaponSelection();
    ReportDiagnostic(3, "replay-combat-weapon-select-failed", text);
    if (!stopped_) {
        return;
    }
    // An exception from the callback must not leave this noexcept function, which would terminate
    // the process; it is reported instead.
    try {
        BotReplayPlaybackStopSummary summary;
        summary.session.bot = stoppedBot;
        summary.session.owner = stoppedOwner;
        summary.stopReason = "trace-combat-weapon-failed";
        stopped_(summary);
    } catch (...) {
        ReportDiagnostic(3, "replay-combat-weapon-failure-handler", "callback-failed");
    }
}

}  // namespace vorelix::training
