// The replay bot's loadout (strip, give exactly the recording's weapons, hold frame zero's) and
// the per-frame weapon selection with its pacing: a select at the first frame that names a
// weapon, again 8 and 24 frames later (the second after one inventory check), and the give-up 16
// frames after the third.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/replay_weapon_names.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"
#include "training/services/bot_replay_playback_service.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kKnife = "weapon_knife";
constexpr std::string_view kNoPlayerService = "Replay player service is unavailable.";
constexpr std::string_view kPawnUnavailable = "Replay Bot Pawn is unavailable.";
constexpr std::string_view kMissingWeapon = "Replay Bot does not own required weapon: ";
constexpr std::string_view kLoadoutFailed = "Replay Bot loadout preparation failed.";
constexpr std::string_view kHandleUnavailable = "Replay weapon handle unavailable.";
constexpr std::string_view kUnconfirmed = "replay-weapon-selection-unconfirmed";

// Selects made for one pending weapon before the give-up.
constexpr std::uint8_t kSelectionAttemptLimit = 3;
// Wait after the first select, counted in recording frames and not in ticks or seconds.
constexpr std::uint64_t kFirstRetryFrames = 8;
// Wait after the second select, and again after the third before the give-up.
constexpr std::uint64_t kLaterRetryFrames = 16;

// The same slot and session; the user id is not compared (a prepared bot keeps -1).
bool SameBot(const players::PlayerIdentity& a, const players::PlayerIdentity& b) noexcept {
    return a.slot == b.slot && a.sessionId == b.sessionId;
}

// A handle as the messages print it: its unsigned 32 bits (-1 is 4294967295).
std::string HandleText(std::int32_t handle) {
    return std::to_string(static_cast<std::uint32_t>(handle));
}

// Keeps a failed read apart from a read that returned -1, which prints as 4294967295.
std::string ActiveText(bool read, std::int32_t active) {
    return read ? HandleText(active) : std::string("unreadable");
}

// Fills an empty error field in the messages. The result views the argument, so that string must
// outlive it.
std::string_view TextOrNone(std::string_view text) noexcept {
    return text.empty() ? std::string_view("none") : text;
}

// Returns the first entry of that name, ignoring case, or null. The pointer is void once the
// vector grows or is moved from.
const BotReplayPreparedWeapon* FindPrepared(const std::vector<BotReplayPreparedWeapon>& weapons,
                                            std::string_view name) noexcept {
    for (const BotReplayPreparedWeapon& weapon : weapons) {
        if (runtime::EqualsIgnoreCase(weapon.className, name)) {
            return &weapon;
        }
    }
    return nullptr;
}

}  // namespace

// Leaves preparedLoadout_ filled only if every required weapon is owned with a live handle; each
// failure path drops it, so an older loadout is never mistaken for the result of this call.
// Weapons the bot already holds are kept when the same bot and pawn were prepared before and
// nothing required is missing; otherwise it is stripped and given all of them.
void BotReplayPlaybackService::ReconcileLoadout(const players::PlayerIdentity& bot,
                                                const BotReplayRecording& recording,
                                                std::string& error) noexcept {
    error.clear();
    if (players_ == nullptr) {
        preparedLoadout_.reset();
        runtime::AssignErrorView(error, kNoPlayerService);
        return;
    }
    const auto fail = [&] { preparedLoadout_.reset(); };
    try {
        const players::PlayerRef ref = players::RefOf(bot);
        bool alive = false;
        std::int32_t pawn = -1;
        // A human in the slot is refused here, ahead of the strip below, so a player never loses
        // weapons to a stale bot identity.
        if (players_->IsHuman(ref) || !players_->IsAlive(ref, alive, error) || !alive ||
            !players_->GetPlayerPawnHandle(ref, pawn, error) || !players_->LookupEntity(pawn)) {
            fail();
            // Keeps the more exact text if one of the calls above left one.
            runtime::AssignErrorIfEmpty(error, kPawnUnavailable);
            return;
        }

        const std::vector<std::string> required = BuildRequiredReplayWeapons(recording);
        std::string combat =
            recording.frames.empty()
                ? std::string()
                : NormalizeKnifeWeaponName(recording.frames.front().activeWeaponDesignerName);
        // A recording without frames, or whose first frame names no weapon, starts with the knife.
        if (combat.empty()) {
            combat.assign(kKnife);
        }

        std::vector<players::WeaponIdentity> listed;
        bool reuse = false;
        // Reuse needs the same slot, session and pawn. A new pawn is always stripped and equipped
        // afresh, since the stored record describes the old one.
        if (preparedLoadout_.has_value() && SameBot(preparedLoadout_->bot, bot) &&
            preparedLoadout_->pawnHandle == pawn) {
            if (!players_->ListWeapons(bot, listed, error)) {
                fail();
                return;
            }
            reuse = true;
            const std::span<const players::WeaponIdentity> owned(listed);
            // One missing name is enough to give up reuse: with two of three weapons owned, all
            // three are given again after the strip.
            for (const std::string& name : required) {
                if (FindWeaponByName(owned, name) == owned.end()) {
                    reuse = false;
                    break;
                }
            }
        }
        if (!reuse) {
            if (!players_->RemoveWeapons(bot, error)) {
                fail();
                return;
            }
            for (const std::string& name : required) {
                // A refused give ends the call after the strip, so the bot is left with just the
                // weapons given before it and no prepared loadout.
                if (!players_->GiveNamedItem(bot, name, error).has_value()) {
                    fail();
                    return;
                }
            }
            // Read again because the strip and the gives have made the earlier list worthless.
            if (!players_->ListWeapons(bot, listed, error)) {
                fail();
                return;
            }
        }

        std::vector<BotReplayPreparedWeapon> weapons;
        weapons.reserve(required.size());
        const std::span<const players::WeaponIdentity> owned(listed);
        // Handles come from the listing and not from the gives, so reused and newly given weapons
        // pass the same test: listed by name, handle not -1, entity alive.
        for (const std::string& name : required) {
            const auto found = FindWeaponByName(owned, name);
            if (found == owned.end() || found->handle == -1 ||
                !players_->LookupEntity(found->handle)) {
                fail();
                runtime::AssignErrorJoined(error, kMissingWeapon, name);
                ReportDiagnostic(3, "replay-loadout-missing-weapon", error);
                return;
            }
            weapons.push_back({name, static_cast<std::uint32_t>(found->handle)});
        }

        // Null when the first frame's weapon is not among the required ones; the loadout is then
        // still valid, only nothing is selected here.
        if (const BotReplayPreparedWeapon* selected = FindPrepared(weapons, combat)) {
            const auto handle = static_cast<std::int32_t>(selected->handle);
            if (players_->LookupEntity(handle)) {
                // A refused selection leaves frame zero's weapon to the playback's own selection.
                std::string refused;
                static_cast<void>(players_->SelectWeapon(bot, handle, refused));
            }
        }

        // Stored last, once every weapon has been verified, so a half-built loadout is never
        // visible to the other methods.
        preparedLoadout_.emplace();
        preparedLoadout_->bot = {bot.slot, -1, bot.sessionId};
        preparedLoadout_->pawnHandle = pawn;
        preparedLoadout_->weapons = std::move(weapons);
    } catch (...) {
        fail();
        runtime::AssignErrorView(error, kLoadoutFailed);
    }
}

// Tells whether the stored loadout still fits the bot and this recording, without giving, removing
// or selecting anything. A failed read or an exception counts as not current, and the error texts
// are dropped.
bool BotReplayPlaybackService::IsPreparedLoadoutCurrent(
    const players::PlayerIdentity& bot, const BotReplayRecording& recording) noexcept {
    if (!preparedLoadout_.has_value() || players_ == nullptr) {
        return false;
    }
    try {
        const players::PlayerRef ref = players::RefOf(bot);
        std::string ignored;
        bool alive = false;
        if (players_->IsHuman(ref) || !players_->IsAlive(ref, alive, ignored) || !alive ||
            !players_->ResolvePlayerObject(bot, ignored).has_value()) {
            return false;
        }
        std::int32_t controllerHandle = -1;
        void* controller = nullptr;
        std::int32_t pawn = -1;
        void* pawnEntity = nullptr;
        // Takes the pawn from the controller's own handle field and needs that handle to resolve
        // to an entity, so a stale pawn handle fails here.
        if (!players_->ResolveController(bot, controllerHandle, controller, ignored) ||
            !players_->ResolveEntityHandleField(controller, players::player_field::kPlayerPawn,
                                                "PlayerPawn", pawn, pawnEntity, ignored)) {
            return false;
        }
        const BotReplayPreparedLoadout& prepared = *preparedLoadout_;
        // A bot that has changed pawns since the preparation fails, even if it owns weapons of the
        // same names.
        if (!SameBot(prepared.bot, bot) || prepared.pawnHandle != pawn) {
            return false;
        }
        std::vector<players::WeaponIdentity> listed;
        if (!players_->ListWeapons(bot, listed, ignored)) {
            return false;
        }
        const std::span<const players::WeaponIdentity> owned(listed);
        // Checked by weapon and not by recording: a loadout prepared for another recording passes
        // if it covers all names this one needs.
        for (const std::string& name : BuildRequiredReplayWeapons(recording)) {
            const BotReplayPreparedWeapon* weapon = FindPrepared(prepared.weapons, name);
            if (weapon == nullptr) {
                return false;
            }
            const auto handle = static_cast<std::int32_t>(weapon->handle);
            const auto found = FindWeaponByName(owned, name);
            // The listed weapon must be the very one prepared. If handle 40 was stored and the bot
            // now holds the same class under 52, the loadout is not current.
            if (!players_->LookupEntity(handle) || found == owned.end() ||
                found->handle != handle) {
                return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Works toward the weapon the frame names, keeping its progress in session.weapon between calls. A
// name is pending from the first frame that asks for it until it is seen in hand, then confirmed.
// Each due call finds a handle, reads the active weapon, and then confirms, selects again or gives
// up.
void BotReplayPlaybackService::ReconcileWeaponInventory(
    const players::PlayerIdentity& bot, const BotReplayFrame& frame, std::uint64_t frame_index,
    BotReplayPlaybackSession& session) noexcept {
    if (players_ == nullptr) {
        return;
    }
    try {
        BotReplayWeaponState& state = session.weapon;
        const std::string_view name = runtime::TrimWhitespace(frame.activeWeaponDesignerName);
        // Quick way out for frames that repeat the confirmed weapon, taken before the normalized
        // name is built.
        if (state.pendingWeapon.empty() && runtime::EqualsIgnoreCase(name, state.confirmedWeapon)) {
            return;
        }
        const std::string weapon = NormalizeKnifeWeaponName(name);
        // The second comparison catches knife names that differ in the frame but normalize to the
        // confirmed one. An empty name changes nothing, so a pending weapon simply waits for the
        // next frame that names one.
        if (weapon.empty() || (state.pendingWeapon.empty() &&
                               runtime::EqualsIgnoreCase(weapon, state.confirmedWeapon))) {
            return;
        }
        // Another name restarts the pacing: with two attempts spent on one weapon, a frame naming
        // a different one sets the count to 0 and selects at once.
        if (!runtime::EqualsIgnoreCase(weapon, state.pendingWeapon)) {
            state.confirmedWeapon.clear();
            state.pendingWeapon = weapon;
            state.requestedWeaponHandle = -1;
            state.nextSelectionFrame = frame_index;
            state.selectionAttempts = 0;
            state.selectionAbandoned = false;
        }
        // Between attempts even the active weapon is not read, so a select that works at frame 100
        // is confirmed at frame 108 at the earliest. An abandoned weapon stays so until a frame
        // names another.
        if (state.selectionAbandoned || frame_index < state.nextSelectionFrame) {
            return;
        }

        // The handle to select: the one asked for before while it lives, else the prepared
        // loadout's, else a new one.
        std::string giveError;
        if (!players_->LookupEntity(state.requestedWeaponHandle)) {
            state.requestedWeaponHandle = -1;
            if (preparedLoadout_.has_value() && SameBot(preparedLoadout_->bot, bot)) {
                for (const BotReplayPreparedWeapon& prepared : preparedLoadout_->weapons) {
                    const auto handle = static_cast<std::int32_t>(prepared.handle);
                    if (runtime::EqualsIgnoreCase(prepared.className, weapon) &&
                        players_->LookupEntity(handle)) {
                        state.requestedWeaponHandle = handle;
                        break;
                    }
                }
            }
            if (state.requestedWeaponHandle == -1) {
                if (const std::optional<std::int32_t> given =
                        players_->GiveNamedItem(bot, weapon, giveError)) {
                    state.requestedWeaponHandle = *given;
                    // Stored so that the next request for this weapon finds the handle in the
                    // loadout and does not give a second one.
                    RecordPreparedWeapon(bot, weapon, static_cast<std::uint32_t>(*given));
                }
            }
        }

        std::string readError;
        std::int32_t active = -1;
        bool read = false;
        if (const std::optional<players::PlayerRef> ref =
                players_->ResolvePlayerObject(bot, readError)) {
            read = players_->GetActiveWeapon(*ref, active, readError);
        }
        // A failed read may have left something in `active`; -1 keeps it out of the comparisons
        // and messages.
        if (!read) {
            active = -1;
        }

        const bool requestedActive =
            read && state.requestedWeaponHandle != -1 && active == state.requestedWeaponHandle;
        // A count of 1 means the first select has had its 8 frames without effect. The select
        // further down raises the count to 2 in this same call, so the inventory is checked once
        // per pending weapon.
        if (state.selectionAttempts == 1 && !requestedActive) {
            std::vector<players::WeaponIdentity> listed;
            std::string listError;
            std::string_view result;
            const bool listedOk = players_->ListWeapons(bot, listed, listError);
            const std::span<const players::WeaponIdentity> owned(listed);
            const auto found = listedOk ? FindWeaponByName(owned, weapon) : owned.end();
            if (!listedOk) {
                // The handle in use is kept, and the second select is still tried with it.
                result = "unavailable";
            } else if (found != owned.end()) {
                // The listing overrides the handle asked for so far, which may belong to an entity
                // the bot does not carry.
                state.requestedWeaponHandle = found->handle;
                RecordPreparedWeapon(bot, weapon, static_cast<std::uint32_t>(found->handle));
                result = "owned";
            } else if (const std::optional<std::int32_t> given =
                           players_->GiveNamedItem(bot, weapon, listError)) {
                state.requestedWeaponHandle = *given;
                RecordPreparedWeapon(bot, weapon, static_cast<std::uint32_t>(*given));
                result = "given";
            } else {
                result = "give-failed";
            }
            if (DiagnosticsEnabled()) {
                // Taken before the report, since `state` refers into the session and must not be
                // touched if a handler ends the playback.
                const std::uint64_t serial = playbackSerial_;
                ReportDiagnostic(1, "replay-weapon-inventory-reconciled",
                                 "frame=" + std::to_string(frame_index) + " weapon=" + weapon +
                                     " result=" + std::string(result) +
                                     " requestedHandle=" + HandleText(state.requestedWeaponHandle) +
                                     " error=" + std::string(TextOrNone(listError)));
                if (playbackSerial_ != serial) {
                    // The note's handler ended the playback: its session is gone.
                    return;
                }
            }
        }

        // Compared anew and not through requestedActive: the inventory check may just have
        // replaced the handle with that of the weapon already in hand, which then confirms without
        // another select.
        if (state.requestedWeaponHandle != -1 && read && active == state.requestedWeaponHandle) {
            state.confirmedWeapon = weapon;
            state.pendingWeapon.clear();
            state.requestedWeaponHandle = -1;
            // The state is settled before the report, and nothing after it touches the session,
            // which a handler may have ended.
            if (DiagnosticsEnabled()) {
                ReportDiagnostic(1, "replay-weapon-selection-confirmed",
                                 "frame=" + std::to_string(frame_index) + " weapon=" + weapon +
                                     " attempts=" + std::to_string(state.selectionAttempts) +
                                     " activeHandle=" + HandleText(active));
            }
            return;
        }

        if (state.selectionAttempts < kSelectionAttemptLimit) {
            // Used only when there is no handle to select. The give's error comes first, as the
            // direct cause; the read error is second choice.
            const std::string& setAside = !giveError.empty() ? giveError : readError;
            std::string selectError;
            std::string_view result;
            std::string_view text;
            if (state.requestedWeaponHandle != -1) {
                result = players_->SelectWeapon(bot, state.requestedWeaponHandle, selectError)
                             ? "accepted"
                             : "rejected";
                text = selectError;
            } else {
                result = "missing-handle";
                text = setAside.empty() ? kHandleUnavailable : std::string_view(setAside);
            }
            // Counted even when the select is rejected or no handle exists, so a weapon that
            // cannot be had still reaches the give-up.
            ++state.selectionAttempts;
            // With the first select at frame 100, the count of 1 sets 108, the count of 2 sets 124
            // and the count of 3 sets 140, where the limit is met and the weapon is abandoned if
            // still not in hand.
            state.nextSelectionFrame =
                frame_index +
                (state.selectionAttempts == 1 ? kFirstRetryFrames : kLaterRetryFrames);
            if (DiagnosticsEnabled()) {
                ReportDiagnostic(1, "replay-weapon-selection-attempt",
                                 "frame=" + std::to_string(frame_index) + " weapon=" + weapon +
                                     " attempt=" + std::to_string(state.selectionAttempts) +
                                     " selectResult=" + std::string(result) +
                                     " activeHandle=" + ActiveText(read, active) +
                                     " requestedHandle=" + HandleText(state.requestedWeaponHandle) +
                                     " error=" + std::string(TextOrNone(text)));
            }
            return;
        }

        // Set before the report, so the failure is reported once per pending weapon and later
        // frames with the same name return early.
        state.selectionAbandoned = true;
        // Asks for a handler alone, unlike the notes above, which go by DiagnosticsEnabled();
        // without one the message is not built.
        if (diagnostic_) {
            ReportDiagnostic(3, kUnconfirmed,
                             "frame=" + std::to_string(frame_index) + " weapon=" + weapon +
                                 " attempts=" + std::to_string(state.selectionAttempts) +
                                 " activeHandle=" + ActiveText(read, active) +
                                 " requestedHandle=" + HandleText(state.requestedWeaponHandle));
        }
    } catch (...) {
        // The report gets its own guard, because an exception leaving this handler would end the
        // process through noexcept.
        try {
            ReportDiagnostic(3, kUnconfirmed, "exception");
        } catch (...) {
        }
    }
}

// Replaces the handle stored under the name or appends a new entry, but only in a loadout that
// belongs to this bot; otherwise it does nothing. PickPreparedFirearm and the handle lookup above
// read these entries, so a weapon given during playback is known to them too.
void BotReplayPlaybackService::RecordPreparedWeapon(const players::PlayerIdentity& bot,
                                                    std::string_view name,
                                                    std::uint32_t handle) noexcept {
    if (!preparedLoadout_.has_value() || !preparedLoadout_->bot.IsComplete() || !bot.IsComplete() ||
        !SameBot(preparedLoadout_->bot, bot)) {
        return;
    }
    std::vector<BotReplayPreparedWeapon>& weapons = preparedLoadout_->weapons;
    for (BotReplayPreparedWeapon& weapon : weapons) {
        if (runtime::EqualsIgnoreCase(weapon.className, name)) {
            weapon.handle = handle;
            return;
        }
    }
    try {
        weapons.push_back({std::string(name), handle});
    } catch (...) {
        // The weapon is found again by the next inventory check.
    }
}

}  // namespace vorelix::training
