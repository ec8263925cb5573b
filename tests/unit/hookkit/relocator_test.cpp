/*
 * Feeds short machine-code sequences to Relocator::Relocate and compares the trampoline code it
 * returns, byte for byte, with code assembled by hand. Nothing is executed: the addresses are
 * plain numbers, and the instructions come from vectors. Expected output is glued together from
 * literal opcodes, Le32 displacements and a closing JumpBack, all derived from the distance
 * between kCode and kNear. One test covers the results and the refusals, the other the address
 * reported with a refusal.
 */
#include "hookkit/relocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorelix::hookkit {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The address the input bytes are said to come from. Displacements are worked out from it, but the
// test maps no memory there.
constexpr std::uint64_t kCode = 0x140001000;
constexpr std::uint64_t kNear = 0x140100000;  // trampoline within rel32 reach
// Far more than 2 GiB from kCode, so no rel32 displacement can span the gap.
constexpr std::uint64_t kFar = 0x7F0000000000;
// 0xFF000. An instruction moved up by this much needs a displacement smaller by the same amount to
// keep its target: with 0x100 it becomes 0x100 - 0xFF000 = -0xFEF00.
constexpr std::int64_t kShift = static_cast<std::int64_t>(kNear - kCode);

// The cast to unsigned wraps modulo 2^32, which gives the two's complement form an instruction
// stores: -10 becomes F6 FF FF FF. Values outside the 32-bit range would be cut silently.
Bytes Le32(std::int64_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// Lets the expected code be written in the order it lies in memory, fixed bytes and computed
// displacements alternating.
Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// The rel32 jump placed at `outOffset` of a near trampoline back to kCode + consumed.
Bytes JumpBack(std::int64_t out_offset, std::int64_t consumed) {
    // A rel32 counts from the end of its 5-byte jump, so with kCode as zero the jump ends at
    // kShift + out_offset + 5. JumpBack(8, 8) stores 8 - (0xFF000 + 13) = -0xFF005, which leads
    // from kNear + 13 to kCode + 8.
    return Bytes{0xE9} + Le32(consumed - (kShift + out_offset + 5));
}

struct RelocationCase {
    const char* name;
    Bytes in;
    // A lower bound: whole instructions are taken until it is reached, so `consumed` can be
    // larger. PlainPrologue asks for 5 and gets 1 + 3 + 4 = 8.
    std::size_t minLength;
    std::uint64_t destination;
    HookError error;  // kOk: expect `out` and `consumed`
    std::size_t consumed;
    Bytes out;
};

// Without it GoogleTest would dump the contents of the struct in each failure message.
void PrintTo(const RelocationCase& c, std::ostream* os) {
    *os << c.name;
}

class RelocatorTest : public ::testing::TestWithParam<RelocationCase> {};

TEST_P(RelocatorTest, RelocatesOrRefuses) {
    const RelocationCase& c = GetParam();
    const auto result = Relocator::Relocate(c.in, kCode, c.minLength, c.destination);
    // Must be fatal: after an unexpected refusal there is no value to read below.
    ASSERT_EQ(result.Error(), c.error);
    // The `consumed` and `out` of a refused case are placeholders and are not compared.
    if (c.error != HookError::kOk) {
        return;
    }
    EXPECT_EQ(result.Value().consumed, c.consumed);
    EXPECT_EQ(result.Value().code, c.out);
}

// Targets outside the moved bytes keep their absolute address, so kShift enters the displacement;
// targets inside move along, so it does not. Short branches are widened, which shifts what
// follows. In JccRel8Widened the je ends at offset 4 and aims at 4 + 0x10 = 0x14; its 6-byte form
// ends at 8, giving 0x14 - kShift - 8, and the output grows from 5 to 9 bytes, hence JumpBack(9,
// 5). In BranchToFirstMovedInstruction the widened jnz ends at 10 and goes back to 0, so it stores
// -10.
const RelocationCase kCases[] = {
    {"PlainPrologue",
     {0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, 0x20, 0xC3},  // push rbp; mov rbp,rsp; sub rsp,32
     5,
     kNear,
     HookError::kOk,
     8,
     Bytes{0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, 0x20} + JumpBack(8, 8)},
    {"RipRelativeMov",  // mov rax, [rip+0x100]
     {0x48, 0x8B, 0x05, 0x00, 0x01, 0x00, 0x00, 0xC3},
     5,
     kNear,
     HookError::kOk,
     7,
     Bytes{0x48, 0x8B, 0x05} + Le32(0x100 - kShift) + JumpBack(7, 7)},
    {"RipRelativeLeaBackwards",  // lea rcx, [rip-0x20]
     {0x48, 0x8D, 0x0D, 0xE0, 0xFF, 0xFF, 0xFF},
     5,
     kNear,
     HookError::kOk,
     7,
     Bytes{0x48, 0x8D, 0x0D} + Le32(-0x20 - kShift) + JumpBack(7, 7)},
    {"RipRelativeCmpWithTrailingImmediate",  // cmp dword [rip+0x40], 5
     {0x83, 0x3D, 0x40, 0x00, 0x00, 0x00, 0x05},
     5,
     kNear,
     HookError::kOk,
     7,
     Bytes{0x83, 0x3D} + Le32(0x40 - kShift) + Bytes{0x05} + JumpBack(7, 7)},
    {"CallRel32",  // call +0x10
     {0xE8, 0x10, 0x00, 0x00, 0x00},
     5,
     kNear,
     HookError::kOk,
     5,
     Bytes{0xE8} + Le32(0x10 - kShift) + JumpBack(5, 5)},
    {"JmpRel32",  // jmp -0x100
     {0xE9, 0x00, 0xFF, 0xFF, 0xFF},
     5,
     kNear,
     HookError::kOk,
     5,
     Bytes{0xE9} + Le32(-0x100 - kShift) + JumpBack(5, 5)},
    {"JccRel8Widened",  // test ecx,ecx; je +0x10; nop
     {0x85, 0xC9, 0x74, 0x10, 0x90},
     5,
     kNear,
     HookError::kOk,
     5,
     Bytes{0x85, 0xC9, 0x0F, 0x84} + Le32(0x14 - kShift - 8) + Bytes{0x90} + JumpBack(9, 5)},
    {"JccRel32",  // jne +0x100
     {0x0F, 0x85, 0x00, 0x01, 0x00, 0x00},
     5,
     kNear,
     HookError::kOk,
     6,
     Bytes{0x0F, 0x85} + Le32(0x100 - kShift) + JumpBack(6, 6)},
    {"JmpRel8Widened",  // jmp +0x10; int3 x3
     {0xEB, 0x10, 0xCC, 0xCC, 0xCC},
     5,
     kNear,
     HookError::kOk,
     5,
     Bytes{0xE9} + Le32(0x12 - kShift - 5) + Bytes{0xCC, 0xCC, 0xCC} + JumpBack(8, 5)},
    {"BranchToFirstMovedInstruction",  // 1: inc esi; shr edi,1; jnz 1b
     {0xFF, 0xC6, 0xD1, 0xEF, 0x75, 0xFA},
     5,
     kNear,
     HookError::kOk,
     6,
     Bytes{0xFF, 0xC6, 0xD1, 0xEF, 0x0F, 0x85} + Le32(-10) + JumpBack(10, 6)},
    {"BranchToResumePointStaysInTarget",  // jmp +3; int3 x3 (lands at kCode + 5)
     {0xEB, 0x03, 0xCC, 0xCC, 0xCC},
     5,
     kNear,
     HookError::kOk,
     5,
     Bytes{0xE9} + Le32(5 - kShift - 5) + Bytes{0xCC, 0xCC, 0xCC} + JumpBack(8, 5)},
    {"ShortFunctionIntoPadding",  // lea eax,[rdi+1]; ret; int3 padding
     {0x8D, 0x47, 0x01, 0xC3, 0xCC, 0xCC, 0xCC},
     5,
     kNear,
     HookError::kOk,
     5,
     Bytes{0x8D, 0x47, 0x01, 0xC3, 0xCC} + JumpBack(5, 5)},
    {"AbsoluteJumpLength",  // 14 bytes of plain moves
     {0xB8, 1, 0, 0, 0, 0xB9, 2, 0, 0, 0, 0xBA, 3, 0, 0, 0},
     14,
     kNear,
     HookError::kOk,
     15,
     Bytes{0xB8, 1, 0, 0, 0, 0xB9, 2, 0, 0, 0, 0xBA, 3, 0, 0, 0} + JumpBack(15, 15)},
    {"FarTrampolineJumpsBackAbsolutely",
     {0x55, 0x48, 0x89, 0xE5, 0x90},
     5,
     kFar,
     HookError::kOk,
     5,
     Bytes{0x55, 0x48, 0x89, 0xE5, 0x90, 0xFF, 0x25, 0, 0, 0, 0} +
         Bytes{0x05, 0x10, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00}},
    {"RipRelativeOutOfReach",
     {0x48, 0x8B, 0x05, 0x00, 0x01, 0x00, 0x00},
     5,
     kFar,
     HookError::kDisplacementOutOfRange,
     0,
     {}},
    {"CallOutOfReach",
     {0xE8, 0x10, 0x00, 0x00, 0x00},
     5,
     kFar,
     HookError::kDisplacementOutOfRange,
     0,
     {}},
    {"JrcxzRefused",
     {0xE3, 0x10, 0x90, 0x90, 0x90},
     5,
     kNear,
     HookError::kUnsupportedInstruction,
     0,
     {}},
    {"LoopRefused",
     {0x90, 0xE2, 0xFD, 0x90, 0x90},
     5,
     kNear,
     HookError::kUnsupportedInstruction,
     0,
     {}},
    {"EipRelativeJumpRefused",  // jmp [eip+disp32]: the address-size prefix wraps the target
     {0x67, 0xFF, 0x25, 0x10, 0x00, 0x00, 0x00},
     5,
     kNear,
     HookError::kUnsupportedInstruction,
     0,
     {}},
    {"XbeginRefused",
     {0xC7, 0xF8, 0x00, 0x00, 0x00, 0x00},
     5,
     kNear,
     HookError::kUnsupportedInstruction,
     0,
     {}},
    {"KncMaskBranchRefused",  // jknzd k6, +0x10: VEX-encoded 0F 85, not a jnz
     {0xC5, 0x48, 0x85, 0x10, 0x00, 0x00, 0x00},
     5,
     kNear,
     HookError::kUnsupportedInstruction,
     0,
     {}},
    {"BranchIntoMovedInstruction",  // jmp +1 lands inside mov eax, imm32
     {0xEB, 0x01, 0xB8, 0x90, 0x90, 0x90, 0x90},
     5,
     kNear,
     HookError::kBranchIntoInstruction,
     0,
     {}},
    {"TruncatedInstruction", {0x48, 0x8B}, 5, kNear, HookError::kDecodeFailed, 0, {}},
    {"TooFewBytes", {0x90, 0x90}, 5, kNear, HookError::kDecodeFailed, 0, {}},
    {"InvalidOpcode", {0x06, 0x90, 0x90, 0x90, 0x90}, 5, kNear, HookError::kDecodeFailed, 0, {}},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RelocatorTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A refusal must carry the address, within the source code, of the instruction that caused it. For
// a bad branch that is the branch itself, at offset 0, and not the instruction it lands in at
// offset 2. When the bytes run out, it is the place where the next instruction would start: two
// nops give kCode + 2.
TEST(RelocatorFailureTest, NamesTheInstructionItRefused) {
    struct Refusal {
        const char* name;
        Bytes in;
        std::uint64_t destination;
        HookError error;
        std::uint64_t offset;  // of the refused instruction from kCode
    };
    const Refusal refusals[] = {
        {"loop after a nop",
         {0x90, 0xE2, 0xFD, 0x90, 0x90},
         kNear,
         HookError::kUnsupportedInstruction,
         1},
        {"jump into the next instruction",
         {0xEB, 0x01, 0xB8, 0x90, 0x90, 0x90, 0x90},
         kNear,
         HookError::kBranchIntoInstruction,
         0},
        {"call out of reach after a nop",
         {0x90, 0xE8, 0x10, 0x00, 0x00, 0x00},
         kFar,
         HookError::kDisplacementOutOfRange,
         1},
        {"invalid opcode after two nops",
         {0x90, 0x90, 0x06, 0x90, 0x90},
         kNear,
         HookError::kDecodeFailed,
         2},
        {"bytes end before the length", {0x90, 0x90}, kNear, HookError::kDecodeFailed, 2},
    };
    // The length of 5 makes the decoder go past the leading nops, so the refused instruction is
    // reached in every row. The row's name is attached to each check, as the loop runs inside one
    // test.
    for (const Refusal& r : refusals) {
        const auto result = Relocator::Relocate(r.in, kCode, 5, r.destination);
        EXPECT_EQ(result.Error(), r.error) << r.name;
        EXPECT_EQ(result.ErrorAddress(), kCode + r.offset) << r.name;
    }
}

}  // namespace
}  // namespace vorelix::hookkit
