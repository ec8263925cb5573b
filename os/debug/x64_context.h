#pragma once
// The x64 thread context in the layout Windows gives it (CONTEXT, 1232 bytes, 16-byte aligned):
// what GetThreadContext fills and what a minidump stores for each thread and for the exception.
// The floating-point save area is the FXSAVE image, which the Linux kernel hands out unchanged.
// Field names are the published ones, so that a reader of the dump format finds them as named.

#include <cstddef>
#include <cstdint>

namespace vorelix::os::debug {

struct M128A {
    std::uint64_t Low;
    std::int64_t High;
};

// FXSAVE's 512 bytes.
struct XmmSaveArea32 {
    std::uint16_t ControlWord;
    std::uint16_t StatusWord;
    std::uint8_t TagWord;
    std::uint8_t Reserved1;
    std::uint16_t ErrorOpcode;
    std::uint32_t ErrorOffset;
    std::uint16_t ErrorSelector;
    std::uint16_t Reserved2;
    std::uint32_t DataOffset;
    std::uint16_t DataSelector;
    std::uint16_t Reserved3;
    std::uint32_t MxCsr;
    std::uint32_t MxCsr_Mask;
    M128A FloatRegisters[8];
    M128A XmmRegisters[16];
    std::uint8_t Reserved4[96];
};

// ContextFlags: which groups of registers a context holds.
inline constexpr std::uint32_t kContextAmd64 = 0x00100000;
inline constexpr std::uint32_t kContextControl =
    kContextAmd64 | 0x1;  // SegSs, Rsp, SegCs, Rip, EFlags
inline constexpr std::uint32_t kContextInteger = kContextAmd64 | 0x2;  // Rax..R15 but Rsp
inline constexpr std::uint32_t kContextSegments =
    kContextAmd64 | 0x4;  // SegDs, SegEs, SegFs, SegGs
inline constexpr std::uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;    // FltSave, MxCsr
inline constexpr std::uint32_t kContextDebugRegisters = kContextAmd64 | 0x10;  // Dr0..Dr7
inline constexpr std::uint32_t kContextAll = 0x0010001F;

struct alignas(16) X64Context {
    std::uint64_t P1Home;
    std::uint64_t P2Home;
    std::uint64_t P3Home;
    std::uint64_t P4Home;
    std::uint64_t P5Home;
    std::uint64_t P6Home;
    std::uint32_t ContextFlags;
    std::uint32_t MxCsr;
    std::uint16_t SegCs;
    std::uint16_t SegDs;
    std::uint16_t SegEs;
    std::uint16_t SegFs;
    std::uint16_t SegGs;
    std::uint16_t SegSs;
    std::uint32_t EFlags;
    std::uint64_t Dr0;
    std::uint64_t Dr1;
    std::uint64_t Dr2;
    std::uint64_t Dr3;
    std::uint64_t Dr6;
    std::uint64_t Dr7;
    std::uint64_t Rax;
    std::uint64_t Rcx;
    std::uint64_t Rdx;
    std::uint64_t Rbx;
    std::uint64_t Rsp;
    std::uint64_t Rbp;
    std::uint64_t Rsi;
    std::uint64_t Rdi;
    std::uint64_t R8;
    std::uint64_t R9;
    std::uint64_t R10;
    std::uint64_t R11;
    std::uint64_t R12;
    std::uint64_t R13;
    std::uint64_t R14;
    std::uint64_t R15;
    std::uint64_t Rip;
    XmmSaveArea32 FltSave;
    M128A VectorRegister[26];
    std::uint64_t VectorControl;
    std::uint64_t DebugControl;
    std::uint64_t LastBranchToRip;
    std::uint64_t LastBranchFromRip;
    std::uint64_t LastExceptionToRip;
    std::uint64_t LastExceptionFromRip;
};

inline constexpr std::size_t kX64ContextSize = 1232;

static_assert(sizeof(XmmSaveArea32) == 512);
static_assert(sizeof(X64Context) == kX64ContextSize);
static_assert(offsetof(X64Context, ContextFlags) == 0x30);
static_assert(offsetof(X64Context, EFlags) == 0x44);
static_assert(offsetof(X64Context, Dr0) == 0x48);
static_assert(offsetof(X64Context, Rax) == 0x78);
static_assert(offsetof(X64Context, Rsp) == 0x98);
static_assert(offsetof(X64Context, Rip) == 0xF8);
static_assert(offsetof(X64Context, FltSave) == 0x100);
static_assert(offsetof(X64Context, VectorRegister) == 0x300);
static_assert(offsetof(X64Context, VectorControl) == 0x4A0);
static_assert(offsetof(X64Context, LastExceptionFromRip) == 0x4C8);

}  // namespace vorelix::os::debug
