#include "hookkit/relocator.h"

#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstring>

#include "hookkit/jump_encoding.h"

namespace vorelix::hookkit {
namespace {

enum class Form : std::uint8_t { kCopy, kRipMemory, kJmp, kJcc, kCall };

struct Moved {
    std::size_t offset = 0;     // in the source
    std::size_t length = 0;     // source length
    std::size_t outOffset = 0;  // in the relocated code
    std::size_t outSize = 0;
    Form form = Form::kCopy;
    std::uint8_t condition = 0;       // jcc: the low nibble of the opcode
    std::uint8_t displacementAt = 0;  // RIP-relative: where the disp32 sits in the instruction
    std::uint64_t target = 0;         // absolute address the operand or branch refers to
};

std::size_t OutputSize(const Moved& moved) {
    switch (moved.form) {
        case Form::kJmp:
        case Form::kCall:
            return 5;
        case Form::kJcc:
            return 6;  // 0F 8x rel32
        case Form::kCopy:
        case Form::kRipMemory:
            break;
    }
    return moved.length;
}

// Sorts a decoded instruction into the form it is moved in; false when it has none.
bool Classify(const ZydisDecodedInstruction& insn, const ZydisDecodedOperand* operands,
              std::uint64_t address, Moved& moved) {
    if ((insn.attributes & ZYDIS_ATTRIB_IS_RELATIVE) == 0) {
        moved.form = Form::kCopy;
        return true;
    }
    for (std::uint8_t i = 0; i < insn.operand_count; ++i) {
        const ZydisDecodedOperand& operand = operands[i];
        if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY && operand.mem.base == ZYDIS_REGISTER_RIP) {
            // RIP-relative addressing always carries a disp32 in 64-bit mode.
            if (insn.raw.disp.size != 32) {
                return false;
            }
            moved.form = Form::kRipMemory;
            moved.displacementAt = insn.raw.disp.offset;
            moved.target = address + insn.length + static_cast<std::uint64_t>(insn.raw.disp.value);
            return true;
        }
    }
    const auto& imm = insn.raw.imm[0];
    if (!imm.is_relative) {
        return false;
    }
    moved.target = address + insn.length + static_cast<std::uint64_t>(imm.value.s);
    // The branch forms below are the legacy encodings' own: VEX-encoded 0F 84/85 are Knights
    // Corner's mask branches (jkzd, jknzd), which a jcc does not stand for.
    if (insn.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY) {
        return false;
    }
    if (insn.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT) {
        if (insn.opcode == 0xEB || insn.opcode == 0xE9) {
            moved.form = Form::kJmp;
            return true;
        }
        if (insn.opcode == 0xE8) {
            moved.form = Form::kCall;
            return true;
        }
        if (insn.opcode >= 0x70 && insn.opcode <= 0x7F) {
            moved.form = Form::kJcc;
            moved.condition = insn.opcode & 0x0F;
            return true;
        }
    } else if (insn.opcode_map == ZYDIS_OPCODE_MAP_0F && insn.opcode >= 0x80 &&
               insn.opcode <= 0x8F) {
        moved.form = Form::kJcc;
        moved.condition = insn.opcode & 0x0F;
        return true;
    }
    // jrcxz, loop*, xbegin: no form reaches further than rel8 or keeps its semantics.
    return false;
}

Result<Relocation> RelocateOrThrow(std::span<const std::uint8_t> code, std::uint64_t code_address,
                                   std::size_t min_length, std::uint64_t destination) {
    ZydisDecoder decoder;
    if (ZYAN_FAILED(ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64))) {
        return Failure{HookError::kDecodeFailed, code_address};
    }

    std::vector<Moved> moved;
    std::size_t offset = 0;
    while (offset < min_length) {
        if (offset >= code.size()) {
            return Failure{HookError::kDecodeFailed, code_address + offset};
        }
        ZydisDecodedInstruction insn;
        ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
        if (ZYAN_FAILED(ZydisDecoderDecodeFull(&decoder, code.data() + offset, code.size() - offset,
                                               &insn, operands))) {
            return Failure{HookError::kDecodeFailed, code_address + offset};
        }
        Moved entry;
        entry.offset = offset;
        entry.length = insn.length;
        if (!Classify(insn, operands, code_address + offset, entry)) {
            return Failure{HookError::kUnsupportedInstruction, code_address + offset};
        }
        moved.push_back(entry);
        offset += insn.length;
    }
    const std::size_t consumed = offset;

    // Output offsets are fixed before any branch is encoded, so branches between moved
    // instructions can be re-aimed at the moved copies.
    std::size_t outEnd = 0;
    for (Moved& entry : moved) {
        entry.outOffset = outEnd;
        entry.outSize = OutputSize(entry);
        outEnd += entry.outSize;
    }

    Relocation result;
    result.consumed = consumed;
    result.code.resize(outEnd);
    for (const Moved& entry : moved) {
        std::uint8_t* out = result.code.data() + entry.outOffset;
        const std::uint64_t outNext = destination + entry.outOffset + entry.outSize;
        if (entry.form == Form::kCopy) {
            std::memcpy(out, code.data() + entry.offset, entry.length);
            continue;
        }
        if (entry.form == Form::kRipMemory) {
            const auto displacement = Rel32(outNext, entry.target);
            if (!displacement) {
                return Failure{HookError::kDisplacementOutOfRange, code_address + entry.offset};
            }
            std::memcpy(out, code.data() + entry.offset, entry.length);
            StoreLe32(out + entry.displacementAt, *displacement);
            continue;
        }

        std::uint64_t branchTo = entry.target;
        if (entry.target >= code_address && entry.target < code_address + consumed) {
            const std::uint64_t inner = entry.target - code_address;
            const auto hit = std::find_if(moved.begin(), moved.end(),
                                          [inner](const Moved& m) { return m.offset == inner; });
            if (hit == moved.end()) {
                return Failure{HookError::kBranchIntoInstruction, code_address + entry.offset};
            }
            branchTo = destination + hit->outOffset;
        }
        const auto displacement = Rel32(outNext, branchTo);
        if (!displacement) {
            return Failure{HookError::kDisplacementOutOfRange, code_address + entry.offset};
        }
        switch (entry.form) {
            case Form::kJmp:
                out[0] = 0xE9;
                StoreLe32(out + 1, *displacement);
                break;
            case Form::kCall:
                out[0] = 0xE8;
                StoreLe32(out + 1, *displacement);
                break;
            case Form::kJcc:
                out[0] = 0x0F;
                out[1] = static_cast<std::uint8_t>(0x80 | entry.condition);
                StoreLe32(out + 2, *displacement);
                break;
            case Form::kCopy:
            case Form::kRipMemory:
                break;
        }
    }

    const std::uint64_t resume = code_address + consumed;
    if (const auto back = Rel32(destination + outEnd + kRel32JumpSize, resume)) {
        const auto jump = Rel32Jump(*back);
        result.code.insert(result.code.end(), jump.begin(), jump.end());
    } else {
        const auto jump = AbsoluteJump(resume);
        result.code.insert(result.code.end(), jump.begin(), jump.end());
    }
    return result;
}

}  // namespace

Result<Relocation> Relocator::Relocate(std::span<const std::uint8_t> code,
                                       std::uint64_t code_address, std::size_t min_length,
                                       std::uint64_t destination) noexcept {
    try {
        return RelocateOrThrow(code, code_address, min_length, destination);
    } catch (...) {
        return Failure{HookError::kAllocationFailed, code_address};
    }
}

}  // namespace vorelix::hookkit
