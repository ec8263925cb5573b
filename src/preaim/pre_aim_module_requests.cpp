// PreAimModule: the settings the chat command and the menu both change, and start requests from
// the game. A start from chat or the menu goes the desktop's way: a copy of the kept payload,
// marked "native-menu" and carrying the current settings, handed to the start callback, which
// asks the coordinator (it may change the level first, and may stop or restart this module
// before it returns).

#include <string>

#include "preaim/pre_aim_module.h"
#include "preaim/preaim_chat.h"
#include "runtime/assign_error.h"
#include "runtime/map_name.h"

namespace vorelix::preaim {
namespace {

constexpr std::string_view kRequestIncomplete = "Prefire training request is incomplete.";
constexpr std::string_view kRequestAllocationFailed = "Prefire training request allocation failed.";
constexpr std::string_view kRandomRouteNeedsMap = "Prefire random route request requires a map.";
constexpr std::int64_t kBotWeaponRefreshDelayMs = 64;

}  // namespace

void PreAimModule::SetBotWeaponChoice(std::uint64_t choice) noexcept {
    botWeapon_ = static_cast<std::int64_t>(choice);
    payload_.botWeapon = botWeapon_;
    // Every bot is stale for the next refresh, which dresses and arms it again.
    for (ManagedBotBinding& binding : roster_.managedBots) {
        binding.ClearPlacement();
        binding.ClearEquipment();
        binding.setupParked = false;
    }
    RequestTrainingBotsRefresh(kBotWeaponRefreshDelayMs);
    PublishState();
}

void PreAimModule::SetPlayerRule(std::uint64_t rule) noexcept {
    playerRule_ = static_cast<std::int64_t>(rule);
    payload_.playerRule = playerRule_;
    PublishState();
}

bool PreAimModule::RequestTrainingStart(std::string_view map, std::optional<std::int64_t> route,
                                        bool auto_practice, std::string& error) noexcept {
    error.clear();
    if (!callbacks_.start || map.empty()) {
        runtime::AssignErrorView(error, kRequestIncomplete);
        return false;
    }
    // A typed name reaches the payload and the scene look-up: only a map name passes.
    if (!runtime::IsValidMapName(map)) {
        runtime::AssignErrorView(error, kPreAimMapNameInvalid);
        return false;
    }
    try {
        training::StartTrainingPayload request = payload_;
        // A start from the game never runs the editor's preview scene.
        if (!request.editorSceneDirectory.empty()) {
            request.scenarioSource = "official";
        }
        request.editorPreview = false;
        request.editorSceneDirectory.clear();
        request.scenarioId.reset();
        request.module = kName;
        request.map = map;
        if (request.locale.empty()) {
            request.locale = "en";
        }
        request.source = "native-menu";
        request.trainingMode = trainingMode_;
        request.playerRule = playerRule_;
        request.botAiDifficulty = botAiDifficulty_;
        request.botWeapon = botWeapon_;
        request.autoPractice = auto_practice;
        if (route.has_value()) {
            request.targetId = std::to_string(*route);
        } else {
            request.targetId.reset();
        }
        // The callback may stop or restart this module: nothing of it is touched afterwards.
        const StartCallback start = callbacks_.start;
        return start(request, error);
    } catch (...) {
        runtime::AssignErrorView(error, kRequestAllocationFailed);
        return false;
    }
}

bool PreAimModule::RequestRandomRouteStart(std::string_view map, std::string& error) noexcept {
    error.clear();
    if (map.empty()) {
        runtime::AssignErrorView(error, kRandomRouteNeedsMap);
        return false;
    }
    return RequestTrainingStart(map, std::nullopt, true, error);
}

}  // namespace vorelix::preaim
