#pragma once
// Whether the faulting x86-64 instruction wrote to memory: the access an access violation
// reports (Linux gives the page fault's read/write bit to the faulting thread's signal frame,
// not to a debugger, so the instruction is read instead). Stores, read-modify-writes, pushes,
// calls and string stores count as writes; everything else, and anything not decoded, as a read.

#include <cstdint>
#include <span>

namespace vorelix::os::debug {

inline constexpr std::uint64_t kAccessRead = 0;
inline constexpr std::uint64_t kAccessWrite = 1;
inline constexpr std::uint64_t kAccessExecute = 8;

std::uint64_t FaultAccessOfInstruction(std::span<const std::uint8_t> code) noexcept;

}  // namespace vorelix::os::debug
