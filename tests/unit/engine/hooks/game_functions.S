# Game-convention (Windows x64) functions with known first bytes: int f(void* self, int x).
    .intel_syntax noprefix
    .text

# x + 100.
    .globl vx_game_add
    .type vx_game_add, @function
    .p2align 4, 0xcc
vx_game_add:
    mov eax, edx
    add eax, 100
    ret
    .size vx_game_add, . - vx_game_add

# x + vx_game_base: a RIP-relative load first.
    .globl vx_game_based
    .type vx_game_based, @function
    .p2align 4, 0xcc
vx_game_based:
    mov eax, dword ptr [rip + vx_game_base]
    add eax, edx
    ret
    .size vx_game_based, . - vx_game_based
    .p2align 4, 0xcc

    .data
    .p2align 2
vx_game_base:
    .long 7

    .section .note.GNU-stack, "", @progbits
