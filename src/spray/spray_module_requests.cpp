// SprayControlModule: the change requests of the menus, the chat command and the equipment panel
// (map, mode, difficulty, loadout, equipment), the loadout choices the menus show, and the
// surface-failure line.
//
// A map or mode switch never changes the session in place: it builds a new start payload from
// the accepted one and hands it to the coordinator's start callback, so a refusal leaves the
// running session and its payload as they were. A mode switch first probes the packed scenes of
// the current map (the local root of a copy cleared), so that a mode without official scenes is
// refused before the session is given up. A loadout choice is stored in the loadout service
// under "SprayControl" and replaced in the training player's hands at once when he is alive;
// otherwise his next preparation gives it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/spray_scenario_source.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/map_name.h"
#include "spray/spray_control_module.h"
#include "training/loadout/equipment_player_check.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kRequestsMapIncompleteText =
    "SprayControl map switch request is incomplete.";
constexpr std::string_view kRequestsMapInvalidText = "SprayControl map name is invalid.";
constexpr std::string_view kRequestsMapAllocationText =
    "SprayControl map switch request allocation failed.";
constexpr std::string_view kRequestsModeNoSessionText =
    "SprayControl mode switch requires an active training session.";
constexpr std::string_view kRequestsLoadoutServiceText =
    "SprayControl player loadout service is unavailable.";
constexpr std::string_view kRequestsLoadoutSlotText = "SprayControl loadout slot is unavailable.";
constexpr std::string_view kRequestsLoadoutInvalidText =
    "SprayControl loadout selection is invalid.";
constexpr std::string_view kRequestsLoadoutRefusedText =
    "SprayControl loadout selection is not available for this module.";
constexpr std::string_view kRequestsLoadoutFailedText =
    "SprayControl player loadout application failed.";
constexpr std::string_view kRequestsEquipmentPlayerText =
    "SprayControl equipment requires the active training player.";
constexpr std::string_view kRequestsEquipmentLiveText =
    "SprayControl equipment requires a live human player.";
constexpr std::string_view kRequestsEquipmentRefusedText =
    "SprayControl equipment selection is not available for this module.";
constexpr std::string_view kRequestsEquipmentReplaceText =
    "SprayControl equipment replacement failed.";
constexpr std::string_view kRequestsEquipmentFailedText =
    "SprayControl equipment selection failed.";

constexpr std::string_view kRequestsDefaultSource = "menu";
constexpr std::string_view kRequestsOfficialSource = "official";
constexpr std::int64_t kRequestsMinDifficulty = 0;
constexpr std::int64_t kRequestsMaxDifficulty = 3;
constexpr std::int64_t kRequestsDifficultyRestartMs = 1000;

// The menu's loadout items: "<prefix><row>", the slot and its label's key.
struct RequestsLoadoutPrefix {
    std::string_view prefix;
    training::WeaponSlot slot;
    std::string_view labelKey;
};
constexpr std::array<RequestsLoadoutPrefix, 3> kRequestsLoadoutPrefixes = {{
    {"primary:", training::WeaponSlot::kPrimary, "common.playerLoadout.primary"},
    {"secondary:", training::WeaponSlot::kSecondary, "common.playerLoadout.secondary"},
    {"knife:", training::WeaponSlot::kKnife, "common.playerLoadout.knife"},
}};

// A row of `count`: digits only, consumed whole, below `count`.
std::optional<std::size_t> RequestsLoadoutRow(std::string_view text, std::size_t count) noexcept {
    if (text.empty() || count == 0) {
        return std::nullopt;
    }
    const std::size_t last = count - 1;
    std::size_t row = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // row * 10 + digit must stay at or below the last row, checked without overflowing.
        const auto digit = static_cast<std::size_t>(c - '0');
        if (digit > last || row > (last - digit) / 10) {
            return std::nullopt;
        }
        row = row * 10 + digit;
    }
    return row;
}

// The payload's local scene root and its flag cleared: the request names official scenes.
void RequestsClearLocalRoot(training::StartTrainingPayload& payload) {
    payload.editorPreview = false;
    payload.editorSceneDirectory.clear();
}

}  // namespace

bool SprayControlModule::MayChangeSession(const players::PlayerRef& player) const noexcept {
    return !trainingPlayer_.has_value() || IsTrainingPlayer(player);
}

// ---- Map and mode switches ----------------------------------------------------------------------

bool SprayControlModule::RequestMapSwitch(std::string_view map, std::string& error,
                                          std::string_view source) noexcept {
    // 1.
    error.clear();
    if (!callbacks_.start || map.empty()) {
        runtime::AssignErrorView(error, kRequestsMapIncompleteText);
        return false;
    }
    // The name goes into a "changelevel" command: every caller's map is held to the rule.
    if (!runtime::IsValidMapName(map)) {
        runtime::AssignErrorView(error, kRequestsMapInvalidText);
        return false;
    }
    try {
        // 2., 3. Local scenes of the old map are no scenes of the new one.
        training::StartTrainingPayload request = acceptedPayload_;
        if (!request.editorSceneDirectory.empty()) {
            request.scenarioSource = std::string(kRequestsOfficialSource);
        }
        RequestsClearLocalRoot(request);
        // 4. to 8.
        request.scenarioId.reset();
        request.module = std::string(kName);
        request.map = std::string(map);
        request.locale = std::string(Locale());
        request.source = std::string(source.empty() ? kRequestsDefaultSource : source);
        request.targetId.reset();
        request.botAiDifficulty = botAiLevel_;
        // 9. Copied: the coordinator may stop and restart this module from inside the callback.
        const StartCallback start = callbacks_.start;
        return start(request, error);
    } catch (...) {
        // 10.
        runtime::AssignErrorView(error, kRequestsMapAllocationText);
        return false;
    }
}

bool SprayControlModule::SwitchMode(SprayMode mode, std::string& error,
                                    std::string_view source) noexcept {
    // 1.
    error.clear();
    if (!sessionActive_ || !callbacks_.start) {
        runtime::AssignErrorView(error, kRequestsModeNoSessionText);
        return false;
    }
    try {
        // 2.
        const SprayModeDefinition& row = FindSprayModeById(mode);
        // 3. Only the packed scenes are consulted: the new session starts from official ones.
        content::SprayScenarioSource probe = scenarioSource_;
        probe.SetLocalRoot({}, false);
        content::SprayScenarioFile scenes;
        std::string load_error;
        if (!probe.Load(status_.mapName, scenes, load_error, row.dataset)) {
            // 4.
            LogSurfaceFailure(load_error);
            const std::string label = Translate(SprayModeLabelText(row.id).key, row.name);
            const std::array<std::string_view, 2> args = {label, status_.mapName};
            error = FormatText(kModeUnavailableText, args);
            return false;
        }
        // 5.
        training::StartTrainingPayload request = acceptedPayload_;
        request.sprayMode = std::string(row.name);
        request.scenarioSource = std::string(kRequestsOfficialSource);
        RequestsClearLocalRoot(request);
        request.scenarioId.reset();
        request.targetId.reset();
        request.source = std::string(source);
        // 6.
        const StartCallback start = callbacks_.start;
        if (start(request, error)) {
            return true;
        }
        // 7.
        LogSurfaceFailure(error);
    } catch (...) {
        // 8.
    }
    error = Translate(kModeSwitchFailedText);
    return false;
}

// ---- Bot AI difficulty --------------------------------------------------------------------------

bool SprayControlModule::ApplyBotAiDifficultyChange(std::int64_t level,
                                                    std::string& error) noexcept {
    // 1. to 3.
    error.clear();
    const std::int64_t difficulty =
        std::clamp(level, kRequestsMinDifficulty, kRequestsMaxDifficulty);
    const std::int64_t old_difficulty = botAiLevel_;
    botAiLevel_ = difficulty;
    acceptedPayload_.botAiDifficulty = difficulty;
    status_.botAiLevel = static_cast<std::uint64_t>(difficulty);
    if (sessionActive_) {
        // 4. The tree is the server's, shared by every module: it is loaded only for a running
        // session (whose stop clears it); otherwise the level waits for the next start.
        if (!ApplyBotAiProfile(error)) {
            return false;
        }
        // 5. The bots are prepared again with the new tree.
        if (difficulty != old_difficulty) {
            aiRefreshPending_ = true;
            refreshRespawnedBots_.clear();
            preparationInProgress_ = false;
            ScheduleRestart(Translate(kDifficultyRestartHudText), kRequestsDifficultyRestartMs,
                            false);
            PublishProgress(0, Translate(kDifficultyRestartProgressText));
        }
    }
    // 6.
    PublishActiveState();
    return true;
}

// ---- Loadout ------------------------------------------------------------------------------------

void SprayControlModule::SyncLoadoutChoices() noexcept {
    try {
        if (bindings_.loadout == nullptr) {
            status_.primaryWeapon = "weapon_ak47";
            status_.secondaryWeapon = "weapon_deagle";
            status_.knifeWeapon = "weapon_knife";
            return;
        }
        const training::TrainingLoadoutWeapons weapons = bindings_.loadout->ResolveForModule(kName);
        status_.primaryWeapon = weapons.primary;
        status_.secondaryWeapon = weapons.secondary.value_or("");
        status_.knifeWeapon = weapons.knife;
    } catch (const std::bad_alloc&) {
        status_.primaryWeapon.clear();
        status_.secondaryWeapon.clear();
        status_.knifeWeapon.clear();
    }
}

bool SprayControlModule::ParseLoadoutSelection(std::string_view itemId, training::WeaponSlot& slot,
                                               std::string& slotLabel, std::string& weaponLabel,
                                               std::string& error) noexcept {
    // 1.
    slot = training::WeaponSlot::kPrimary;
    slotLabel.clear();
    weaponLabel.clear();
    error.clear();
    if (bindings_.loadout == nullptr) {
        runtime::AssignErrorView(error, kRequestsLoadoutServiceText);
        return false;
    }
    // 2. Another item is none of the loadout's: no error.
    const RequestsLoadoutPrefix* matched = nullptr;
    for (const RequestsLoadoutPrefix& entry : kRequestsLoadoutPrefixes) {
        if (itemId.starts_with(entry.prefix)) {
            matched = &entry;
            break;
        }
    }
    if (matched == nullptr) {
        return false;
    }
    try {
        // 3.
        std::vector<training::WeaponCatalogRow> rows;
        if (!training::WeaponCatalog::ListChoices(kName, matched->slot, rows, error)) {
            return false;
        }
        if (rows.empty()) {
            runtime::AssignErrorView(error, kRequestsLoadoutSlotText);
            return false;
        }
        // 4.
        const std::optional<std::size_t> row =
            RequestsLoadoutRow(itemId.substr(matched->prefix.size()), rows.size());
        if (!row.has_value()) {
            runtime::AssignErrorView(error, kRequestsLoadoutInvalidText);
            return false;
        }
        const training::WeaponCatalogRow& chosen = rows[*row];
        // 5.
        if (!bindings_.loadout->SetSlot(kName, matched->slot, chosen.className)) {
            runtime::AssignErrorView(error, kRequestsLoadoutRefusedText);
            return false;
        }
        // 6.
        SyncLoadoutChoices();
        slot = matched->slot;
        slotLabel = Translate(matched->labelKey, matched->labelKey);
        weaponLabel = bindings_.localizer != nullptr ? training::WeaponCatalog::RowLabel(
                                                           chosen, Locale(), *bindings_.localizer)
                                                     : std::string(chosen.displayName);
        return true;
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, kRequestsLoadoutInvalidText);
        return false;
    }
}

bool SprayControlModule::ApplyLoadoutSelection(const players::PlayerRef& player,
                                               training::WeaponSlot slot,
                                               std::string& error) noexcept {
    // 1.
    error.clear();
    // 2. Nothing to hand over now: the stored choice is given at his next preparation.
    players::PlayerService* const players = bindings_.players;
    if (!sessionActive_ || players == nullptr || bindings_.loadout == nullptr ||
        players->IsBot(player)) {
        return true;
    }
    // Only the training player re-arms himself during a session.
    if (!MayChangeSession(player)) {
        runtime::AssignError(error, training::kOnlyTrainingPlayerText);
        return false;
    }
    std::string ignored;
    bool alive = false;
    std::int32_t pawn = -1;
    if (!players->IsAlive(player, alive, ignored) || !alive ||
        !players->GetPlayerPawnHandle(player, pawn, ignored)) {
        return true;
    }
    // 3., 4.
    const std::int64_t start = os::SteadyNowNs();
    const auto trace = [&](std::string_view result) {
        TracePreparationStep("prepare.player.menu-loadout", "player", "menu-loadout",
                             os::SteadyNowNs() - start, result, "loadout-selection", std::nullopt,
                             &player, nullptr);
    };
    try {
        const players::PlayerIdentity identity = players::IdentityOf(player);
        training::TrainingPlayerLoadout loadout;
        const bool replaced = bindings_.loadout->ReplaceSlotWeapon(
            *players, identity, kName, slot, &trainingPlayerEquipment_, loadout, error);
        trace(replaced ? "applied" : "failed");
        // 6.
        if (!replaced) {
            return false;
        }
        // 5.
        trainingPlayerEquipment_.Assign(identity, pawn, loadout);
        SyncLoadoutChoices();
        if (loadout.knifeSubclassDegraded) {
            const std::string safe = runtime::ConsoleSafeText(loadout.knifeSubclassError);
            runtime::Log::Printf("[VORELIX] Spray knife subclass degraded: %s\n", safe.c_str());
        }
        return true;
    } catch (...) {
        // 7.
        runtime::AssignErrorView(error, kRequestsLoadoutFailedText);
        trace("exception");
        return false;
    }
}

bool SprayControlModule::SelectEquipment(const players::PlayerRef& player,
                                         training::WeaponSlot slot_kind,
                                         std::string_view weapon_class,
                                         std::string& error) noexcept {
    gameThread_.Check("SprayControl");
    // 1., 2.
    error.clear();
    players::PlayerService* const players = bindings_.players;
    training::TrainingPlayerLoadoutService* const loadout = bindings_.loadout;
    if (!sessionActive_ || players == nullptr || loadout == nullptr ||
        !trainingPlayer_.has_value() || !IsTrainingPlayer(player)) {
        runtime::AssignErrorView(error, kRequestsEquipmentPlayerText);
        return false;
    }
    try {
        // 3.
        if (!training::CheckLiveEquipmentPlayer(*players, player, error)) {
            runtime::AssignErrorIfEmpty(error, kRequestsEquipmentLiveText);
            return false;
        }
        // 4.
        const std::string previous = loadout->ResolveForModule(kName).ClassOf(slot_kind);
        // 5.
        if (!loadout->SetSlot(kName, slot_kind, weapon_class)) {
            runtime::AssignErrorView(error, kRequestsEquipmentRefusedText);
            return false;
        }
        // 6.
        SyncLoadoutChoices();
        if (ApplyLoadoutSelection(player, slot_kind, error)) {
            return true;
        }
        // 7. The stored choice goes back to what it was; what he holds is no longer known.
        runtime::AssignErrorIfEmpty(error, kRequestsEquipmentReplaceText);
        static_cast<void>(loadout->SetSlot(kName, slot_kind, previous));
        trainingPlayerEquipment_ = training::TrainingEquipmentSnapshot{};
        SyncLoadoutChoices();
        return false;
    } catch (...) {
        // 8.
        runtime::AssignErrorView(error, kRequestsEquipmentFailedText);
        return false;
    }
}

// ---- Feedback -----------------------------------------------------------------------------------

void SprayControlModule::LogSurfaceFailure(std::string_view text) noexcept {
    ++status_.surfaceFailures;
    runtime::AssignErrorView(status_.lastError, text);
    // The text may quote a player's words, a map or a file name.
    try {
        const std::string safe = runtime::ConsoleSafeText(status_.lastError);
        runtime::Log::Printf("[VORELIX] Spray surface failure: %s\n", safe.c_str());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the failure is counted and kept.
    }
}

}  // namespace vorelix::spray
