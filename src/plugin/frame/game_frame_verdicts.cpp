/*
 * Picks the failure kind of a content pack and carries out the reporting half of both verdicts.
 * The two failure reports go through FailClosed, which changes the caller's capability list and
 * the global g_crash_context, and then print; the passed report only prints. No function here
 * remembers that a verdict was given, so the pipeline's flags are what keep a report from
 * repeating. The pipeline calls a failure report after the owner's callback has returned.
 */
#include "plugin/frame/game_frame_verdicts.h"

#include "plugin/status/capability_status_codes.h"
#include "plugin/status/diagnostic_status_block.h"

namespace vorelix::plugin {
namespace {

using ull = unsigned long long;

// An input to MovementUserCmdStatusCode, not the reported code itself; the equal 9 below belongs
// to Kv3MemoryStatusCode and is unrelated.
constexpr std::uint8_t kUserCmdDisabledStatus = 9;
constexpr std::uint8_t kContentOpenFailed = 8;
constexpr std::uint8_t kContentParseFailed = 9;

// Both places get the same `code`, so the capability's reason and the status block agree.
void FailClosed(CapabilityList& capabilities, std::uint64_t capability, std::uint64_t code) {
    capabilities.SetState(capability, CapabilityState::kUnavailable, code);
    g_crash_context.SetState(LifecycleState::kFailed);
    g_crash_context.SetCode(code);
}

}  // namespace

// The views point at string literals, so they stay valid after the return; a result of 7 gives
// "invalid".
std::string_view UserCmdProbeResultName(std::uint8_t result) noexcept {
    switch (result) {
        case 0:
            return "success";
        case 1:
            return "null-usercmd";
        case 2:
            return "button-states-offset-invalid";
        case 3:
            return "command-number-unreadable";
        case 4:
            return "button-state-header-unreadable";
        case 5:
            return "button-state-header-invalid";
        case 6:
            return "button-state-unreadable";
        default:
            return "invalid";
    }
}

// Open failures win over parse failures: 1 open and 5 parse failures give 8, 0 and 5 give 9. On 0
// the pipeline leaves its flag unset and asks again later.
std::uint8_t ContentPackFailureKind(const ContentPackStatusView& status) noexcept {
    if (status.contentOpenFailures != 0) {
        return kContentOpenFailed;
    }
    return status.parseFailures != 0 ? kContentParseFailed : 0;
}

void ReportUserCmdProbeFailedClosed(const UserCmdProbeStatusView& status,
                                    CapabilityList& capabilities, ConsolePrintf print) {
    FailClosed(capabilities, capability::kMovementUserCmd,
               MovementUserCmdStatusCode(kUserCmdDisabledStatus));
    const std::string_view last = UserCmdProbeResultName(status.lastResult);
    // A string_view need not end in a null, so %.*s takes its length, as an int, before the
    // pointer.
    print(
        "[VORELIX] movement/UserCmd structural probe failed closed: callbacks=%llu valid=%llu "
        "rejected=%llu consecutiveRejected=%llu last=%.*s; capability disabled.\n",
        static_cast<ull>(status.callbacks), static_cast<ull>(status.valid),
        static_cast<ull>(status.rejected), static_cast<ull>(status.consecutiveRejected),
        static_cast<int>(last.size()), last.data());
}

void ReportUserCmdProbePassed(const UserCmdProbeStatusView& status, ConsolePrintf print) {
    // One callback off the Load thread changes the label: 100 of 100 gives "load-thread", 99 of
    // 100 "mixed-or-worker".
    const char* thread =
        status.loadThreadCallbacks == status.callbacks ? "load-thread" : "mixed-or-worker";
    print(
        "[VORELIX] movement/UserCmd structural probe passed: callbacks=%llu samples=%llu "
        "commandChanges=%llu buttonTransitions=%llu command=%u "
        "buttons=(0x%016llX,0x%016llX,0x%016llX) header=0x%llX thread=%s.\n",
        static_cast<ull>(status.callbacks), static_cast<ull>(status.samples),
        static_cast<ull>(status.commandChanges), static_cast<ull>(status.buttonTransitions),
        static_cast<unsigned>(status.command), static_cast<ull>(status.buttons[0]),
        static_cast<ull>(status.buttons[1]), static_cast<ull>(status.buttons[2]),
        static_cast<ull>(status.header), thread);
}

void ReportContentPackFailedClosed(const ContentPackStatusView& status, std::uint8_t kind,
                                   CapabilityList& capabilities, ConsolePrintf print) {
    // `kind` is 8 or 9 here, since the pipeline returns earlier on 0.
    const std::uint64_t code = Kv3MemoryStatusCode(kind);
    FailClosed(capabilities, capability::kKv3Memory, code);
    const std::string_view contentError = status.contentErrorName;
    print(
        "[VORELIX] KV3 memory ContentPack/parser failed closed: callbacks=%llu parseFailures=%llu "
        "contentOpenFailures=%llu contentError=%.*s pathId=%llu error=%llu; hook disabled.\n",
        static_cast<ull>(status.callbacks), static_cast<ull>(status.parseFailures),
        static_cast<ull>(status.contentOpenFailures), static_cast<int>(contentError.size()),
        contentError.data(), static_cast<ull>(status.pathId), static_cast<ull>(code));
}

}  // namespace vorelix::plugin
