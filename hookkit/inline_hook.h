#pragma once
// An inline hook: the first instructions of a target function are replaced by a jump to a
// detour, and a trampoline (the call-through entry) runs the replaced instructions and
// continues in the target, so the detour can still reach the original behaviour.
//
// Guarantees:
// - Create returns a complete hook or an error kind, never a half-built hook. The trampoline
//   exists from creation on, enabled or not.
// - The jump at the target is a 5-byte rel32 jmp (straight to the detour, or through a stub
//   next to the trampoline), or a 14-byte absolute jmp when no memory within ±2 GiB of the
//   target is free. The rest of the last replaced instruction is filled with int3.
// - Enable writes the jump only over the bytes the hook was built from; Disable puts the
//   original bytes back only while the target still holds the hook's jump. Either refuses
//   with kTargetModified otherwise and leaves the target alone.
// - Move-only. Destruction (and Reset) disables the hook; when the target no longer holds the
//   hook's jump, or could not be written, the trampoline is left mapped, since code may still
//   lead into it.
//
// Threads: create, enable, disable and destroy on one thread (the game thread). Enable and
// Disable must not race with a thread executing the target's first bytes: the jump is not
// written atomically. The detour and the call-through entry may run on any thread, but not
// after the hook is destroyed.

#include <array>
#include <cstddef>
#include <cstdint>

#include "hookkit/executable_block.h"
#include "hookkit/hook_error.h"
#include "hookkit/result.h"

namespace vorelix::hookkit {

class InlineHook {
  public:
    enum class Start : std::uint8_t { kEnabled, kDisabled };

    // The most target bytes a hook replaces: a 14-byte jump ending inside a 15-byte
    // instruction.
    static constexpr std::size_t kMaxReplaced = 28;

    // Builds the hook from `target` to `detour`. Errors: kNullArgument, kBadTarget (not
    // mapped readable and executable), kAllocationFailed, the relocation's refusals
    // (kDecodeFailed, kUnsupportedInstruction, kDisplacementOutOfRange,
    // kBranchIntoInstruction), and with Start::kEnabled the errors of Enable. A failure's
    // address is the instruction the relocation refused, or else `target`.
    static Result<InlineHook> Create(void* target, void* detour,
                                     Start start = Start::kEnabled) noexcept;

    // An empty hook: not installed.
    InlineHook() noexcept = default;
    InlineHook(InlineHook&& other) noexcept;
    InlineHook& operator=(InlineHook&& other) noexcept;
    InlineHook(const InlineHook&) = delete;
    InlineHook& operator=(const InlineHook&) = delete;
    ~InlineHook();

    // kOk when already enabled. kNotInstalled on an empty hook; kTargetModified;
    // kProtectionFailed. Enable and Disable concern Target().
    HookError Enable() noexcept;
    // kOk when not enabled (also on an empty hook). kTargetModified; kProtectionFailed.
    HookError Disable() noexcept;
    // Disables and drops the hook; empty afterwards.
    void Reset() noexcept;

    bool Installed() const noexcept { return !trampoline_.Empty(); }
    bool Enabled() const noexcept { return enabled_; }
    void* Target() const noexcept { return target_; }
    void* Detour() const noexcept { return detour_; }
    // The trampoline; null when empty.
    void* CallThrough() const noexcept { return callThrough_; }
    template <class Fn>
    Fn Original() const noexcept {
        return reinterpret_cast<Fn>(callThrough_);
    }
    // Bytes replaced at the target (whole instructions).
    std::size_t ReplacedSize() const noexcept { return replaced_; }

  private:
    bool TargetHolds(const std::array<std::uint8_t, kMaxReplaced>& bytes) const noexcept;

    std::uint8_t* target_ = nullptr;
    void* detour_ = nullptr;
    void* callThrough_ = nullptr;
    ExecutableBlock trampoline_;
    std::array<std::uint8_t, kMaxReplaced> original_{};
    std::array<std::uint8_t, kMaxReplaced> patch_{};
    std::size_t replaced_ = 0;
    bool enabled_ = false;
};

}  // namespace vorelix::hookkit
