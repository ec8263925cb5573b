// The training menu hub: the ".menu" chat command and the scoreboard key's centre menu (the
// root page and the module switch page), its back stack, the resets, the lifecycle events after
// which menu input is bound again, and the equipment panel's hooks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/host/host_api.h"
#include "plugin/menu/training_menu_command.h"
#include "plugin/menu/training_menu_selection.h"
#include "plugin/menu/training_player_ownership.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"
#include "training/session/start_training_payload.h"
#include "ui/hud_service.h"
#include "ui/menu_page.h"

namespace vorelix::plugin {
namespace {

// The back stack's page kind of the root page, the one page the hub pushes.
constexpr std::uint8_t kRootPage = 0;
constexpr std::string_view kNoMapDataCode = "TRAINING_MAP_DATA_MISSING";
constexpr std::string_view kEquipmentUnavailable =
    "Player equipment is unavailable for this module.";

const char* OrText(const std::string& text, const char* fallback) noexcept {
    return text.empty() ? fallback : text.c_str();
}

// The typed subscriptions hand their event to the plug-in's lifecycle handlers.
void OnHubPlayerSpawn(const events::PlayerSpawnEvent& event, void* context) noexcept {
    PlayerLifecycleEvent lifecycle;
    lifecycle.slot = event.playerSlot;
    VorelixPlugin::OnTrainingPlayerSpawn(lifecycle, context);
}

void OnHubPlayerTeam(const events::PlayerTeamEvent& event, void* context) noexcept {
    PlayerLifecycleEvent lifecycle;
    lifecycle.slot = event.playerSlot;
    lifecycle.team = event.team;
    lifecycle.oldTeam = event.oldTeam;
    lifecycle.isBot = event.isBot;
    VorelixPlugin::OnTrainingPlayerTeam(lifecycle, context);
}

void OnHubPlayerDeath(const events::PlayerDeathEvent& event, void* context) noexcept {
    PlayerLifecycleEvent lifecycle;
    lifecycle.slot = event.playerSlot;
    VorelixPlugin::OnTrainingPlayerDeath(lifecycle, context);
}

}  // namespace

bool VorelixPlugin::RegisterTrainingMenuSteps(char* error, std::size_t max_length) {
    if (!RegisterTrainingMenuHub()) {
        return FailLoad(status_code::kRegistration,
                        "VORELIX failed to register native training menu hub.", error, max_length,
                        true);
    }
    if (!RegisterTrainingMenuLifecycleEvents()) {
        host::Print(
            "[VORELIX] training menu input will rely on start/connect refresh events only.\n");
    }
    return true;
}

bool VorelixPlugin::RegisterAuthoringChatCommands() {
    if (!RegisterGetPosChatCommand()) {
        host::Print("[VORELIX] getpos chat commands are unavailable.\n");
    }
    if (!RegisterBrandingDebugCommands()) {
        host::Print("[VORELIX] branding debug commands are unavailable.\n");
    }
    return true;
}

bool VorelixPlugin::RegisterTrainingMenuHub() {
    if (!PrepareTrainingEquipmentPanel()) {
        return false;
    }
    std::string error;
    const std::uint64_t chat = commands_.RegisterChatHandler(
        hookGroup_,
        [this](const commands::ChatMessage& message) { return HandleTrainingMenuChat(message); },
        error);
    if (chat == 0) {
        host::Print("[VORELIX] training menu hub registration failed: %s\n",
                    runtime::ConsoleSafeText(OrText(error, "unknown")).c_str());
        return false;
    }
    host::Print("[VORELIX] training menu hub registered: command=.menu\n");
    return true;
}

bool VorelixPlugin::RegisterTrainingMenuLifecycleEvents() {
    const bool spawn = gameEvents_.SubscribePlayerSpawn(hookGroup_, &OnHubPlayerSpawn, this) != 0;
    const bool team = gameEvents_.SubscribePlayerTeam(hookGroup_, &OnHubPlayerTeam, this) != 0;
    const bool death = gameEvents_.SubscribePlayerDeath(hookGroup_, &OnHubPlayerDeath, this) != 0;
    if (spawn && team && death) {
        host::Print(
            "[VORELIX] training menu lifecycle events registered: "
            "player_spawn/player_team/player_death\n");
        return true;
    }
    host::Print(
        "[VORELIX] training menu lifecycle event registration incomplete: spawn=%s team=%s "
        "death=%s\n",
        spawn ? "yes" : "no", team ? "yes" : "no", death ? "yes" : "no");
    return false;
}

commands::ChatDecision VorelixPlugin::HandleTrainingMenuChat(const commands::ChatMessage& message) {
    if (!menu::IsTrainingMenuCommand(message.text)) {
        return commands::ChatDecision::Pass;
    }
    const std::int32_t slot = message.speaker.slot;
    // The look-up's own sentences are not for the player.
    std::string lookup_error;
    const std::optional<players::PlayerRef> player =
        players_.ResolvePlayerObject(message.speaker, lookup_error);
    void* pawn = nullptr;
    bool valid = false;
    if (!player || !players_.CheckPlayerValidity(message.speaker, pawn, valid, lookup_error) ||
        !valid || players_.IsBot(*player)) {
        SendTrainingMenuText(
            slot, ui::HudService::kChatChannel,
            localizer_.Translate(TrainingMenuLocale(), "training.menu.playerOnly"));
        return commands::ChatDecision::Consume;
    }
    std::string error;
    if (!ToggleTrainingMenu(slot, "chat-command", error) && !error.empty()) {
        SendTrainingMenuText(slot, ui::HudService::kChatChannel, error);
        host::Print("[VORELIX] training menu command failed slot=%d error=%s\n", slot,
                    runtime::ConsoleSafeText(error).c_str());
    }
    return commands::ChatDecision::Consume;
}

bool VorelixPlugin::ToggleTrainingMenu(std::int32_t slot, std::string_view source,
                                       std::string& error) {
    error.clear();
    if (!players::IsPlayerSlot(slot)) {
        error = "Training menu toggle requires a valid player slot.";
        return false;
    }
    // Any open menu, a module's included: the key closes it.
    if (menus_.IsOpen(slot)) {
        CloseTrainingMenu(slot);
        return true;
    }
    if (training::TrainingModule* module = ActiveTrainingModule()) {
        return module->ToggleMenu(slot, error);
    }
    const std::optional<players::PlayerRef> player = players_.FindPlayer(slot, error);
    if (!player || !IsHubMenuPlayer(*player)) {
        if (error.empty()) {
            error = "Training menu toggle requires a real player.";
        }
        return false;
    }
    trainingEquipmentHud_.Close("training-menu", slot);
    // A stale binding must not keep the menu from opening: the keys come back with the next
    // refresh.
    std::string bind_error;
    if (!BindTrainingMenuInput(*player, bind_error)) {
        host::Print(
            "[VORELIX] training menu opened without fresh input bind: slot=%d source=%.*s "
            "error=%s\n",
            slot, static_cast<int>(source.size()), source.data(),
            runtime::ConsoleSafeText(OrText(bind_error, "unknown")).c_str());
    }
    trainingMenuBackStack_.Clear(slot);
    return OpenTrainingRootMenu(*player, error, ui::MenuOpenOptions{});
}

bool VorelixPlugin::OpenTrainingRootMenu(const players::PlayerRef& player, std::string& error,
                                         ui::MenuOpenOptions options) {
    error.clear();
    if (!players::IsPlayerSlot(player.slot)) {
        error = "Training menu requires a valid player slot.";
        return false;
    }
    ui::MenuPage page;
    if (!trainingModules_.MenuRegistry().BuildRootMenu(trainingCoordinator_, TrainingMenuLocale(),
                                                       localizer_, page, error)) {
        return false;
    }
    return OpenTrainingMenuPage(player, std::move(page),
                                &VorelixPlugin::HandleTrainingRootSelection, std::move(options),
                                error);
}

bool VorelixPlugin::OpenTrainingModuleSwitchMenu(const players::PlayerRef& player,
                                                 std::string& error, ui::MenuOpenOptions options) {
    error.clear();
    if (!players::IsPlayerSlot(player.slot)) {
        error = "Training module switch menu requires a valid player slot.";
        return false;
    }
    const training::TrainingCoordinatorStatus& status = trainingCoordinator_.Status();
    if (status.activeMap.empty()) {
        error = "Training module switch requires an active map.";
        return false;
    }
    ui::MenuPage page;
    if (!trainingModules_.MenuRegistry().BuildModuleSwitchMenu(
            status.currentModule, TrainingMenuLocale(), localizer_, page, error)) {
        return false;
    }
    return OpenTrainingMenuPage(player, std::move(page),
                                &VorelixPlugin::HandleTrainingModuleSwitchSelection,
                                std::move(options), error);
}

bool VorelixPlugin::OpenTrainingMenuPage(const players::PlayerRef& player, ui::MenuPage page,
                                         TrainingMenuSelectionHandler handler,
                                         ui::MenuOpenOptions options, std::string& error) {
    const auto index = static_cast<std::size_t>(player.slot);
    trainingMenuHandles_[index].Reset();
    std::optional<ui::MenuSessionHandle> handle = menus_.Open(
        player.slot, std::move(page),
        [this, player, handler](const ui::MenuSelection& selection) {
            return (this->*handler)(selection, player) ? ui::MenuSelectionAction::KeepOpen
                                                       : ui::MenuSelectionAction::Close;
        },
        std::move(options), error);
    if (!handle) {
        return false;
    }
    trainingMenuHandles_[index] = std::move(*handle);
    return true;
}

bool VorelixPlugin::HandleTrainingMenuBack(std::int32_t slot, std::string& error) {
    error.clear();
    if (!players::IsPlayerSlot(slot)) {
        error = "Training menu back requires a valid player slot.";
        return false;
    }
    if (!players_.IsReady()) {
        error = "Player lookup requires a ready game-thread PlayerService.";
        return false;
    }
    const std::optional<players::PlayerRef> player = players_.LookupPlayerBySlot(slot, error);
    if (!player || !IsHubMenuPlayer(*player)) {
        if (error.empty()) {
            error = "Training menu back requires a real player.";
        }
        return false;
    }
    ui::MenuBackStackEntry entry;
    if (trainingMenuBackStack_.Pop(slot, entry)) {
        return OpenTrainingRootMenu(*player, error, ui::MenuBackStack::ToOpenOptions(entry));
    }
    CloseTrainingMenu(slot);
    return true;
}

void VorelixPlugin::CloseTrainingMenu(std::int32_t slot) noexcept {
    if (!players::IsPlayerSlot(slot)) {
        return;
    }
    if (menus_.IsOpen(slot)) {
        // Off the game thread the service counts the refusal; its sentence goes nowhere.
        std::string ignored;
        menus_.Close(slot, ignored);
    }
    trainingMenuHandles_[static_cast<std::size_t>(slot)].Reset();
    trainingMenuBackStack_.Clear(slot);
}

void VorelixPlugin::ResetTrainingMenus() noexcept {
    trainingEquipmentHud_.Close("training-menu-reset", -1);
    for (std::int32_t slot = 0; slot < players::kPlayerSlotCount; ++slot) {
        ui::MenuSessionHandle& handle = trainingMenuHandles_[static_cast<std::size_t>(slot)];
        // Only the hub's own menu is closed: a module's menu on the slot stays.
        if (handle.IsAlive() && menus_.IsOpen(slot)) {
            CloseTrainingMenu(slot);
        } else {
            handle.Reset();
        }
        // The hub's own bindings go; a module binds its players again when it needs them.
        std::uint64_t& mark = trainingMenuInputMarks_[static_cast<std::size_t>(slot)];
        if (mark != 0) {
            menuInput_.UnbindSlot(slot);
            mark = 0;
        }
        trainingMenuBackStack_.Clear(slot);
    }
    ClearBuyHintCooldowns();
}

bool VorelixPlugin::HandleTrainingRootSelection(const ui::MenuSelection& selection,
                                                const players::PlayerRef& owner) {
    if (!IsHubMenuPlayer(owner) || selection.slot != owner.slot) {
        return false;
    }
    const std::int32_t slot = owner.slot;
    switch (menu::ChooseTrainingRootAction(selection.itemId)) {
        case menu::TrainingRootChoice::kOpenModules: {
            trainingMenuBackStack_.Push(slot, kRootPage, selection.index, selection.itemId);
            std::string error;
            if (!OpenTrainingModuleSwitchMenu(owner, error, ui::MenuOpenOptions{}) &&
                !error.empty()) {
                trainingMenuBackStack_.Clear(slot);
                SendTrainingMenuText(slot, ui::HudService::kChatChannel, error);
            }
            return true;
        }
        case menu::TrainingRootChoice::kStop: {
            if (!CheckTrainingMenuOwner(owner)) {
                return false;
            }
            trainingModules_.EndScenePreview();
            const std::string locale = TrainingMenuLocale();
            CloseTrainingMenu(slot);
            std::string error;
            const bool stopped = trainingCoordinator_.StopFromApp(false, error);
            ResetTrainingMenus();
            if (stopped) {
                ClearPendingNoMapDataNotice();
                SendTrainingMenuText(slot, ui::HudService::kChatChannel,
                                     localizer_.Translate(locale, "training.menu.stopRequested"));
            } else {
                SendTrainingMenuText(slot, ui::HudService::kChatChannel,
                                     error.empty() ? std::string("Training stop failed.") : error);
                host::Print("[VORELIX] training menu stop failed slot=%d error=%s\n", slot,
                            runtime::ConsoleSafeText(OrText(error, "none")).c_str());
            }
            return false;
        }
        case menu::TrainingRootChoice::kKeepOpen:
            break;
    }
    return true;
}

bool VorelixPlugin::HandleTrainingModuleSwitchSelection(const ui::MenuSelection& selection,
                                                        const players::PlayerRef& owner) {
    if (!IsHubMenuPlayer(owner) || selection.slot != owner.slot) {
        return false;
    }
    const std::int32_t slot = owner.slot;
    switch (menu::ChooseTrainingSwitchAction(selection.itemId)) {
        case menu::TrainingSwitchChoice::kBack: {
            std::string error;
            if (!HandleTrainingMenuBack(slot, error) && !error.empty()) {
                SendTrainingMenuText(slot, ui::HudService::kChatChannel, error);
            }
            return true;
        }
        case menu::TrainingSwitchChoice::kSwitchModule:
            break;
        case menu::TrainingSwitchChoice::kKeepOpen:
            return true;
    }
    if (!CheckTrainingMenuOwner(owner)) {
        return false;
    }
    const training::TrainingCoordinatorStatus before = trainingCoordinator_.Status();
    const std::string locale = before.locale.empty() ? std::string("en") : before.locale;
    std::string error;
    const std::optional<training::StartTrainingPayload> request =
        trainingModules_.MenuRegistry().HandleModuleSwitchSelection(
            selection.itemId, before.activeMap, locale, error);
    if (!request) {
        SendTrainingMenuText(slot, ui::HudService::kChatChannel, error);
        return false;
    }
    const std::string name =
        trainingModules_.MenuRegistry().DisplayName(request->module, locale, &localizer_);
    const std::string_view args[] = {name, request->map};
    SendTrainingMenuText(slot, ui::HudService::kChatChannel,
                         localizer_.Format(locale, "training.menu.switch.requested", args));
    SendTrainingMenuText(slot, ui::HudService::kCentreChannel,
                         localizer_.Format(locale, "training.menu.switch.center", args));
    CloseTrainingMenu(slot);

    trainingCoordinator_.SetRegistry(&TrainingRegistry());
    trainingModules_.EndScenePreviewForStart(*request);
    const bool started = trainingCoordinator_.Start(*request, error);
    if (started) {
        RefreshTrainingMenuInput("menu-switch");
    }
    const training::TrainingCoordinatorStatus after = trainingCoordinator_.Status();
    HandleTrainingStartOutcome(*request, started, after, owner);
    if (!started) {
        host::Print("[VORELIX] training menu switch failed slot=%d from=%s to=%s map=%s error=%s\n",
                    slot, OrText(before.currentModule, "none"), OrText(request->module, "none"),
                    OrText(request->map, "none"),
                    runtime::ConsoleSafeText(OrText(error, "none")).c_str());
        // The missing map data has its own notice.
        if (!error.empty() && after.lastErrorCode != kNoMapDataCode) {
            SendTrainingMenuText(slot, ui::HudService::kChatChannel, error);
        }
    }
    return false;
}

bool VorelixPlugin::PrepareModuleEquipmentPanel(std::string_view module,
                                                const players::PlayerRef& player,
                                                std::string& error) {
    training::TrainingModuleSet* set = trainingModules_.Modules();
    if (set == nullptr) {
        error = kEquipmentUnavailable;
        return false;
    }
    if (!set->PrepareEquipmentPanel(module, player, error)) {
        return false;
    }
    // The panel takes the centre of the screen: the hub's menu makes way.
    CloseTrainingMenu(player.slot);
    return true;
}

bool VorelixPlugin::ApplyModuleEquipmentSelection(std::string_view module,
                                                  const players::PlayerRef& player,
                                                  std::uint8_t slot_kind,
                                                  std::string_view weapon_class,
                                                  std::string& error) {
    training::TrainingModuleSet* set = trainingModules_.Modules();
    if (set == nullptr) {
        error = kEquipmentUnavailable;
        return false;
    }
    return set->SelectEquipment(module, player, slot_kind, weapon_class, error);
}

std::string VorelixPlugin::TrainingMenuLocale() const {
    const std::string& locale = trainingCoordinator_.Status().locale;
    return locale.empty() ? std::string("en") : locale;
}

void VorelixPlugin::SendTrainingMenuText(std::int32_t slot, std::uint32_t channel,
                                         std::string_view text) noexcept {
    if (!players::IsPlayerSlot(slot) || text.empty()) {
        return;
    }
    // A refused text (no HUD yet, too long) is dropped: the player's action has been taken.
    std::string ignored;
    hud_.Print(static_cast<std::uint32_t>(slot), channel, text, ignored);
}

bool VorelixPlugin::IsHubMenuPlayer(const players::PlayerRef& player) noexcept {
    if (!player.IsComplete()) {
        return false;
    }
    const players::PlayerIdentity identity = players_.CurrentIdentity(player);
    if (!identity.IsComplete()) {
        return false;
    }
    void* pawn = nullptr;
    bool valid = false;
    std::string ignored;
    return players_.CheckPlayerValidity(identity, pawn, valid, ignored) && valid &&
           players_.IsHuman(player);
}

bool VorelixPlugin::CheckTrainingMenuOwner(const players::PlayerRef& player) noexcept {
    training::TrainingModule* module = ActiveTrainingModule();
    players::PlayerIdentity training_player;
    if (module != nullptr) {
        try {
            training_player = module->GetTrainingPlayerStatus().player;
        } catch (...) {
            // A module that cannot say whom it trains binds nobody.
        }
    }
    if (menu::MayChangeTraining(module != nullptr, training_player, player)) {
        return true;
    }
    SendTrainingMenuText(player.slot, ui::HudService::kChatChannel, menu::kOnlyTrainingPlayerText);
    return false;
}

}  // namespace vorelix::plugin
