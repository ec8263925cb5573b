/*
 * Flattens one step's source record into sixteen strings and hands them out as key and value
 * pairs. BuildSniperStepTrace fills the values by fixed index, and Fields later joins each with
 * the key at the same index. The fields view the trace's own strings, so the trace must outlive
 * their use.
 */
#include "sniper/sniper_step_trace.h"

#include "content/scenario/sniper_scenario.h"
#include "runtime/console_safe_text.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kNone = "none";

std::string_view BoolText(bool value) noexcept {
    return value ? "true" : "false";
}

// Slot, user id and alive of an actor, or "none" three times.
void WriteActor(const std::optional<SniperStepTraceActor>& actor, std::string& slot,
                std::string& user_id, std::string& alive) {
    if (!actor) {
        slot = kNone;
        user_id = kNone;
        alive = kNone;
        return;
    }
    slot = std::to_string(actor->slot);
    user_id = std::to_string(actor->userId);
    alive = BoolText(actor->alive);
}

}  // namespace

// Position is the only link between a key and its value: a reordering here needs the same change
// to the indices in BuildSniperStepTrace.
const std::array<std::string_view, SniperStepTrace::kFieldCount> SniperStepTrace::kKeys = {
    "stage",      "step",         "result",          "reason",
    "scenario",   "trainingPath", "movement",        "mode",
    "playerSlot", "playerUserId", "playerAlive",     "botSlot",
    "botUserId",  "botAlive",     "managedBotReady", "botProvisionPending"};

std::array<training::DiagnosticField, SniperStepTrace::kFieldCount> SniperStepTrace::Fields()
    const noexcept {
    std::array<training::DiagnosticField, kFieldCount> fields;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        // The false marks the field as not sensitive.
        fields[i] = training::DiagnosticField{kKeys[i], values[i], false};
    }
    return fields;
}

// Scenario and path fall back separately, so a line can pair a given scenario's id with the
// session's path id.
SniperStepTrace BuildSniperStepTrace(const SniperStepTraceSource& source) {
    SniperStepTrace trace;
    auto& v = trace.values;
    v[0] = source.stage;
    v[1] = source.step;
    v[2] = source.result;
    v[3] = source.reason;
    // Scenario and path ids come from scene files: console-safe on the console line.
    v[4] =
        runtime::ConsoleSafeText(source.scenario != nullptr ? std::string_view(source.scenario->id)
                                                            : source.sessionScenarioId);
    // Movement and mode are known only from the path object; the session supplies just an id,
    // hence "unknown" for both in the other branch.
    if (source.path != nullptr) {
        v[5] = runtime::ConsoleSafeText(source.path->id);
        v[6] = content::SniperPathMovementName(source.path->movement);
        v[7] = content::SniperPathModeName(source.path->mode);
    } else {
        v[5] = runtime::ConsoleSafeText(source.sessionPathId);
        v[6] = "unknown";
        v[7] = "unknown";
    }
    // An actor that was not given prints "none", which stays distinct from a given one whose user
    // id is -1 or whose alive is false.
    WriteActor(source.player, v[8], v[9], v[10]);
    WriteActor(source.bot, v[11], v[12], v[13]);
    v[14] = BoolText(source.managedBotReady);
    v[15] = BoolText(source.botProvisionPending);
    return trace;
}

}  // namespace vorelix::sniper
