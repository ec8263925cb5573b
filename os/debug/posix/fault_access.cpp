#include "os/debug/posix/fault_access.h"

#include <cstddef>

namespace vorelix::os::debug {
namespace {

bool IsLegacyPrefix(std::uint8_t byte) {
    switch (byte) {
        case 0x26:
        case 0x2E:
        case 0x36:
        case 0x3E:
        case 0x64:
        case 0x65:
        case 0x66:
        case 0x67:
        case 0xF0:
        case 0xF2:
        case 0xF3:
            return true;
        default:
            return false;
    }
}

// One-byte opcodes whose ModRM memory operand is the destination.
bool WritesModRm(std::uint8_t op, unsigned reg) {
    switch (op) {
        case 0x00:
        case 0x01:
        case 0x08:
        case 0x09:
        case 0x10:
        case 0x11:
        case 0x18:
        case 0x19:
        case 0x20:
        case 0x21:
        case 0x28:
        case 0x29:
        case 0x30:
        case 0x31:  // ALU r/m, r
        case 0x86:
        case 0x87:
        case 0x88:
        case 0x89:
        case 0x8C:
        case 0x8F:
        case 0xC0:
        case 0xC1:
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:  // shifts, rotates
        case 0xC6:
        case 0xC7:
            return true;
        case 0x80:
        case 0x81:
        case 0x83:
            return reg != 7;  // all but cmp
        case 0xF6:
        case 0xF7:
            return reg == 2 || reg == 3;  // not, neg
        case 0xFE:
        case 0xFF:
            return reg == 0 || reg == 1;  // inc, dec
        default:
            return false;
    }
}

// Two-byte (0F xx) opcodes whose ModRM memory operand is the destination.
bool WritesModRm0F(std::uint8_t op) {
    switch (op) {
        case 0x11:
        case 0x13:
        case 0x17:
        case 0x29:
        case 0x2B:
        case 0x7E:
        case 0x7F:
        case 0xB3:
        case 0xBB:
        case 0xB0:
        case 0xB1:
        case 0xC0:
        case 0xC1:
        case 0xC3:
        case 0xD6:
        case 0xE7:
            return true;
        default:
            return op >= 0x90 && op <= 0x9F;  // setcc
    }
}

}  // namespace

std::uint64_t FaultAccessOfInstruction(std::span<const std::uint8_t> code) noexcept {
    std::size_t at = 0;
    while (at < code.size() && IsLegacyPrefix(code[at])) {
        ++at;
    }
    if (at < code.size() && (code[at] & 0xF0) == 0x40) {
        ++at;  // REX
    }
    if (at >= code.size()) {
        return kAccessRead;
    }
    const std::uint8_t op = code[at++];
    switch (op) {
        case 0x50:
        case 0x51:
        case 0x52:
        case 0x53:
        case 0x54:
        case 0x55:
        case 0x56:
        case 0x57:
        case 0x68:
        case 0x6A:
        case 0x9C:
        case 0xE8:  // pushes and calls store on the stack
        case 0xA2:
        case 0xA3:
        case 0xA4:
        case 0xA5:
        case 0xAA:
        case 0xAB:
            return kAccessWrite;
        default:
            break;
    }
    const bool twoByte = op == 0x0F;
    const std::uint8_t op2 = twoByte && at < code.size() ? code[at++] : 0;
    if (at >= code.size()) {
        return kAccessRead;
    }
    const std::uint8_t modrm = code[at];
    const unsigned mod = modrm >> 6;
    const unsigned reg = (modrm >> 3) & 7;
    if (!twoByte && op == 0xFF && (reg == 2 || reg == 6)) {
        // call or push through a register stores only on the stack; through memory it reads it.
        return mod == 3 ? kAccessWrite : kAccessRead;
    }
    if (mod == 3) {
        return kAccessRead;  // a register operand: the instruction touches no memory of its own
    }
    return (twoByte ? WritesModRm0F(op2) : WritesModRm(op, reg)) ? kAccessWrite : kAccessRead;
}

}  // namespace vorelix::os::debug
