// SprayControlModule: the texts every Spray line goes through (a key with its English fallback)
// and the centre-screen line of the training player, re-sent every second while he trains.

#include "spray/spray_control_module.h"

namespace vorelix::spray {

std::string_view SprayControlModule::Locale() const noexcept {
    return "en";
}

std::string SprayControlModule::Translate(std::string_view, std::string_view fallback) const noexcept {
    return std::string(fallback);
}

std::string SprayControlModule::FormatText(std::string_view, std::span<const std::string_view>,
                                           std::string_view fallback) const noexcept {
    return std::string(fallback);
}

std::string SprayControlModule::TrainingTitle(std::string_view title) const noexcept {
    return std::string(title);
}

void SprayControlModule::ShowHudText(const players::PlayerRef&, std::string_view,
                                     std::string_view) noexcept {}

void SprayControlModule::ShowTrainingPlayerHud(std::string_view, std::string_view) noexcept {}

void SprayControlModule::EnsureScenarioHudRefresh() noexcept {}

void SprayControlModule::RefreshScenarioHud() noexcept {}

bool SprayControlModule::IsScenarioHudRefreshWanted() const noexcept {
    return false;
}

void SprayControlModule::CancelScenarioHudRefresh() noexcept {}

}  // namespace vorelix::spray
