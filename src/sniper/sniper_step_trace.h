#pragma once
// SniperStepTrace: the diagnostic line of one timed step of the Sniper round flow and staged
// path preparation, 16 key=value fields in a fixed order, printed after the developer
// diagnostics' slow-operation header (module "sniper"). The module builds it only once the
// diagnostics gate has passed (TrainingDeveloperDiagnostics::IsSlow), so a fast step or
// disabled diagnostics cost one comparison and no player query.
//
// Pure; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/training_developer_diagnostics.h"

namespace vorelix::content {
struct SniperPath;
struct SniperScenario;
}  // namespace vorelix::content

namespace vorelix::sniper {

// A player or bot as a step line shows it, read by the caller: its slot, its engine user id (-1
// when the player service is missing) and whether it is alive (false also when the query
// failed or the service is missing).
struct SniperStepTraceActor {
    std::int32_t slot = -1;
    std::int32_t userId = -1;
    bool alive = false;
};

// What one step line is made of. A null scenario or path takes the session's current ids (the
// ids, read from scene files, in their console-safe form);
// without a path movement and mode are "unknown"; a player or bot not given prints "none".
struct SniperStepTraceSource {
    std::string_view stage{};
    std::string_view step{};
    std::string_view result{};
    std::string_view reason{};
    const content::SniperScenario* scenario = nullptr;
    const content::SniperPath* path = nullptr;
    std::string_view sessionScenarioId{};
    std::string_view sessionPathId{};
    std::optional<SniperStepTraceActor> player{};
    std::optional<SniperStepTraceActor> bot{};
    bool managedBotReady = false;
    bool botProvisionPending = false;
};

struct SniperStepTrace {
    static constexpr std::size_t kFieldCount = 16;
    // stage, step, result, reason, scenario, trainingPath, movement, mode, playerSlot,
    // playerUserId, playerAlive, botSlot, botUserId, botAlive, managedBotReady,
    // botProvisionPending.
    static const std::array<std::string_view, kFieldCount> kKeys;

    std::array<std::string, kFieldCount> values;

    // The fields in order, viewing this trace's values (none sensitive); valid while the trace
    // lives unchanged.
    std::array<training::DiagnosticField, kFieldCount> Fields() const noexcept;
};

// The 16 values of the step line. Throws only std::bad_alloc.
SniperStepTrace BuildSniperStepTrace(const SniperStepTraceSource& source);

}  // namespace vorelix::sniper
