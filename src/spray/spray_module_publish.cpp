// SprayControlModule: what the module reports (the preparation trace, the developer bot line,
// console events, setup failures, the published state and progress) and the two engine-facing
// operations of every session (the Bot AI tree and the bots' shooting gate).

#include "spray/spray_control_module.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_environment_service.h"

namespace vorelix::spray {
namespace {

constexpr std::array<std::string_view, 4> kSprayBotAiTrees = {
    "scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_easy.kv3",
    "scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_normal.kv3",
    "scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_hard.kv3",
    "scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_expert.kv3",
};
constexpr std::string_view kSprayProfileReason = "spray-bot-ai-profile";

// An event without a message is printed only when its code holds one of these words.
constexpr std::array<std::string_view, 4> kSprayLoggedEventWords = {"failed", "degraded", "timeout",
                                                                    "unavailable"};

}  // namespace

std::string_view SprayControlModule::BotAiTree(std::int64_t level) noexcept {
    if (level < 0 || level >= static_cast<std::int64_t>(kSprayBotAiTrees.size())) {
        return {};
    }
    return kSprayBotAiTrees[static_cast<std::size_t>(level)];
}

void SprayControlModule::TracePreparationStep(std::string_view, std::string_view, std::string_view,
                                              std::int64_t, std::string_view, std::string_view,
                                              std::optional<std::string_view>,
                                              const players::PlayerRef*,
                                              const players::PlayerRef*) noexcept {}

void SprayControlModule::SendDeveloperBotLine(const content::SprayScenario&,
                                              const content::SprayBotScenario&,
                                              std::uint64_t) noexcept {}

void SprayControlModule::LogEvent(std::string_view code, std::string_view message) const noexcept {
    if (message.empty() && std::ranges::none_of(kSprayLoggedEventWords, [code](std::string_view w) {
            return code.find(w) != std::string_view::npos;
        })) {
        return;
    }
    // The message may quote a player, a scene or a file name.
    try {
        const std::string_view mode = FindSprayModeById(mode_).name;
        const std::string safe_code = runtime::ConsoleSafeText(code);
        const std::string safe_message = runtime::ConsoleSafeText(message);
        runtime::Log::Printf("[VORELIX] Spray mode=%.*s %.*s: %.*s\n",
                             static_cast<int>(mode.size()), mode.data(),
                             static_cast<int>(safe_code.size()), safe_code.data(),
                             static_cast<int>(safe_message.size()), safe_message.data());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the event goes unlogged.
    }
}

void SprayControlModule::ReportPlayerSetupFailure(std::string_view) noexcept {}

void SprayControlModule::ReportBotSetupFailure(std::string_view) noexcept {}

void SprayControlModule::PublishActiveState() noexcept {}

void SprayControlModule::PublishProgress(std::int32_t, std::string_view) noexcept {}

bool SprayControlModule::ApplyBotAiProfile(std::string& error) noexcept {
    error.clear();
    if (bindings_.aiProfile == nullptr) {
        runtime::AssignErrorView(error, "SprayControl Bot AI profile service is unavailable.");
        return false;
    }
    const std::string_view tree = BotAiTree(botAiLevel_);
    if (tree.empty()) {
        runtime::AssignErrorView(error,
                                 "SprayControl Bot AI difficulty is outside the supported range.");
        return false;
    }
    if (bindings_.aiProfile->Apply(kName, tree, kSprayProfileReason, error)) {
        return true;
    }
    runtime::Log::Printf(
        "[VORELIX] Spray bot AI profile failed difficulty=%lld tree=%.*s error=%s\n",
        static_cast<long long>(botAiLevel_), static_cast<int>(tree.size()), tree.data(),
        error.empty() ? "none" : error.c_str());
    return false;
}

void SprayControlModule::SetBotShootingGate(bool shooting, std::string_view reason) noexcept {
    if (bindings_.engine == nullptr) {
        return;
    }
    // In the modes that hold fire until the peek each bot's own fire is released there; in
    // the normal mode the bots never fire.
    const bool fire = shooting && FindSprayModeById(mode_).holdFireUntilPeek;
    std::string error;
    if (training::ApplyEngineSetting(*bindings_.engine,
                                     fire ? "bot_dont_shoot 0" : "bot_dont_shoot 1", error) ||
        error.empty()) {
        return;
    }
    runtime::Log::Printf(
        "[VORELIX] Spray bot shooting gate failed enabled=%s reason=%.*s error=%s\n",
        fire ? "yes" : "no", static_cast<int>(reason.size()), reason.data(), error.c_str());
}

void SprayControlModule::SendChatMessage(std::int32_t, std::string_view) noexcept {}

}  // namespace vorelix::spray
