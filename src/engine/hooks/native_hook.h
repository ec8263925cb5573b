#pragma once
// NativeHook: the one holder of a hook on a game function, either an inline hook on the
// function's first instructions or a hook on one virtual-table slot, placed on the
// trampoline that the native runtime makes for that slot.
//
// States: empty -> (Create) installed, disabled -> (Enable) enabled; empty -> (InstallVirtual
// and its two forms) enabled; any state -> (Reset, Remove) empty. A failed InstallVirtual
// leaves the hook empty. Create and InstallVirtual remove any hook held before.
//
// Threads: every operation runs on the game thread. Detours run on whatever thread the game
// calls the hooked function on; they reach the original behaviour through CallThrough(),
// which is null unless the hook is installed. Enabling and removing must not race with a
// thread executing the hooked function's first bytes.
//
// Failures return false with one English sentence in `error`; the hooking kit's error
// appears only as its decimal kind. `LastFailure()` keeps the whole of the last failure for
// tests and diagnostics: the same sentence, the kit's kind or the runtime's status as its code,
// and the address it concerns (the instruction the kit refused, the target, the slot or the
// runtime's trampoline). Nothing throws. Not copyable or movable: detours find
// their hook through the service that owns it. Destruction removes the hook; the runtime's
// slot trampolines are never handed back (the runtime keeps them until it is released).

#include <cstddef>
#include <string>

#include "hookkit/inline_hook.h"
#include "runtime/status.h"

namespace vorelix::engine {

class NativeHook {
  public:
    // The runtime interface slot that makes a trampoline for a virtual-table slot.
    static constexpr std::size_t kInstallTrampolineSlot = 42;

    NativeHook() = default;
    NativeHook(const NativeHook&) = delete;
    NativeHook& operator=(const NativeHook&) = delete;
    ~NativeHook() { Remove(); }

    // Installs a disabled inline hook from `target` to `detour`, so that the owner can publish
    // its service pointer before Enable.
    bool Create(void* target, void* detour, std::string& error);
    // Succeeds at once when already enabled.
    bool Enable(std::string& error);
    // Puts an inline hook's original bytes back and keeps the hook (and its call-through
    // entry, which a call already on its way may still use); Enable turns it on again.
    void Disable() noexcept { (void)hook_.Disable(); }
    // Disables and removes an inline hook; leaves the runtime trampoline as it is.
    void Reset() noexcept;

    // Installs and enables a hook on the virtual-table slot at `slot`, through the runtime
    // interface `runtime` ("S2BINLIB004").
    bool InstallVirtual(void* runtime, void** slot, void* detour, std::string& error);
    // The same for slot `index` of the virtual table of `object`.
    bool InstallOnInstance(void* runtime, void* object, std::size_t index, void* detour,
                           std::string& error);
    // The same for slot `index` of `table`.
    bool InstallOnTable(void* runtime, void** table, std::size_t index, void* detour,
                        std::string& error);

    // Disables and removes any hook; forgets target and runtime trampoline.
    void Remove() noexcept;

    // The call-through entry: runs the replaced instructions and continues in the hooked
    // function. Null unless installed.
    void* CallThrough() const noexcept { return hook_.CallThrough(); }
    template <class Fn>
    Fn Original() const noexcept {
        return hook_.Original<Fn>();
    }
    bool IsInstalled() const noexcept { return hook_.CallThrough() != nullptr; }
    bool IsEnabled() const noexcept { return hook_.Enabled(); }
    // The hooked function (inline) or virtual-table slot (virtual); null when empty.
    void* Target() const noexcept { return target_; }
    // The runtime's trampoline that a virtual hook sits on; null otherwise.
    void* RuntimeTrampoline() const noexcept { return runtimeTrampoline_; }
    // The last failed operation's status; success after the last operation that succeeded
    // (removing keeps it).
    const runtime::Status& LastFailure() const noexcept { return failure_; }

  private:
    // Keeps `status` and writes its sentence into `error`; false.
    bool Fail(std::string& error, runtime::Status status) noexcept;

    hookkit::InlineHook hook_;
    void* target_ = nullptr;
    void* runtimeTrampoline_ = nullptr;
    runtime::Status failure_;
};

}  // namespace vorelix::engine
