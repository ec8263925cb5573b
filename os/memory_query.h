#pragma once
// Memory-region queries and guarded reads: what VirtualQuery and a probing copy give on the
// game's platform. Neither ever faults, whatever address it is given. Callable from any thread.
//
// How TryReadMemory stays cheap and safe (figures from bench/engine/ on the build VM):
// - Inside a registered image (the game's libraries) the bytes are copied directly when they
//   lie in what /proc/self/maps showed readable when the image was registered: a shared lock
//   and two binary searches, tens of nanoseconds. The registry holds the lock across the copy,
//   and the loader keeps those pages mapped and readable until it unregisters the image.
// - Anywhere else it copies with process_vm_readv on our own process, which the kernel answers
//   with EFAULT for any unmapped or unreadable byte instead of raising a fault. That is one
//   system call (a few hundred nanoseconds on ordinary hardware, about 2 µs on the build VM,
//   where any system call costs over 1 µs).
// A process-wide cached snapshot of /proc/self/maps is not used for other memory: freed
// address ranges are soon mapped again with other access, so a cached "readable" can be
// wrong, and a plain copy that believed it would fault.
//
// QueryMemory reads /proc/self/maps afresh on every call (tens of microseconds): it answers
// questions about regions (their bounds, state and access), not hot-path reads.
//
// On Windows both are VirtualQuery's answers: a read asks about every page it touches and
// copies only from committed, readable pages that are not guard pages (touching a guard page
// would disarm it and raise its exception), through ReadProcessMemory on our own process, so
// a page freed between the question and the copy fails the read instead of faulting.
// Registered images are read directly as on Linux.
//
// Every question that goes to the operating system (a region query, the readable ranges taken
// when an image is registered, a copy outside the registered images) goes through the process's
// memory probe (os/memory_probe.h), which tests replace to count them. A game frame's steady
// work asks none of them: its services resolve what they look up once and read memory that
// the game vouches for directly (docs/decisions.md, "Guarded reads in the game frame").
//
// Linux has no commit step and no guard pages: a mapping without any access is reported as
// reserved (that is how address space is reserved here: mmap PROT_NONE), every other mapping
// as committed, and `guard` is never set. Adjacent mappings with the same access form one
// region.

#include <cstddef>
#include <cstdint>

#include "os/export.h"

namespace vorelix::os {

enum class MemoryState : std::uint8_t {
    kFree = 0,       // nothing mapped
    kReserved = 1,   // mapped without any access
    kCommitted = 2,  // mapped with some access
};

struct MemoryRegion {
    std::uintptr_t base = 0;  // start of the run of pages sharing the same state and access
    std::size_t size = 0;     // bytes in that run (0 only when the query itself failed)
    MemoryState state = MemoryState::kFree;
    bool readable = false;
    bool writable = false;
    bool executable = false;
    bool guard = false;
};

// The region that holds `address`.
VORELIX_OS_API MemoryRegion QueryMemory(const void* address) noexcept;

// Copies `size` bytes from `address` into `out`; false (and `out` unspecified) when any of the
// bytes is not mapped readable. Never faults.
VORELIX_OS_API bool TryReadMemory(const void* address, void* out, std::size_t size) noexcept;

}  // namespace vorelix::os
