# Functions with known first bytes, for hooking. System V convention: int f(int x, int y).
    .intel_syntax noprefix
    .text

# x + vx_base: a RIP-relative load in the replaced bytes.
    .globl vx_rip_load
    .type vx_rip_load, @function
    .p2align 4, 0xcc
vx_rip_load:
    mov eax, dword ptr [rip + vx_base]
    add eax, edi
    ret
    .size vx_rip_load, . - vx_rip_load

# x < 0 ? -1 : 2x: a short conditional branch in the replaced bytes.
    .globl vx_sign
    .type vx_sign, @function
    .p2align 4, 0xcc
vx_sign:
    test edi, edi
    js 1f
    lea eax, [rdi + rdi]
    ret
1:  mov eax, -1
    ret
    .size vx_sign, . - vx_sign

# x + 7: a short jmp over int3 bytes to the rest of the function.
    .globl vx_skip
    .type vx_skip, @function
    .p2align 4, 0xcc
vx_skip:
    jmp 1f
    int3
    int3
    int3
1:  lea eax, [rdi + 7]
    ret
    .size vx_skip, . - vx_skip

# y + bit length of x: a loop whose backward branch targets the first replaced byte.
    .globl vx_count
    .type vx_count, @function
    .p2align 4, 0xcc
vx_count:
1:  inc esi
    shr edi, 1
    jnz 1b
    mov eax, esi
    ret
    .size vx_count, . - vx_count

# 3x + 1: a call rel32 first.
    .globl vx_calls
    .type vx_calls, @function
    .p2align 4, 0xcc
vx_calls:
    call vx_triple
    add eax, 1
    ret
    .size vx_calls, . - vx_calls
vx_triple:
    lea eax, [rdi + rdi * 2]
    ret

# x + 1: shorter than a jump, followed by int3 padding.
    .globl vx_tiny
    .type vx_tiny, @function
    .p2align 4, 0xcc
vx_tiny:
    lea eax, [rdi + 1]
    ret
    .size vx_tiny, . - vx_tiny

# x - y: a plain function that tests may overwrite.
    .globl vx_victim
    .type vx_victim, @function
    .p2align 4, 0xcc
vx_victim:
    mov eax, edi
    sub eax, esi
    ret
    .size vx_victim, . - vx_victim

# Starts with jrcxz, which has no relocated form.
    .globl vx_jrcxz
    .type vx_jrcxz, @function
    .p2align 4, 0xcc
vx_jrcxz:
    jrcxz 1f
    mov eax, edi
1:  ret
    .size vx_jrcxz, . - vx_jrcxz
    .p2align 4, 0xcc

    .data
    .p2align 2
vx_base:
    .long 40

    .section .note.GNU-stack, "", @progbits
