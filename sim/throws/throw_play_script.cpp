/*
 * Turns the samples of a generated throw into played commands in one pass, opening a scripted tick
 * whenever the server tick changes and marking the tick that holds the creation.
 */
#include "sim/throws/throw_play_script.h"

#include <cmath>
#include <cstddef>
#include <optional>

namespace vorelix::sim::throws {

server::SimThrowScript MakeThrowPlayScript(const GeneratedThrow& generated) {
    server::SimThrowScript script;
    std::optional<std::int64_t> lastTick;
    const nades::NadesThrowSample* previous = nullptr;
    for (const nades::NadesThrowSample& sample : generated.samples) {
        // A sample without a server tick counts as tick 0.
        const std::int64_t tick = sample.serverTick.value_or(0);
        // Only the preceding tick is compared, so samples must arrive grouped by tick; a batched
        // pair at tick 12801 shares one entry.
        if (!lastTick || tick != *lastTick) {
            script.ticks.emplace_back();
            lastTick = tick;
        }
        server::PlayedUserCommand& command = script.ticks.back().emplace_back();
        command.buttons = sample.buttons0;
        for (const nades::NadesSubtickMove& move : sample.subtickMoves) {
            command.subtickMoves.push_back(
                {move.button, move.pressed, static_cast<float>(move.when),
                 static_cast<float>(move.forwardDelta), static_cast<float>(move.leftDelta)});
        }
        command.forwardMove = static_cast<float>(sample.forwardMove);
        command.leftMove = static_cast<float>(sample.leftMove);
        command.viewAngles = {static_cast<float>(sample.viewAngles.pitch),
                              static_cast<float>(sample.viewAngles.yaw),
                              static_cast<float>(sample.viewAngles.roll)};
        command.repeatsNumber =
            previous != nullptr && previous->commandNumber == sample.commandNumber;
        // Half a tick (1/128 s) of tolerance finds the creation tick without an exact
        // floating-point match. In a batched pair both samples match and store the same index.
        if (sample.serverTime &&
            std::abs(*sample.serverTime - generated.creationTime) < kThrowTickInterval / 2) {
            script.creationTick = script.ticks.size() - 1;
        }
        previous = &sample;
    }
    return script;
}

}  // namespace vorelix::sim::throws
