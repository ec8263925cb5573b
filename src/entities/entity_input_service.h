#pragma once
// EntityInputService: fires a named input on a live entity, as a map's I/O does (for example
// "DestroyImmediately" on a particle system), through the game's CEntityInstance::AcceptInput.
//
// The function is bound by byte pattern ("server.CEntityInstance.AcceptInput", matched exactly
// once, in executable code of server.dll); the library's digest is not consulted, so on another
// build whose code still matches the pattern once, inputs keep working. A failed Prepare leaves
// the service unbound until the next Prepare; every call is then refused.
//
// The value travels as the game's C-string variant: a NUL-terminated copy in engine-allocated
// memory (the plug-in's allocator is the engine's), owned by the variant for the call and freed
// right after it; an empty value is an empty text, never a null one. The game's own answer is
// not looked at: true means the input was delivered, not that the entity took it.
//
// Game thread only: every call compares the caller with the thread given to Prepare and refuses
// another. Operations clear the caller's error text first and write one sentence on failure;
// nothing throws. No locks.

#include <cstddef>
#include <string>
#include <string_view>

#include "os/thread.h"

namespace vorelix::entities {

class EntityInputService {
  public:
    static constexpr std::size_t kMaxInputBytes = 64;
    static constexpr std::size_t kMaxValueBytes = 256;

    // Binds AcceptInput in the server library that contains `server_address` (an address inside
    // server.dll: the first virtual function of "Source2Server001"), for `game_thread_id`.
    bool Prepare(const void* server_address, os::ThreadId game_thread_id,
                 std::string& error) noexcept;
    // Forgets the binding and the thread.
    void Reset() noexcept;

    // Fires `input` (1..64 bytes) on `entity` with `activator` and `caller` (each may be null)
    // and `value` (at most 256 bytes, may be empty). Refused, with nothing called, when the
    // service is unbound, off its thread, `entity` is null or a bound is broken, and when the
    // value's copy cannot be allocated.
    bool AcceptInput(void* entity, std::string_view input, void* activator, void* caller,
                     std::string_view value, std::string& error) noexcept;

    bool IsReady() const noexcept { return function_ != nullptr && gameThreadId_ != 0; }
    const void* Function() const noexcept { return function_; }

  private:
    void* function_ = nullptr;
    os::ThreadId gameThreadId_ = 0;
};

}  // namespace vorelix::entities
