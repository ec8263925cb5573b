#pragma once
// Moves the first instructions of a function to another address (a trampoline) so that they
// behave there as they did in place, and appends the jump back to the rest of the function.
//
// Handled: plain instructions (copied), RIP-relative memory operands (displacement re-aimed),
// call rel32, jmp rel8/rel32 and jcc rel8/rel32 (short forms widened to rel32). A branch whose
// target lies among the moved instructions is re-aimed at their moved copy. Refused:
// instructions with a relative operand that has no wider form (jrcxz, loop*, xbegin) or no
// legacy one (the mask branches jkzd, jknzd), any re-aimed displacement that no longer fits 32
// bits, and a branch into the middle of a moved instruction. Not detected: a branch from later in
// the function back into the moved bytes.
//
// Pure: reads only `code`, writes only the returned bytes. Any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hookkit/result.h"

namespace vorelix::hookkit {

struct Relocation {
    // The moved instructions, then a jump to `codeAddress + consumed`.
    std::vector<std::uint8_t> code;
    // Source bytes covered: whole instructions, at least the requested length.
    std::size_t consumed = 0;
};

class Relocator {
  public:
    // Relocates whole instructions from the start of `code`, which lives at `codeAddress`,
    // until at least `minLength` bytes are covered, for execution at `destination`.
    // `code` must hold the bytes of every instruction to be covered; a shorter span fails
    // with kDecodeFailed. kAllocationFailed when the output cannot be allocated. A failure's
    // address is the instruction it concerns (`codeAddress` plus its offset).
    static Result<Relocation> Relocate(std::span<const std::uint8_t> code,
                                       std::uint64_t code_address, std::size_t min_length,
                                       std::uint64_t destination) noexcept;
};

}  // namespace vorelix::hookkit
