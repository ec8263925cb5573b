#pragma once
// A generated throw (throw_generator.h) as a script a simulated client plays through its
// commands (SimThrowPlays): one played command per sample, the samples of one server tick in one
// scripted tick (the batched form's two), each with the sample's held button word, sub-tick
// moves, forward and left moves and view angles; a sample that carries the command number of the
// sample before it repeats that number. The creation tick is the tick of the sample at the
// projectile's creation time.
//
// Pure; any thread.

#include "sim/server/sim_throw_plays.h"
#include "sim/throws/throw_generator.h"

namespace vorelix::sim::throws {

server::SimThrowScript MakeThrowPlayScript(const GeneratedThrow& generated);

}  // namespace vorelix::sim::throws
