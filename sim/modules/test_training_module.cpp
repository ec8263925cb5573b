#include "sim/modules/test_training_module.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "i18n/localizer.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/host/training_module_host.h"
#include "training/host/training_module_services.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_menu_pages.h"
#include "ui/menu_page.h"
#include "ui/menu_service.h"

namespace vorelix::sim::modules {

namespace {

// The "%.*s" precision must be an int, and the views printed with it need not end in a null
// character.
int Length(std::string_view text) {
    return static_cast<int>(text.size());
}

}  // namespace

void TestTrainingModule::Prepare(const training::TrainingModuleServices& services) noexcept {
    Bind(services.players, services.loadout);
    BindMenus(services.menus, services.localizer);
    resources_.Prepare(services);
}

// The order matters: closing a page needs `menus_`, and the resources are cleaned up before this
// module forgets its own services. With `menus_` already null, MenuOpen would be false for every
// slot and no page would be closed through the service.
void TestTrainingModule::Reset() noexcept {
    CloseMenus();
    resources_.Reset();
    menus_ = nullptr;
    localizer_ = nullptr;
    players_ = nullptr;
    loadout_ = nullptr;
    equipment_.reset();
    running_ = false;
}

// Gives the first human the module's weapons. With `apply` false (Start) GiveLoadout hands them
// out without looking at the record; with `apply` true (Reconfigure) ApplyLoadout also gets the
// record, when there is one, and reports through `reused` whether it used it. A failure is printed
// and does not stop the session from starting.
void TestTrainingModule::EquipTrainingPlayer(bool apply) noexcept {
    if (!givesLoadout_ || players_ == nullptr || loadout_ == nullptr) {
        return;
    }
    try {
        std::string error;
        training::TrainingPlayerLoadout given;
        // Only ApplyLoadout sets this, so a Start prints reused=no.
        bool reused = false;
        // Without a human the identity stays empty, and the service refuses it with its own
        // sentence.
        players::PlayerIdentity player;
        if (const std::optional<players::PlayerRef> human = players_->FindFirstHuman(error)) {
            player = players_->CurrentIdentity(*human);
        }
        const bool done =
            apply ? loadout_->ApplyLoadout(*players_, player, name_, training::WeaponSlot::kPrimary,
                                           {}, equipment_ ? &*equipment_ : nullptr, given, reused,
                                           error)
                  : loadout_->GiveLoadout(*players_, player, name_, training::WeaponSlot::kPrimary,
                                          {}, given, error);
        if (!done) {
            // A record of weapons that may no longer be held must not reach the next apply;
            // without one, that apply is passed null.
            equipment_.reset();
            const std::string safeError = runtime::ConsoleSafeText(error);
            runtime::Log::Printf("[VORELIX] test module %.*s: loadout failed: %s\n", Length(name_),
                                 name_.data(), safeError.c_str());
            return;
        }
        KeepEquipment(player, given);
        // value_or returns a new string, which this const reference keeps alive to the end of the
        // block, past the print below.
        const std::string& secondary = given.weapons.secondary.value_or(std::string("none"));
        runtime::Log::Printf(
            "[VORELIX] test module %.*s: loadout primary=%s secondary=%s knife=%s reused=%s\n",
            Length(name_), name_.data(), given.weapons.primary.c_str(), secondary.c_str(),
            given.weapons.knife.c_str(), reused ? "yes" : "no");
    } catch (...) {
        // Out of memory for the record or the line: the next apply gives anew.
        equipment_.reset();
    }
}

// Replaces the record with one for `given`. Both callers have checked `players_` for null, and
// both catch what this throws and then drop the record, so a half-filled one is not kept.
void TestTrainingModule::KeepEquipment(const players::PlayerIdentity& player,
                                       const training::TrainingPlayerLoadout& given) {
    // The record names the PlayerPawn that holds the weapons now.
    players::PlayerEntities entities;
    std::string ignored;
    players_->ResolvePlayerEntities(player, players::PlayerEntityMode::kPlayerPawn, entities,
                                    ignored);
    equipment_.emplace().Assign(player, entities.playerPawnHandle, given);
}

// The non-throwing front of ReplaceEquipment: it turns running out of memory into an error text
// and prints one equip line whatever the outcome.
bool TestTrainingModule::SelectEquipment(const players::PlayerRef& player, std::uint8_t slotKind,
                                         std::string_view weaponClass,
                                         std::string& error) noexcept {
    error.clear();
    bool done = false;
    try {
        done = ReplaceEquipment(player, slotKind, weaponClass, error);
    } catch (...) {
        // Out of memory: the next apply gives anew.
        equipment_.reset();
        runtime::AssignErrorJoined(error, "Test module ", name_, " equipment selection failed.");
    }
    PrintEquip(slotKind, weaponClass, done, error);
    return done;
}

// Changes one slot's weapon in two steps: the new class is stored as the module's choice, then the
// player's weapon is replaced from that choice. If the second step fails, the earlier choice is
// stored back.
bool TestTrainingModule::ReplaceEquipment(const players::PlayerRef& player, std::uint8_t slotKind,
                                          std::string_view weaponClass, std::string& error) {
    if (!givesLoadout_ || players_ == nullptr || loadout_ == nullptr) {
        runtime::AssignErrorView(error, training::kModuleEquipmentUnavailableText);
        return false;
    }
    const training::TrainingPlayerStatus status = GetTrainingPlayerStatus();
    // Outside a running session the status is not engaged, so the request is refused. Slot and
    // session id must both match: someone who has since taken the same slot under another session
    // id is not the player asked for.
    if (!status.engaged ||
        players::PlayerRef{status.player.slot, status.player.sessionId} != player) {
        runtime::AssignErrorJoined(error, "Test module ", name_,
                                   " equipment requires its training player.");
        return false;
    }
    const auto slot = static_cast<training::WeaponSlot>(slotKind);
    // What a failed replace stores back: the choice the module used before.
    const training::TrainingLoadoutWeapons before = loadout_->ResolveForModule(name_);
    // Has to come before ReplaceSlotWeapon, which is told only the module and the slot and not the
    // weapon class.
    if (!loadout_->SetSlot(name_, slot, weaponClass)) {
        runtime::AssignErrorJoined(error, "Test module ", name_,
                                   " equipment selection is not available for this module.");
        return false;
    }
    training::TrainingPlayerLoadout given;
    if (!loadout_->ReplaceSlotWeapon(*players_, status.player, name_, slot,
                                     equipment_ ? &*equipment_ : nullptr, given, error)) {
        // Primary and knife have an earlier value to go back to, while the secondary is optional
        // and may have none. A failed primary replace, for example, stores `before.primary` again.
        const std::optional<std::string> previous =
            slot == training::WeaponSlot::kPrimary     ? std::optional(before.primary)
            : slot == training::WeaponSlot::kSecondary ? before.secondary
                                                       : std::optional(before.knife);
        if (previous) {
            loadout_->SetSlot(name_, slot, *previous);
        }
        equipment_.reset();
        return false;
    }
    KeepEquipment(status.player, given);
    return true;
}

// Both texts pass through ConsoleSafeText before they are printed. Kind 1 with class
// "weapon_deagle" that succeeds ends in "equip kind=1 weapon=weapon_deagle -> ok"; a failure ends
// in "failed: " and the error.
void TestTrainingModule::PrintEquip(std::uint8_t slotKind, std::string_view weaponClass, bool done,
                                    std::string_view error) const noexcept {
    try {
        const std::string safeClass = runtime::ConsoleSafeText(weaponClass);
        const std::string outcome =
            done ? std::string("ok") : "failed: " + runtime::ConsoleSafeText(error);
        runtime::Log::Printf("[VORELIX] test module %.*s: equip kind=%u weapon=%s -> %s\n",
                             Length(name_), name_.data(), static_cast<unsigned>(slotKind),
                             safeClass.c_str(), outcome.c_str());
    } catch (...) {
        // Out of memory for the line: the result still goes back.
    }
}

void TestTrainingModule::OnMapBegin(std::string_view map, std::uint64_t mapGeneration) {
    const std::string safeMap = runtime::ConsoleSafeText(map);
    // The cast matches %llu on platforms where std::uint64_t is unsigned long.
    runtime::Log::Printf("[VORELIX] test module %.*s: map-begin map=%s generation=%llu\n",
                         Length(name_), name_.data(), safeMap.c_str(),
                         static_cast<unsigned long long>(mapGeneration));
}

void TestTrainingModule::OnMapEnd() {
    runtime::Log::Printf("[VORELIX] test module %.*s: map-end\n", Length(name_), name_.data());
}

// Succeeds whatever becomes of the loadout, and leaves the error text untouched. The session id
// reaches the resources before the commands are registered, so a command does not run against the
// previous session. `running_` comes last; EquipTrainingPlayer can work before it because it looks
// up the human itself, while GetTrainingPlayerStatus reports nobody until it is set.
bool TestTrainingModule::Start(const training::StartTrainingPayload& payload, bool switchedModule,
                               std::uint64_t sessionId, std::string&) {
    const std::string safeMap = runtime::ConsoleSafeText(payload.map);
    runtime::Log::Printf("[VORELIX] test module %.*s: start session=%llu map=%s\n", Length(name_),
                         name_.data(), static_cast<unsigned long long>(sessionId), safeMap.c_str());
    NoteSession(payload, sessionId);
    EquipTrainingPlayer(false);
    resources_.StartSession(sessionId, switchedModule);
    resources_.RegisterCommands();
    running_ = true;
    return true;
}

// Keeps the commands and bot services as the last Start left them: only the noted session and the
// loadout change. Applying instead of giving lets weapons from the existing record be reused.
bool TestTrainingModule::Reconfigure(const training::StartTrainingPayload& payload,
                                     std::uint64_t sessionId, std::string&) {
    const std::string safeMap = runtime::ConsoleSafeText(payload.map);
    runtime::Log::Printf("[VORELIX] test module %.*s: reconfigure session=%llu map=%s\n",
                         Length(name_), name_.data(), static_cast<unsigned long long>(sessionId),
                         safeMap.c_str());
    NoteSession(payload, sessionId);
    EquipTrainingPlayer(true);
    running_ = true;
    return true;
}

// Keeps the bound services, so another Start can follow without a Prepare; only Reset drops them.
// The resources get the reason's name as their clean-up reason.
void TestTrainingModule::Stop(training::TrainingStopReason reason) {
    const std::string_view reasonName = training::TrainingStopReasonName(reason);
    runtime::Log::Printf("[VORELIX] test module %.*s: stop reason=%.*s\n", Length(name_),
                         name_.data(), Length(reasonName), reasonName.data());
    CloseMenus();
    resources_.CleanUp(reasonName);
    running_ = false;
}

// Engaged means that a session runs and a human is found at this moment. Nothing is cached, so a
// player who leaves is gone from the next answer.
training::TrainingPlayerStatus TestTrainingModule::GetTrainingPlayerStatus() {
    if (!running_ || players_ == nullptr) {
        return {};
    }
    std::string error;
    const std::optional<players::PlayerRef> human = players_->FindFirstHuman(error);
    if (!human) {
        return {};
    }
    return {.player = players_->CurrentIdentity(*human), .engaged = true, .restartPending = false};
}

// The event is not looked at: any spawn, a bot's included, binds the fence again to the first
// human's current MovementServices.
void TestTrainingModule::OnPlayerSpawn(const events::PlayerSpawnEvent&) {
    resources_.RebindFence();
}

// The value named `pawn` goes on as the MovementServices that the resources compare with the
// fenced player's; the three calls below pass theirs the same way.
bool TestTrainingModule::WantsUserCmdSnapshot(std::uint64_t pawn) {
    return resources_.WantsUserCmd(pawn);
}

void TestTrainingModule::ObserveUserCmdSnapshot(std::uint64_t pawn,
                                                const movement::UserCmdSnapshot& snapshot) {
    resources_.ObserveUserCmd(pawn, snapshot);
}

bool TestTrainingModule::WantsBotUserCmdOverride(std::uint64_t pawn) {
    return resources_.WantsBotUserCmd(pawn);
}

bool TestTrainingModule::OverrideBotUserCmd(std::uint64_t pawn,
                                            movement::UserCmdSnapshot& snapshot) {
    return resources_.OverrideBotUserCmd(pawn, snapshot);
}

bool TestTrainingModule::HandlesMenuInput(std::int32_t playerSlot) {
    return running_ && MenuOpen(playerSlot);
}

bool TestTrainingModule::ToggleMenu(std::int32_t playerSlot, std::string& error) {
    error.clear();
    // Checked here because MenuOpen is merely false for a slot out of range, and OpenMenu would
    // then index `menuHandles_` with it.
    if (!players::IsPlayerSlot(playerSlot)) {
        runtime::AssignErrorJoined(error, "Test module ", name_,
                                   " menu requires a valid player slot.");
        return false;
    }
    if (MenuOpen(playerSlot)) {
        CloseMenu(playerSlot);
        return true;
    }
    return OpenMenu(playerSlot, error);
}

// The menu has a single page, so going back closes it. A slot out of range gets the same refusal
// as a closed menu.
bool TestTrainingModule::MenuBack(std::int32_t playerSlot, std::string& error) {
    error.clear();
    if (!MenuOpen(playerSlot)) {
        runtime::AssignErrorJoined(error, "Test module ", name_,
                                   " has no menu open for the player slot.");
        return false;
    }
    CloseMenu(playerSlot);
    return true;
}

// The id is set outside the try and so survives running out of memory. Map and locale are cleared
// together, so that one session's map is never paired with another's locale.
void TestTrainingModule::NoteSession(const training::StartTrainingPayload& payload,
                                     std::uint64_t sessionId) {
    sessionId_ = sessionId;
    try {
        map_ = payload.map;
        locale_ = payload.locale;
    } catch (...) {
        // Out of memory: the page shows no map and the default locale.
        map_.clear();
        locale_.clear();
    }
}

// IsOpen knows only the slot, so the live handle is what ties the open page to this module. The
// range check must stay first, as it guards the array index. A true result also means that
// `menus_` is not null, which CloseMenu relies on.
bool TestTrainingModule::MenuOpen(std::int32_t playerSlot) const noexcept {
    return players::IsPlayerSlot(playerSlot) && menus_ != nullptr &&
           menuHandles_[static_cast<std::size_t>(playerSlot)].IsAlive() &&
           menus_->IsOpen(playerSlot);
}

bool TestTrainingModule::OpenMenu(std::int32_t playerSlot, std::string& error) {
    if (!running_) {
        runtime::AssignErrorJoined(error, "Test module ", name_,
                                   " has no running session to show in its menu.");
        return false;
    }
    if (menus_ == nullptr || localizer_ == nullptr) {
        runtime::AssignErrorJoined(error, "Test module ", name_,
                                   " has no menu service to open its menu with.");
        return false;
    }
    std::optional<ui::MenuSessionHandle> handle;
    try {
        // As with the hub's stop and switch, a running session's page is its player's alone.
        const training::TrainingPlayerStatus status = GetTrainingPlayerStatus();
        // Applies only when a human was found; without one there is no training player to keep the
        // page for.
        if (status.engaged && status.player.slot != playerSlot) {
            runtime::AssignErrorJoined(error, "Test module ", name_,
                                       " opens its menu only for its training player.");
            return false;
        }
        // A view into `locale_`, not a copy; it is used only while the page is built.
        const std::string_view locale = locale_.empty() ? std::string_view("en") : locale_;
        ui::MenuPage page;
        page.title = training::TrainingModuleTitle(name_, locale, *localizer_, name_);
        std::string session = "Session " + std::to_string(sessionId_) + " on " + map_;
        // The min keeps resize from padding a short label: "Session 12 on de_dust2" is 22 bytes
        // and stays as it is when the limit is higher, while a longer label is cut to the limit.
        session.resize(std::min(session.size(), ui::kMaxMenuItemLabelBytes));
        page.items.push_back({.id = "session", .label = std::move(session), .enabled = false});
        training::AppendBackMenuItem(page, *localizer_, locale);
        page.footer = training::kTrainingMenuFooter;
        // The callback holds `this`, so the page must not outlive the module; Stop and Reset both
        // close the menus.
        handle = menus_->Open(
            playerSlot, std::move(page),
            [this](const ui::MenuSelection& selection) {
                if (selection.itemId != training::kBackMenuItemId) {
                    return ui::MenuSelectionAction::KeepOpen;
                }
                // Choosing Back ends the page through the returned action and not through
                // CloseMenu, so the close line is printed here. The old handle stays in its slot
                // until the next open or CloseMenus replaces or resets it.
                runtime::Log::Printf("[VORELIX] test module %.*s: menu close slot=%d\n",
                                     Length(name_), name_.data(), selection.slot);
                return ui::MenuSelectionAction::Close;
            },
            ui::MenuOpenOptions{}, error);
    } catch (...) {
        runtime::AssignErrorJoined(error, "Test module ", name_,
                                   " ran out of memory building its menu page.");
        return false;
    }
    if (!handle) {
        // Moved out first, because `error` is about to be overwritten with a sentence that
        // contains the reason.
        const std::string reason = std::move(error);
        runtime::AssignErrorJoined(
            error, "Test module ", name_, " could not open its menu: ",
            reason.empty() ? std::string_view("no reason was given.") : std::string_view(reason));
        return false;
    }
    // From here MenuOpen can see the page; a handle left from an earlier page is replaced.
    menuHandles_[static_cast<std::size_t>(playerSlot)] = std::move(*handle);
    runtime::Log::Printf("[VORELIX] test module %.*s: menu open slot=%d\n", Length(name_),
                         name_.data(), playerSlot);
    return true;
}

// Call only after MenuOpen was true for the slot: neither `menus_` nor the index is checked here.
void TestTrainingModule::CloseMenu(std::int32_t playerSlot) noexcept {
    // Off the game thread the service refuses; the handle going ends the page on its next tick.
    std::string ignored;
    menus_->Close(playerSlot, ignored);
    menuHandles_[static_cast<std::size_t>(playerSlot)].Reset();
    runtime::Log::Printf("[VORELIX] test module %.*s: menu close slot=%d\n", Length(name_),
                         name_.data(), playerSlot);
}

void TestTrainingModule::CloseMenus() noexcept {
    for (std::int32_t slot = 0; slot < players::kPlayerSlotCount; ++slot) {
        if (MenuOpen(slot)) {
            CloseMenu(slot);
        } else {
            // Drops handles whose page has already ended, without printing a close line. That
            // makes a second run, as when Reset follows Stop, silent.
            menuHandles_[static_cast<std::size_t>(slot)].Reset();
        }
    }
}

}  // namespace vorelix::sim::modules
