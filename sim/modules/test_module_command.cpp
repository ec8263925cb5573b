#include "sim/modules/test_module_command.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include "content/scenario/training_pose.h"
#include "engine/server/engine_service.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "sim/modules/test_module_bot_command.h"
#include "sim/modules/test_module_boundary_command.h"
#include "sim/modules/test_module_glow_command.h"
#include "sim/modules/test_module_path_command.h"
#include "sim/modules/test_module_replay_command.h"
#include "sim/modules/test_module_resources.h"
#include "sim/modules/test_module_words.h"
#include "training/services/bot_hide_position_store.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_environment_service.h"
#include "training/services/training_operation_queue.h"

namespace vorelix::sim::modules {
namespace {

using training::TrainingBotAiProfileService;
using training::TrainingEnvironmentService;

constexpr std::string_view kEnvironmentUsage =
    "Usage: vorelix_test_env apply OWNER REASON int|text NAME VALUE [int|text NAME VALUE ...] | "
    "preset OWNER REASON [t|ct] | quota N | fill N.";
constexpr std::string_view kBotAiUsage =
    "Usage: vorelix_test_botai apply OWNER PATH REASON | clear OWNER REASON.";
constexpr std::string_view kQueueUsage =
    "Usage: vorelix_test_queue N [throw K], N from 0 to 64 and K from 1 to N.";
constexpr std::string_view kHidePositionUsage = "Usage: vorelix_test_hidepos MAP.";
constexpr std::uint64_t kMaxQueued = 64;

bool Unbound(std::string& error, std::string_view service) {
    error.assign("The ");
    error.append(service);
    error.append(" is not bound.");
    return false;
}

// A text from the command line or a service as the line shows it.
std::string Shown(std::string_view text) {
    return text.empty() ? std::string("none") : runtime::ConsoleSafeText(text);
}

bool HoldsEnvironment(const TestModuleTraits& traits) noexcept {
    return traits.usesEnvironment;
}

bool HoldsQueue(const TestModuleTraits& traits) noexcept {
    return traits.ownsOperationQueue;
}

bool HoldsHidePositions(const TestModuleTraits& traits) noexcept {
    return traits.ownsHidePositions;
}

bool HoldsBotProvisioning(const TestModuleTraits& traits) noexcept {
    return traits.botProvisioningServices >= 1;
}

bool GlowsBots(const TestModuleTraits& traits) noexcept {
    return traits.glowsBots;
}

bool DrawsBoundaries(const TestModuleTraits& traits) noexcept {
    return traits.drawsBoundaries;
}

bool ReplaysBots(const TestModuleTraits& traits) noexcept {
    return traits.replays.playback != TestReplayTraits::Playback::kNone;
}

bool HoldsSecondBotProvisioning(const TestModuleTraits& traits) noexcept {
    return traits.botProvisioningServices >= 2;
}

bool RunBot(TestModuleResources& resources, const sdk::CCommand& command, std::string& result,
            std::string& error) {
    return RunBotProvisioningCommand(resources, 0, "vorelix_test_bot", command, result, error);
}

bool RunSecondBot(TestModuleResources& resources, const sdk::CCommand& command, std::string& result,
                  std::string& error) {
    return RunBotProvisioningCommand(resources, 1, "vorelix_test_bot2", command, result, error);
}

// This apply's outcomes: the counters against their values before it.
std::string ApplyResult(
    const TrainingEnvironmentService& environment,
    const std::array<std::uint64_t, TrainingEnvironmentService::kCounterCount>& before) {
    const auto added = [&](std::size_t counter) {
        return std::to_string(environment.Counters()[counter] - before[counter]);
    };
    return "owner=" + Shown(environment.LastOwner()) +
           " reason=" + Shown(environment.LastReason()) +
           " changed=" + added(TrainingEnvironmentService::kSettingsChanged) +
           " skipped=" + added(TrainingEnvironmentService::kSettingsSkipped) +
           " fallbacks=" + added(TrainingEnvironmentService::kSettingsFallback);
}

std::string QuotaRead(const engine::EngineService& engine) {
    const std::optional<std::int32_t> quota = engine.GetConVarInt("bot_quota");
    return "bot_quota=" + (quota ? std::to_string(*quota) : std::string("unread"));
}

bool ApplySettings(TrainingEnvironmentService& environment, const sdk::CCommand& command,
                   std::string& result, std::string& error) {
    // apply OWNER REASON, then rows of three.
    const int argc = command.ArgC();
    if (argc < 7 || (argc - 4) % 3 != 0) {
        return Refuse(error, kEnvironmentUsage);
    }
    std::vector<training::TrainingEnvironmentSetting> settings;
    for (int i = 4; i < argc; i += 3) {
        const std::string_view kind = command.Arg(i);
        if (kind != "int" && kind != "text") {
            return Refuse(error, kEnvironmentUsage);
        }
        settings.push_back({.name = command.Arg(i + 1),
                            .value = command.Arg(i + 2),
                            .kind = kind == "int"
                                        ? training::TrainingEnvironmentSettingKind::kInteger
                                        : training::TrainingEnvironmentSettingKind::kText});
    }
    const auto before = environment.Counters();
    if (!environment.Apply(command.Arg(2), settings, command.Arg(3), error)) {
        return false;
    }
    result = ApplyResult(environment, before);
    return true;
}

bool ApplyPreset(TrainingEnvironmentService& environment, const sdk::CCommand& command,
                 std::string& result, std::string& error) {
    const int argc = command.ArgC();
    training::TrainingBotJoinTeam team = training::TrainingBotJoinTeam::kNone;
    if (argc == 5 && std::string_view(command.Arg(4)) == "t") {
        team = training::TrainingBotJoinTeam::kT;
    } else if (argc == 5 && std::string_view(command.Arg(4)) == "ct") {
        team = training::TrainingBotJoinTeam::kCT;
    } else if (argc != 4) {
        return Refuse(error, kEnvironmentUsage);
    }
    const auto before = environment.Counters();
    if (!environment.ApplyBotPreset(command.Arg(2), command.Arg(3), error, team)) {
        return false;
    }
    result = ApplyResult(environment, before);
    return true;
}

bool RunEnvironment(TestModuleResources& resources, const sdk::CCommand& command,
                    std::string& result, std::string& error) {
    const std::string_view sub = command.Arg(1);
    if (sub == "apply" || sub == "preset") {
        TrainingEnvironmentService* environment = resources.Environment();
        if (environment == nullptr) {
            return Unbound(error, "training environment service");
        }
        return sub == "apply" ? ApplySettings(*environment, command, result, error)
                              : ApplyPreset(*environment, command, result, error);
    }
    std::uint64_t count = 0;
    if ((sub != "quota" && sub != "fill") || command.ArgC() != 3 ||
        !ParseNumber(command.Arg(2), count)) {
        return Refuse(error, kEnvironmentUsage);
    }
    const engine::EngineService* engine = resources.Engine();
    if (engine == nullptr) {
        return Unbound(error, "engine service");
    }
    if (sub == "quota") {
        if (!training::ApplyBotQuota(*engine, count, error)) {
            return false;
        }
        result = QuotaRead(*engine);
        return true;
    }
    if (resources.Players() == nullptr) {
        return Unbound(error, "player service");
    }
    std::uint64_t applied = 0;
    if (!training::ApplyBotQuotaFill(*engine, *resources.Players(), count, applied, error)) {
        return false;
    }
    result = "applied=" + std::to_string(applied) + " " + QuotaRead(*engine);
    return true;
}

std::string TreeResult(const TrainingBotAiProfileService& profile) {
    return "owner=" + Shown(profile.Owner()) + " tree=" + Shown(profile.TreePath());
}

bool RunBotAi(TestModuleResources& resources, const sdk::CCommand& command, std::string& result,
              std::string& error) {
    const std::string_view sub = command.Arg(1);
    const bool apply = sub == "apply" && command.ArgC() == 5;
    if (!apply && (sub != "clear" || command.ArgC() != 4)) {
        return Refuse(error, kBotAiUsage);
    }
    TrainingBotAiProfileService* profile = resources.AiProfile();
    if (profile == nullptr) {
        return Unbound(error, "Bot AI profile service");
    }
    if (apply) {
        if (!profile->Apply(command.Arg(2), command.Arg(3), command.Arg(4), error)) {
            return false;
        }
        result = TreeResult(*profile);
        return true;
    }
    const std::uint64_t refused = profile->Counters()[TrainingBotAiProfileService::kClearsRefused];
    if (!profile->Clear(command.Arg(2), command.Arg(3))) {
        if (profile->Counters()[TrainingBotAiProfileService::kClearsRefused] == refused) {
            // The service printed why its commands failed; the tree is forgotten all the same.
            return Refuse(error, "The Bot AI tree's clear commands failed.");
        }
        if (profile->Owner().empty()) {
            return Refuse(error, "No Bot AI tree is loaded.");
        }
        error = "The Bot AI tree belongs to " + profile->Owner() + ".";
        return false;
    }
    result = TreeResult(*profile);
    return true;
}

bool RunQueue(TestModuleResources& resources, const sdk::CCommand& command, std::string& result,
              std::string& error) {
    const int argc = command.ArgC();
    std::uint64_t count = 0;
    std::uint64_t thrower = 0;
    if ((argc != 2 && argc != 4) || !ParseNumber(command.Arg(1), count) || count > kMaxQueued ||
        (argc == 4 && (std::string_view(command.Arg(2)) != "throw" ||
                       !ParseNumber(command.Arg(3), thrower) || thrower == 0 || thrower > count))) {
        return Refuse(error, kQueueUsage);
    }
    training::TrainingOperationQueue* queue = resources.Queue();
    if (queue == nullptr) {
        return Unbound(error, "operation queue");
    }
    const std::string_view module = resources.Name();
    for (std::uint64_t i = 1; i <= count; ++i) {
        const bool throws = i == thrower;
        const bool queued = queue->Enqueue("test.queue." + std::to_string(i), [module, i, throws] {
            runtime::Log::Printf("[VORELIX] test module %.*s: queue ran %llu\n",
                                 static_cast<int>(module.size()), module.data(),
                                 static_cast<unsigned long long>(i));
            if (throws) {
                throw std::runtime_error("The test operation threw.");
            }
        });
        if (!queued) {
            error = "The operation queue refused operation " + std::to_string(i) + ".";
            return false;
        }
    }
    const training::TrainingOperationQueueStatistics& statistics = queue->Statistics();
    result =
        "queued=" + std::to_string(count) + " pending=" + std::to_string(queue->PendingCount()) +
        " run=" + std::to_string(statistics.run) + " threw=" + std::to_string(statistics.threw) +
        " drains=" + std::to_string(statistics.drains);
    return true;
}

bool RunHidePosition(TestModuleResources& resources, const sdk::CCommand& command,
                     std::string& result, std::string& error) {
    if (command.ArgC() != 2) {
        return Refuse(error, kHidePositionUsage);
    }
    const training::BotHidePositionStore* store = resources.HidePositions();
    if (store == nullptr) {
        return Unbound(error, "hide-position store");
    }
    training::TrainingPose pose;
    if (!store->FindGlobalHidePosition(command.Arg(1), pose, error)) {
        return false;
    }
    char text[192];
    std::snprintf(text, sizeof(text), "position=%.2f %.2f %.2f angles=%.2f %.2f %.2f",
                  static_cast<double>(pose.position[0]), static_cast<double>(pose.position[1]),
                  static_cast<double>(pose.position[2]), static_cast<double>(pose.angles[0]),
                  static_cast<double>(pose.angles[1]), static_cast<double>(pose.angles[2]));
    result = text;
    return true;
}

constexpr TestModuleCommand kCommands[] = {
    {"vorelix_test_env", "Test module: applies training environment settings.", &HoldsEnvironment,
     &RunEnvironment},
    {"vorelix_test_botai", "Test module: applies or clears the Bot AI tree.", &HoldsEnvironment,
     &RunBotAi},
    {"vorelix_test_queue", "Test module: queues operations on the module's queue.", &HoldsQueue,
     &RunQueue},
    {"vorelix_test_hidepos", "Test module: looks a map's bot hide position up.",
     &HoldsHidePositions, &RunHidePosition},
    {"vorelix_test_bot", "Test module: adds, kicks, switches, equips and places bots.",
     &HoldsBotProvisioning, &RunBot, true},
    {"vorelix_test_bot2",
     "Test module: adds, kicks, switches, equips and places bots with the second service.",
     &HoldsSecondBotProvisioning, &RunSecondBot, true},
    {"vorelix_test_glow",
     "Test module: makes a bot glow under an owner, or clears an owner's glows.", &GlowsBots,
     &RunBotGlowCommand},
    {"vorelix_test_boundary",
     "Test module: draws a box, polygon or preview boundary under an owner, or clears them.",
     &DrawsBoundaries, &RunBoundaryCommand},
    {"vorelix_test_replay", "Test module: prepares, starts, stops and counts bot replay playbacks.",
     &ReplaysBots, &RunReplayCommand},
    {"vorelix_test_path", "Test module: walks a bot on a short path, or stops it.", &ReplaysBots,
     &RunPathCommand},
};

}  // namespace

std::span<const TestModuleCommand> TestModuleCommands() noexcept {
    return kCommands;
}

}  // namespace vorelix::sim::modules
