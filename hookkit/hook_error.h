#pragma once
// What can go wrong while building, enabling or disabling an inline hook.
//
// The system reports these only as decimal numbers, so the values are fixed: new kinds are
// appended, existing ones never renumbered.

#include <cstdint>

namespace vorelix::hookkit {

enum class HookError : std::uint8_t {
    kOk = 0,
    // A null target or detour.
    kNullArgument = 1,
    // The target's first bytes are not a valid x86-64 instruction stream.
    kDecodeFailed = 2,
    // An overwritten instruction has no relocated form (jrcxz, loop, xbegin, ...).
    kUnsupportedInstruction = 3,
    // A RIP-relative operand or branch would not reach its target from the trampoline.
    kDisplacementOutOfRange = 4,
    // A branch among the overwritten instructions lands inside one of them.
    kBranchIntoInstruction = 5,
    // No executable memory could be mapped for the trampoline.
    kAllocationFailed = 6,
    // The target's pages could not be queried or made writable.
    kProtectionFailed = 7,
    // The target's bytes are no longer what the hook expects (someone else patched them).
    kTargetModified = 8,
    // The operation needs an installed hook and this one is empty.
    kNotInstalled = 9,
    // The target is not mapped readable and executable.
    kBadTarget = 10,
};

// The kind as the number the system prints.
constexpr unsigned ErrorNumber(HookError error) noexcept {
    return static_cast<unsigned>(error);
}

}  // namespace vorelix::hookkit
