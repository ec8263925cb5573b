// Any bytes as the start of a hooked function. The first byte picks how many bytes the hook
// overwrites (1 to 24), the second where the trampoline lies (near above or below, at the edge
// of rel32 reach either way, out of reach); the rest is the code. The relocator either refuses
// for a reason the instructions show (the refused one named by its address), or its copy, read
// back with Zydis at the trampoline, holds the same instructions with the same operands: every
// RIP-relative operand and every branch reaching the absolute address it reached in place, or
// the moved copy of its target among the moved instructions; then one jump back to the first
// byte not moved.

#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "hookkit/relocator.h"

namespace {

using vorelix::hookkit::HookError;
using vorelix::hookkit::Relocator;

constexpr std::uint64_t kCode = 0x7F3A12340000;
constexpr std::uint64_t kDestinations[] = {
    kCode + 0x10000, kCode - 0x10000, kCode + 0x7FFF0000, kCode - 0x7FFF0000,
    0x10000000,  // out of rel32 reach of kCode
};

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Decoded {
    ZydisDecodedInstruction insn{};
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT]{};
    std::uint64_t address = 0;
};

std::optional<Decoded> Decode(std::span<const std::uint8_t> bytes, std::uint64_t address) {
    ZydisDecoder decoder;
    Require(
        ZYAN_SUCCESS(ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64)));
    Decoded decoded;
    decoded.address = address;
    if (ZYAN_FAILED(ZydisDecoderDecodeFull(&decoder, bytes.data(), bytes.size(), &decoded.insn,
                                           decoded.operands))) {
        return std::nullopt;
    }
    return decoded;
}

std::uint64_t Absolute(const Decoded& decoded, const ZydisDecodedOperand& operand) {
    ZyanU64 address = 0;
    Require(
        ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&decoded.insn, &operand, decoded.address, &address)));
    return address;
}

bool RipRelative(const ZydisDecodedOperand& operand) {
    return operand.type == ZYDIS_OPERAND_TYPE_MEMORY && operand.mem.base == ZYDIS_REGISTER_RIP;
}

bool RelativeImmediate(const ZydisDecodedOperand& operand) {
    return operand.type == ZYDIS_OPERAND_TYPE_IMMEDIATE && operand.imm.is_relative;
}

// The absolute addresses an instruction refers to relative to itself.
std::vector<std::uint64_t> RelativeTargets(const Decoded& decoded) {
    std::vector<std::uint64_t> targets;
    for (std::uint8_t i = 0; i < decoded.insn.operand_count; ++i) {
        const ZydisDecodedOperand& operand = decoded.operands[i];
        if (RipRelative(operand) || RelativeImmediate(operand)) {
            targets.push_back(Absolute(decoded, operand));
        }
    }
    return targets;
}

// The moved instruction `moved` does what `original` did: same mnemonic and operands, RIP-relative
// operands at the same absolute address, branch targets at `branch_target(original target)`.
template <class MapTarget>
void RequireSame(const Decoded& original, const Decoded& moved, MapTarget branch_target) {
    Require(moved.insn.mnemonic == original.insn.mnemonic);
    Require(moved.insn.operand_count == original.insn.operand_count);
    Require(moved.insn.operand_count_visible == original.insn.operand_count_visible);
    bool branch = false;
    for (std::uint8_t i = 0; i < original.insn.operand_count; ++i) {
        branch = branch || RelativeImmediate(original.operands[i]);
    }
    if (!branch) {
        // Copied whole, at most its displacement changed.
        Require(moved.insn.length == original.insn.length);
        Require(moved.insn.attributes == original.insn.attributes);
    }
    for (std::uint8_t i = 0; i < original.insn.operand_count; ++i) {
        const ZydisDecodedOperand& a = original.operands[i];
        const ZydisDecodedOperand& b = moved.operands[i];
        Require(a.type == b.type && a.visibility == b.visibility && a.actions == b.actions);
        switch (a.type) {
            case ZYDIS_OPERAND_TYPE_REGISTER:
                Require(a.size == b.size && a.reg.value == b.reg.value);
                break;
            case ZYDIS_OPERAND_TYPE_MEMORY:
                Require(a.size == b.size && a.mem.type == b.mem.type &&
                        a.mem.segment == b.mem.segment && a.mem.base == b.mem.base &&
                        a.mem.index == b.mem.index && a.mem.scale == b.mem.scale &&
                        a.mem.disp.has_displacement == b.mem.disp.has_displacement);
                if (RipRelative(a)) {
                    Require(Absolute(moved, b) == Absolute(original, a));
                } else {
                    Require(a.mem.disp.value == b.mem.disp.value);
                }
                break;
            case ZYDIS_OPERAND_TYPE_POINTER:
                Require(a.ptr.segment == b.ptr.segment && a.ptr.offset == b.ptr.offset);
                break;
            case ZYDIS_OPERAND_TYPE_IMMEDIATE:
                Require(a.imm.is_relative == b.imm.is_relative);
                if (a.imm.is_relative) {
                    // rel8 widens to rel32.
                    Require(Absolute(moved, b) == branch_target(Absolute(original, a)));
                } else {
                    Require(a.size == b.size && a.imm.is_signed == b.imm.is_signed &&
                            a.imm.value.u == b.imm.value.u);
                }
                break;
            default:
                break;
        }
    }
}

// The relative instructions the relocator has a form for: a RIP-relative memory operand, or a
// rel8/rel32 jmp, call or conditional jump.
bool Movable(const Decoded& decoded) {
    switch (decoded.insn.mnemonic) {
        case ZYDIS_MNEMONIC_JMP:
        case ZYDIS_MNEMONIC_CALL:
        case ZYDIS_MNEMONIC_JO:
        case ZYDIS_MNEMONIC_JNO:
        case ZYDIS_MNEMONIC_JB:
        case ZYDIS_MNEMONIC_JNB:
        case ZYDIS_MNEMONIC_JZ:
        case ZYDIS_MNEMONIC_JNZ:
        case ZYDIS_MNEMONIC_JBE:
        case ZYDIS_MNEMONIC_JNBE:
        case ZYDIS_MNEMONIC_JS:
        case ZYDIS_MNEMONIC_JNS:
        case ZYDIS_MNEMONIC_JP:
        case ZYDIS_MNEMONIC_JNP:
        case ZYDIS_MNEMONIC_JL:
        case ZYDIS_MNEMONIC_JNL:
        case ZYDIS_MNEMONIC_JLE:
        case ZYDIS_MNEMONIC_JNLE:
            // A branch by displacement; `jmp [eip+disp32]` (address-size prefix) is none and
            // is refused, since its target wraps at 4 GiB.
            for (std::uint8_t i = 0; i < decoded.insn.operand_count; ++i) {
                if (RelativeImmediate(decoded.operands[i])) {
                    return true;
                }
            }
            break;
        default:
            break;
    }
    for (std::uint8_t i = 0; i < decoded.insn.operand_count; ++i) {
        if (RipRelative(decoded.operands[i])) {
            return true;
        }
    }
    return false;
}

// What a refusal must be borne out by: the instructions from the start up to the one it names.
void RequireJustified(const vorelix::hookkit::Result<vorelix::hookkit::Relocation>& result,
                      std::span<const std::uint8_t> code, std::size_t min_length,
                      std::uint64_t destination) {
    const std::uint64_t at = result.ErrorAddress();
    Require(at >= kCode && at - kCode < min_length);
    std::size_t offset = 0;
    while (offset < min_length && kCode + offset < at) {
        const auto decoded = Decode(code.subspan(std::min(offset, code.size())), kCode + offset);
        Require(decoded.has_value());
        offset += decoded->insn.length;
    }
    Require(kCode + offset == at);
    const auto named = Decode(code.subspan(std::min(offset, code.size())), at);
    if (result.Error() == HookError::kDecodeFailed) {
        Require(!named.has_value());
        return;
    }
    Require(named.has_value());
    Require((named->insn.attributes & ZYDIS_ATTRIB_IS_RELATIVE) != 0);
    const auto targets = RelativeTargets(*named);
    switch (result.Error()) {
        case HookError::kUnsupportedInstruction:
            Require(!Movable(*named));
            return;
        case HookError::kDisplacementOutOfRange: {
            // No part of a trampoline this short reaches the target with 32 bits.
            constexpr std::int64_t kSlack = 1024;
            bool unreachable = false;
            for (const std::uint64_t target : targets) {
                const auto delta = static_cast<std::int64_t>(target - destination);
                unreachable =
                    unreachable || delta > INT32_MAX - kSlack || delta < INT32_MIN + kSlack;
            }
            Require(unreachable);
            return;
        }
        case HookError::kBranchIntoInstruction: {
            // The named branch lands inside one of the instructions to be moved.
            bool inside = false;
            std::size_t start = 0;
            while (start < min_length) {
                const auto decoded =
                    Decode(code.subspan(std::min(start, code.size())), kCode + start);
                Require(decoded.has_value());
                const std::uint64_t first = kCode + start;
                const std::uint64_t end = first + decoded->insn.length;
                for (const std::uint64_t target : targets) {
                    inside = inside || (target > first && target < end);
                }
                start += decoded->insn.length;
            }
            Require(inside);
            return;
        }
        default:
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t min_length = 1 + data[0] % 24;
    const std::uint64_t destination = kDestinations[data[1] % std::size(kDestinations)];
    // Exactly sized, so that a read past the code is a sanitizer report.
    const std::vector<std::uint8_t> code(data + 2, data + size);

    const auto result = Relocator::Relocate(code, kCode, min_length, destination);
    if (!result) {
        RequireJustified(result, code, min_length, destination);
        return 0;
    }
    const auto& relocation = result.Value();

    std::vector<Decoded> originals;
    std::size_t offset = 0;
    while (offset < min_length) {
        const auto decoded = Decode(std::span(code).subspan(offset), kCode + offset);
        Require(decoded.has_value());
        originals.push_back(*decoded);
        offset += decoded->insn.length;
    }
    Require(relocation.consumed == offset);

    const std::span<const std::uint8_t> out(relocation.code);
    std::vector<Decoded> moved;
    std::size_t out_offset = 0;
    for (std::size_t i = 0; i < originals.size(); ++i) {
        const auto decoded = Decode(out.subspan(out_offset), destination + out_offset);
        Require(decoded.has_value());
        moved.push_back(*decoded);
        out_offset += decoded->insn.length;
    }
    const auto branch_target = [&](std::uint64_t target) {
        if (target < kCode || target >= kCode + relocation.consumed) {
            return target;
        }
        for (std::size_t i = 0; i < originals.size(); ++i) {
            if (originals[i].address == target) {
                return moved[i].address;
            }
        }
        std::abort();  // a branch into a moved instruction is refused
    };
    for (std::size_t i = 0; i < originals.size(); ++i) {
        RequireSame(originals[i], moved[i], branch_target);
    }

    // The jump back: rel32, or jmp [rip+0] and the address after it; nothing more.
    const std::uint64_t resume = kCode + relocation.consumed;
    const auto back = Decode(out.subspan(out_offset), destination + out_offset);
    Require(back.has_value() && back->insn.mnemonic == ZYDIS_MNEMONIC_JMP);
    out_offset += back->insn.length;
    const ZydisDecodedOperand& to = back->operands[0];
    if (RelativeImmediate(to)) {
        Require(Absolute(*back, to) == resume);
    } else {
        Require(RipRelative(to) && Absolute(*back, to) == destination + out_offset &&
                out.size() - out_offset == 8);
        std::uint64_t literal = 0;
        for (int i = 0; i < 8; ++i) {
            literal |= std::uint64_t{out[out_offset + i]} << (8 * i);
        }
        Require(literal == resume);
        out_offset += 8;
    }
    Require(out_offset == out.size());
    return 0;
}
