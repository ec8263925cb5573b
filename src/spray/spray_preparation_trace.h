#pragma once
// SprayPreparationTrace: the diagnostic line of one timed preparation step of a Spray session,
// 22 key=value fields in a fixed order, printed after the developer diagnostics' slow-operation
// header (module "spray"). The module builds it only once the diagnostics gate has passed
// (TrainingDeveloperDiagnostics::IsSlow), so a fast step or disabled diagnostics cost one
// comparison and no player query.
//
// Also the developer's chat line at a bot's peek:
//   [Spray Dev] bot=<id> scenario=<name> <n>/<desiredBots>
// each value in green (byte 0x04) and followed by the default colour (0x01); " scenario=..." only
// when the scenario has a display name. The bot's id and the scenario's name (scene file texts)
// lose the characters that could break or reorder a chat line (runtime::ConsoleSafePlainText).
// A line above 160 bytes is cut to 157 bytes, never inside a UTF-8 character, and ends in "...".
//
// Pure; any thread. Throws only std::bad_alloc.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/training_developer_diagnostics.h"

namespace vorelix::spray {

// A player or bot as a trace line shows it, read by the caller through the player service: its
// slot, its engine user id (-1 when the service is missing) and whether it is alive (none when
// the service is missing or the life state cannot be read).
struct SprayPreparationTraceActor {
    std::int32_t slot = -1;
    std::int32_t userId = -1;
    std::optional<bool> alive{};
};

// What one trace line is made of. Without a scenario id given to the step the session's current
// id stands (scenario ids and the map name in their console-safe form); a player or bot not
// given prints "none". `flow` is the name of the module's flow state.
struct SprayPreparationTraceSource {
    std::string_view stage{};
    std::string_view step{};
    std::string_view result{};
    std::string_view reason{};
    std::string_view flow{};
    std::optional<std::string_view> scenarioId{};
    std::string_view sessionScenarioId{};
    std::string_view map{};
    std::int32_t scenarioIndex = -1;  // negative when there is none
    std::uint64_t sessionGeneration = 0;
    std::optional<SprayPreparationTraceActor> player{};
    std::optional<SprayPreparationTraceActor> bot{};
    std::uint64_t desiredBots = 0;
    std::uint64_t preparedBots = 0;
    std::uint64_t managedBots = 0;
    std::uint64_t readyBots = 0;
    bool botProvisionPending = false;
};

struct SprayPreparationTrace {
    static constexpr std::size_t kFieldCount = 22;
    // stage, step, result, reason, flow, scenario, actors, botCounts, map, scenarioIndex,
    // sessionGeneration, playerSlot, playerUserId, playerAlive, botSlot, botUserId, botAlive,
    // desiredBots, preparedBots, managedBots, readyBots, botProvisionPending.
    static const std::array<std::string_view, kFieldCount> kKeys;

    std::array<std::string, kFieldCount> values;

    // The fields in order, viewing this trace's values (none sensitive); valid while the trace
    // lives unchanged.
    std::array<training::DiagnosticField, kFieldCount> Fields() const noexcept;
};

// The 22 values of the trace line. Two of them repeat others in one word: "botCounts" is
// "<desiredBots>/<preparedBots>/<managedBots>/<readyBots>/<botProvisionPending>" and "actors" is
// "p=<playerSlot>/<playerUserId>/<playerAlive>;b=<botSlot>/<botUserId>/<botAlive>;counts=" and
// the bot counts.
SprayPreparationTrace BuildSprayPreparationTrace(const SprayPreparationTraceSource& source);

inline constexpr std::size_t kSprayDevBotLineMaxBytes = 160;

// The developer bot line of the bot `bot_id` ("unknown" when empty) in the scenario named
// `scenario_name`; `order_index` is the bot's 0-based place in the wave's peek order.
std::string FormatSprayDevBotLine(std::string_view bot_id, std::string_view scenario_name,
                                  std::uint64_t order_index, std::uint64_t desired_bots);

}  // namespace vorelix::spray
