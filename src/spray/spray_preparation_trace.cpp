/*
 * Turns a snapshot of one preparation step into 22 strings, and a bot's details into a coloured
 * chat line. The builder fills the values by index and Fields() pairs each with the key at the
 * same index, so the key table and the builder have to agree on the order. The two combined values
 * are joined last, out of strings already finished. The chat line shares no data with the trace;
 * it is cleaned, coloured and shortened on its own.
 */
#include "spray/spray_preparation_trace.h"

#include "runtime/character_boundary.h"
#include "runtime/console_safe_text.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kSprayTraceNone = "none";
constexpr char kSprayDevValueColor = '\x04';    // green
constexpr char kSprayDevDefaultColor = '\x01';  // back to the default colour
constexpr std::string_view kSprayDevCutMark = "...";

std::string_view SprayTraceBoolText(bool value) noexcept {
    return value ? "true" : "false";
}

// Slot, user id and alive of an actor, or "none" three times.
void WriteSprayTraceActor(const std::optional<SprayPreparationTraceActor>& actor, std::string& slot,
                          std::string& user_id, std::string& alive) {
    if (!actor) {
        slot = kSprayTraceNone;
        user_id = kSprayTraceNone;
        alive = kSprayTraceNone;
        return;
    }
    slot = std::to_string(actor->slot);
    user_id = std::to_string(actor->userId);
    // An actor can be given without a life state: slot 3 and user id 7 then print as "3", "7",
    // "none", unlike a missing actor, which prints "none" for all three.
    alive = actor->alive ? SprayTraceBoolText(*actor->alive) : kSprayTraceNone;
}

}  // namespace

// The position of a key here is its index in BuildSprayPreparationTrace. Moving one without
// changing the index there puts values under the wrong key, and the compiler does not notice.
const std::array<std::string_view, SprayPreparationTrace::kFieldCount>
    SprayPreparationTrace::kKeys = {"stage",
                                    "step",
                                    "result",
                                    "reason",
                                    "flow",
                                    "scenario",
                                    "actors",
                                    "botCounts",
                                    "map",
                                    "scenarioIndex",
                                    "sessionGeneration",
                                    "playerSlot",
                                    "playerUserId",
                                    "playerAlive",
                                    "botSlot",
                                    "botUserId",
                                    "botAlive",
                                    "desiredBots",
                                    "preparedBots",
                                    "managedBots",
                                    "readyBots",
                                    "botProvisionPending"};

std::array<training::DiagnosticField, SprayPreparationTrace::kFieldCount>
SprayPreparationTrace::Fields() const noexcept {
    std::array<training::DiagnosticField, kFieldCount> fields;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        fields[i] = training::DiagnosticField{kKeys[i], values[i], false};
    }
    return fields;
}

// An id given to the step wins even when it is empty, since value_or falls back to the session's
// id only when no id was given.
SprayPreparationTrace BuildSprayPreparationTrace(const SprayPreparationTraceSource& source) {
    SprayPreparationTrace trace;
    auto& v = trace.values;
    v[0] = source.stage;
    v[1] = source.step;
    v[2] = source.result;
    v[3] = source.reason;
    v[4] = source.flow;
    // Scenario ids come from scene files and the map name from outside: console-safe on the
    // console line.
    v[5] = runtime::ConsoleSafeText(source.scenarioId.value_or(source.sessionScenarioId));
    v[8] = runtime::ConsoleSafeText(source.map);
    // Any negative index prints as -1, so the line has a single spelling for "no scenario".
    v[9] = std::to_string(source.scenarioIndex < 0 ? -1 : source.scenarioIndex);
    v[10] = std::to_string(source.sessionGeneration);
    WriteSprayTraceActor(source.player, v[11], v[12], v[13]);
    WriteSprayTraceActor(source.bot, v[14], v[15], v[16]);
    v[17] = std::to_string(source.desiredBots);
    v[18] = std::to_string(source.preparedBots);
    v[19] = std::to_string(source.managedBots);
    v[20] = std::to_string(source.readyBots);
    v[21] = SprayTraceBoolText(source.botProvisionPending);

    // Index 7 is built before index 6 because the actors text ends with it. Desired 5, prepared 4,
    // managed 4, ready 3 and pending true give "5/4/4/3/true".
    v[7] = v[17] + '/' + v[18] + '/' + v[19] + '/' + v[20] + '/' + v[21];
    v[6] = "p=" + v[11] + '/' + v[12] + '/' + v[13] + ";b=" + v[14] + '/' + v[15] + '/' + v[16] +
           ";counts=" + v[7];
    return trace;
}

std::string FormatSprayDevBotLine(std::string_view bot_id, std::string_view scenario_name,
                                  std::uint64_t order_index, std::uint64_t desired_bots) {
    std::string line = "[Spray Dev] bot=";
    // The colour bytes are appended separately from the cleaned texts, because the cleaning would
    // remove them.
    line += kSprayDevValueColor;
    // The id and name come from a scene file: shown as they stand, without the characters
    // (the colour bytes among them) that could break or reorder the player's chat line.
    line += bot_id.empty() ? std::string("unknown") : runtime::ConsoleSafePlainText(bot_id);
    line += kSprayDevDefaultColor;
    if (!scenario_name.empty()) {
        line += " scenario=";
        line += kSprayDevValueColor;
        line += runtime::ConsoleSafePlainText(scenario_name);
        line += kSprayDevDefaultColor;
    }
    line += ' ';
    // The 0-based order becomes a 1-based place: index 0 of 5 desired bots shows as "1/5".
    line += std::to_string(order_index + 1);
    line += '/';
    line += std::to_string(desired_bots);
    // The limit counts bytes, colour bytes included, and a line of exactly 160 stays whole. Only
    // the length of the kept view is used, so resizing the string it points into does no harm.
    // When byte 157 falls inside a character the cut comes earlier, and the result is then shorter
    // than 160.
    if (line.size() > kSprayDevBotLineMaxBytes) {
        const std::string_view kept = runtime::CutAtCharacterBoundary(
            line, kSprayDevBotLineMaxBytes - kSprayDevCutMark.size());
        line.resize(kept.size());
        line += kSprayDevCutMark;
    }
    return line;
}

}  // namespace vorelix::spray
