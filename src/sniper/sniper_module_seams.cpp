// SniperModule: the operations whose work is still to come, each with the least behaviour that
// keeps a session consistent meanwhile; the comment over each group names the work that fills
// it. Nothing here changes the round or talks to the player.

#include <string>

#include "runtime/assign_error.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {
namespace {

// The refusal of an operation whose work is still to come: false with
// kTrainingModuleNotBuiltText.
bool RefuseUnbuilt(std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

}  // namespace

// ---- Controls: chat, menus, loadout, difficulty (the controls work) ---------------------------

// The session registers the handler now; until the chat command comes, every line passes.
commands::ChatDecision SniperModule::HandleChatCommand(const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}

bool SniperModule::OpenMenuPage(const players::PlayerRef&, std::uint8_t,
                                std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::ReopenPreviousMenuPage(const players::PlayerRef&, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::SelectEquipment(const players::PlayerRef&, training::WeaponSlot,
                                   std::string_view, std::string& error) noexcept {
    gameThread_.Check("SniperTraining");
    return RefuseUnbuilt(error);
}

bool SniperModule::SetLoadoutChoice(const players::PlayerRef&, training::WeaponSlot,
                                    std::string_view, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::SwitchScenarioByStep(const players::PlayerRef&, std::int32_t,
                                        std::string& message) noexcept {
    return RefuseUnbuilt(message);
}

bool SniperModule::RestartCurrentRound(const players::PlayerRef&, std::string& message) noexcept {
    return RefuseUnbuilt(message);
}

bool SniperModule::SetBotAiDifficulty(std::int64_t, std::int64_t, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::RecreateBotForDifficulty(std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::RestartCurrentPathForDifficulty(std::string_view, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

}  // namespace vorelix::sniper
