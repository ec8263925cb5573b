// SprayControlModule: the texts every Spray line goes through (a key with its English fallback)
// and the centre-screen line of the training player, re-sent every second while he trains.

#include "spray/spray_control_module.h"

#include "i18n/text_placeholders.h"

namespace vorelix::spray {

std::string_view SprayControlModule::Locale() const noexcept {
    return acceptedPayload_.locale.empty() ? std::string_view("en")
                                           : std::string_view(acceptedPayload_.locale);
}

std::string SprayControlModule::Translate(std::string_view key,
                                          std::string_view fallback) const noexcept {
    return i18n::TranslateOrFallback(bindings_.localizer, Locale(), key, fallback);
}

std::string SprayControlModule::FormatText(std::string_view key,
                                           std::span<const std::string_view> args,
                                           std::string_view fallback) const noexcept {
    return i18n::TranslateFormatOrFallback(bindings_.localizer, Locale(), key, args, fallback);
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
