#pragma once
// The two once-per-Load verdicts of the game frame: whether the user-command hook's structural
// probe failed closed or passed, and whether the content pack behind the KV3 hook failed. Each
// reads a view of its owner's status that holds only what the verdict looks at; the owner fills
// the view from its own status. The functions here do the plug-in's part of a verdict (the
// capability, the status block, the console line); the owner's part (removing its hooks,
// disabling its service) is done by the owner, and the game-frame pipeline orders the two.
//
// Game thread only.

#include <array>
#include <cstdint>
#include <string_view>

#include "plugin/console/console_printf.h"
#include "plugin/status/capability_list.h"

namespace vorelix::plugin {

// What the user-command verdict reads of the user-command hook's status.
struct UserCmdProbeStatusView {
    bool failedClosed = false;  // the structural probe failed closed
    bool passed = false;        // the structural probe passed
    std::uint64_t callbacks = 0;
    std::uint64_t loadThreadCallbacks = 0;  // callbacks that ran on the Load thread
    std::uint64_t valid = 0;
    std::uint64_t rejected = 0;
    std::uint64_t consecutiveRejected = 0;
    std::uint8_t lastResult = 0;  // the last structural probe result
    std::uint64_t samples = 0;
    std::uint64_t commandChanges = 0;
    std::uint64_t buttonTransitions = 0;
    std::uint32_t command = 0;
    std::array<std::uint64_t, 3> buttons{};
    std::uint64_t header = 0;
};

// What the content-pack verdict reads of the KV3 hook's status.
struct ContentPackStatusView {
    std::uint64_t callbacks = 0;
    std::uint64_t parseFailures = 0;
    std::uint64_t contentOpenFailures = 0;
    std::string_view contentErrorName;  // the content pack's status name of its last error
    std::uint64_t pathId = 0;
};

// The name of a structural probe result: 0 "success" ... 6 "button-state-unreadable",
// "invalid" for anything else.
std::string_view UserCmdProbeResultName(std::uint8_t result) noexcept;

// The KV3 hook's disable reason for `status`: 8 when content failed to open, 9 when only parsing
// failed, 0 when nothing failed.
std::uint8_t ContentPackFailureKind(const ContentPackStatusView& status) noexcept;

// "core.movement_usercmd" unavailable with 1707, state failed with 1707, and the failed line.
void ReportUserCmdProbeFailedClosed(const UserCmdProbeStatusView& status,
                                    CapabilityList& capabilities, ConsolePrintf print);
// The passed line.
void ReportUserCmdProbePassed(const UserCmdProbeStatusView& status, ConsolePrintf print);
// "core.kv3_memory" unavailable with the code of `kind`, state failed with it, and the line.
void ReportContentPackFailedClosed(const ContentPackStatusView& status, std::uint8_t kind,
                                   CapabilityList& capabilities, ConsolePrintf print);

}  // namespace vorelix::plugin
