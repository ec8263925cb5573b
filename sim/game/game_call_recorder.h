#pragma once
// The default behind every game import that the simulator has not bound yet: a distinct
// function in the game convention per (module, import) pair that records its first four
// integer arguments and returns 0. Later simulator work binds real functions in their place;
// until then a call still lands somewhere that tests can observe.
//
// Process-wide (the recording functions carry no context of their own), thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/game_abi.h"

namespace vorelix::sim::game {

struct GameCall {
    std::string module;
    std::string name;
    std::array<std::uint64_t, 4> arguments{};
};

class GameCallRecorder {
  public:
    static constexpr std::size_t kCapacity = 256;

    // The recording function of (module, name): the same pair always gets the same function.
    // Null once kCapacity pairs have been handed out.
    static void* RecordingFunction(std::string_view module, std::string_view name);

    static std::vector<GameCall> Calls();
    static void Clear();
};

// What an unused virtual slot of a game class reaches: prints the class and slot to stderr
// and aborts the process.
[[noreturn]] void VORELIX_GAME_CALL ReportUnusedVirtualSlot(const char* class_name, int slot);

}  // namespace vorelix::sim::game
