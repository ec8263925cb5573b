# The game's seven hooked entry points as small game-convention (Windows x64) functions. Each
# writes its number into the 32-bit field after the object's table pointer, [self + 8], so a
# test sees that the game's own function ran; ClientConnect accepts any slot but 0.
    .intel_syntax noprefix
    .text

.macro game_function name, number
    .globl \name
    .type \name, @function
    .p2align 4, 0xcc
\name:
    mov dword ptr [rcx + 8], \number
    ret
    .size \name, . - \name
.endm

game_function vx_server_game_frame, 1
game_function vx_server_startup_server, 2
game_function vx_server_steam_activated, 3
game_function vx_server_client_connected, 5
game_function vx_server_client_put_in_server, 6
game_function vx_server_client_disconnect, 7

    .globl vx_server_client_connect
    .type vx_server_client_connect, @function
    .p2align 4, 0xcc
vx_server_client_connect:
    mov dword ptr [rcx + 8], 4
    test edx, edx
    setne al
    ret
    .size vx_server_client_connect, . - vx_server_client_connect
    .p2align 4, 0xcc

    .section .note.GNU-stack, "", @progbits
