# Functions with known first bytes, for hooking: int f(int x, int y) in the platform's own C
# convention (System V on Linux, the Windows x64 convention on Windows), so the tests call them
# as plain C functions. Each argument register has the same encoded length on both platforms,
# so every function has the same instruction lengths and branch offsets on both.
    .intel_syntax noprefix

#if defined(_WIN32)
#define X ecx
#define XQ rcx
#define Y edx
#else
#define X edi
#define XQ rdi
#define Y esi
#endif

# ELF symbols carry a type and a size; COFF's are described by .def blocks instead.
#if defined(__ELF__)
#define FUNCTION(name) .globl name; .type name, @function; .p2align 4, 0xcc; name:
#define END(name) .size name, . - name
#else
#define FUNCTION(name) .globl name; .def name; .scl 2; .type 32; .endef; .p2align 4, 0xcc; name:
#define END(name)
#endif

    .text

# x + vx_base: a RIP-relative load in the replaced bytes.
FUNCTION(vx_rip_load)
    mov eax, dword ptr [rip + vx_base]
    add eax, X
    ret
END(vx_rip_load)

# x < 0 ? -1 : 2x: a short conditional branch in the replaced bytes.
FUNCTION(vx_sign)
    test X, X
    js 1f
    lea eax, [XQ + XQ]
    ret
1:  mov eax, -1
    ret
END(vx_sign)

# x + 7: a short jmp over int3 bytes to the rest of the function.
FUNCTION(vx_skip)
    jmp 1f
    int3
    int3
    int3
1:  lea eax, [XQ + 7]
    ret
END(vx_skip)

# y + bit length of x: a loop whose backward branch targets the first replaced byte.
FUNCTION(vx_count)
1:  inc Y
    shr X, 1
    jnz 1b
    mov eax, Y
    ret
END(vx_count)

# 3x + 1: a call rel32 first.
FUNCTION(vx_calls)
    call vx_triple
    add eax, 1
    ret
END(vx_calls)
vx_triple:
    lea eax, [XQ + XQ * 2]
    ret

# x + 1: shorter than a jump, followed by int3 padding.
FUNCTION(vx_tiny)
    lea eax, [XQ + 1]
    ret
END(vx_tiny)

# x - y: a plain function that tests may overwrite.
FUNCTION(vx_victim)
    mov eax, X
    sub eax, Y
    ret
END(vx_victim)

# Starts with jrcxz, which has no relocated form.
FUNCTION(vx_jrcxz)
    jrcxz 1f
    mov eax, X
1:  ret
END(vx_jrcxz)
    .p2align 4, 0xcc

    .data
    .p2align 2
vx_base:
    .long 40

#if defined(__ELF__)
    .section .note.GNU-stack, "", @progbits
#endif
