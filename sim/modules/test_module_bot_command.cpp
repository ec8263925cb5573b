#include "sim/modules/test_module_bot_command.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

#include "players/player_identity.h"
#include "players/player_service.h"
#include "players/player_view.h"
#include "runtime/console_safe_text.h"
#include "sim/modules/test_module_resources.h"
#include "sim/modules/test_module_words.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/training_bot_provisioning_service.h"

namespace vorelix::sim::modules {
namespace {

using players::PlayerIdentity;
using players::PlayerTeam;
using players::PlayerVector;
using training::TrainingBotOperationResult;
using training::TrainingBotProvisioningService;

// What the vitals step gives an equipped bot.
constexpr std::int32_t kEquipHealth = 100;
constexpr std::int32_t kEquipArmor = 100;

// One sub-command as read from the line.
struct BotLine {
    enum class Action { kPrepare, kRequest, kKick, kKickAll, kTeam, kRespawn, kEquip, kPlace };
    Action action = Action::kPrepare;
    PlayerTeam team = PlayerTeam::kUnassigned;
    std::string_view reason;
    std::int32_t slot = -1;
    std::string_view weapon;
    std::optional<std::int32_t> clip;
    std::optional<std::int32_t> reserve;
    PlayerVector position{};
    PlayerVector angles{};
};

bool ParseTeam(std::string_view text, PlayerTeam& team) {
    if (text == "t") {
        team = PlayerTeam::kTerrorist;
    } else if (text == "ct") {
        team = PlayerTeam::kCounterTerrorist;
    } else {
        return false;
    }
    return true;
}

bool ParseSlot(std::string_view text, std::int32_t& slot) {
    return ParseNumber(text, slot) && players::IsPlayerSlot(slot);
}

bool ParseVector(const sdk::CCommand& command, int first, PlayerVector& vector) {
    for (int i = 0; i < 3; ++i) {
        if (!ParseNumber(std::string_view(command.Arg(first + i)), vector[i])) {
            return false;
        }
    }
    return true;
}

// The whole line, or false when it does not read.
bool ReadBotLine(const sdk::CCommand& command, BotLine& line) {
    using Action = BotLine::Action;
    const int argc = command.ArgC();
    const std::string_view sub = command.Arg(1);
    if (sub == "prepare" || sub == "kickall") {
        line.action = sub == "prepare" ? Action::kPrepare : Action::kKickAll;
        return argc == 2;
    }
    if (sub == "request") {
        line.action = Action::kRequest;
        line.reason = command.Arg(3);
        return argc == 4 && ParseTeam(command.Arg(2), line.team) && IsPlainToken(line.reason);
    }
    if (argc < 3 || !ParseSlot(command.Arg(2), line.slot)) {
        return false;
    }
    if (sub == "kick" || sub == "respawn") {
        line.action = sub == "kick" ? Action::kKick : Action::kRespawn;
        return argc == 3;
    }
    if (sub == "team") {
        line.action = Action::kTeam;
        return argc == 4 && ParseTeam(command.Arg(3), line.team);
    }
    if (sub == "equip") {
        line.action = Action::kEquip;
        line.weapon = command.Arg(3);
        if (argc == 4) {
            return !line.weapon.empty();
        }
        std::int32_t clip = 0;
        std::int32_t reserve = 0;
        if (argc != 6 || !ParseNumber(std::string_view(command.Arg(4)), clip) ||
            !ParseNumber(std::string_view(command.Arg(5)), reserve)) {
            return false;
        }
        line.clip = clip;
        line.reserve = reserve;
        return !line.weapon.empty();
    }
    if (sub == "place") {
        line.action = Action::kPlace;
        return (argc == 6 || argc == 9) && ParseVector(command, 3, line.position) &&
               (argc == 6 || ParseVector(command, 6, line.angles));
    }
    return false;
}

std::string UsageOf(std::string_view name) {
    std::string usage = "Usage: ";
    usage.append(name);
    usage.append(
        " prepare | request t|ct REASON | kick SLOT | kickall | team SLOT t|ct | respawn SLOT | "
        "equip SLOT WEAPON [CLIP RESERVE] | place SLOT X Y Z [PITCH YAW ROLL], SLOT from 0 to "
        "63 and REASON of letters, digits, '_', '.' and '-'.");
    return usage;
}

// The slot's current session as the PlayerService holds it; an empty slot, or no service,
// leaves an identity without a session, which every operation refuses with its own sentence.
PlayerIdentity SlotIdentity(TestModuleResources& resources, std::int32_t slot) {
    PlayerIdentity identity{slot, -1, 0};
    players::PlayerService* players = resources.Players();
    std::string ignored;
    if (const std::optional<players::PlayerRef> player =
            players != nullptr ? players->LookupPlayerBySlot(slot, ignored) : std::nullopt) {
        identity = players->CurrentIdentity(*player);
    }
    return identity;
}

// The weapon catalogue's ammunition of the class; none for one it lacks (a knife, a grenade).
void CatalogueAmmunition(std::string_view weapon, std::int32_t& clip, std::int32_t& reserve) {
    for (const training::WeaponSlot slot :
         {training::WeaponSlot::kPrimary, training::WeaponSlot::kSecondary}) {
        if (const std::optional<training::WeaponCatalogRow> row =
                training::WeaponCatalog::FindRow(slot, weapon)) {
            clip = row->clip;
            reserve = row->reserve;
            return;
        }
    }
    clip = 0;
    reserve = 0;
}

TrainingBotOperationResult RunOperation(TestModuleResources& resources,
                                        TrainingBotProvisioningService& service,
                                        const BotLine& line, std::string& error) {
    using Action = BotLine::Action;
    switch (line.action) {
        case Action::kRequest:
            return service.RequestBot(line.team, line.reason, error);
        case Action::kKickAll:
            return service.KickAllBots(error);
        default:
            break;
    }
    const PlayerIdentity bot = SlotIdentity(resources, line.slot);
    switch (line.action) {
        case Action::kKick:
            return service.KickBot(bot, error);
        case Action::kTeam:
            return service.SwitchTeam(bot, line.team, error);
        case Action::kRespawn:
            return service.Respawn(bot, error);
        case Action::kEquip: {
            training::TrainingBotEquipment equipment;
            equipment.applyVitals = true;
            equipment.health = kEquipHealth;
            equipment.armor = kEquipArmor;
            equipment.helmet = true;
            equipment.weaponClass = line.weapon;
            CatalogueAmmunition(line.weapon, equipment.clip, equipment.reserve);
            equipment.clip = line.clip.value_or(equipment.clip);
            equipment.reserve = line.reserve.value_or(equipment.reserve);
            equipment.selectWeapon = true;
            return service.EquipBot(bot, equipment, error);
        }
        default: {
            training::TrainingBotPlacement placement;
            placement.position = line.position;
            placement.angles = line.angles;
            placement.teleportWithAngles = true;
            return service.PlaceBot(bot, placement, error);
        }
    }
}

}  // namespace

bool IsPlainToken(std::string_view text) noexcept {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

bool RunBotProvisioningCommand(TestModuleResources& resources, std::size_t index,
                               std::string_view name, const sdk::CCommand& command,
                               std::string& result, std::string& error) {
    BotLine line;
    if (!ReadBotLine(command, line)) {
        error = UsageOf(name);
        return false;
    }
    TrainingBotProvisioningService* service = resources.BotProvisioning(index);
    if (service == nullptr) {
        error = "The bot provisioning service is not bound.";
        return false;
    }
    if (line.action == BotLine::Action::kPrepare) {
        resources.PrepareBotProvisioning(index);
        result = "ok owner=" + runtime::ConsoleSafeText(service->Owner()) +
                 " session=" + std::to_string(service->SessionId()) +
                 " switched=" + (resources.SwitchedStart() ? "yes" : "no") +
                 " settled=" + (service->IsBotWorldSettled() ? "yes" : "no") +
                 " remaining=" + std::to_string(service->RemainingSettleTime());
        return true;
    }
    std::string operationError;
    const TrainingBotOperationResult outcome =
        RunOperation(resources, *service, line, operationError);
    result =
        std::string("ok=") + (outcome.ok ? "yes" : "no") +
        " kind=" + std::string(training::TrainingBotOperationKindName(outcome.kind)) +
        " value=" + std::to_string(outcome.value) + " error=" +
        (operationError.empty() ? std::string("none") : runtime::ConsoleSafeText(operationError));
    return true;
}

}  // namespace vorelix::sim::modules
