// server.dll code. The functions the plug-in finds by byte pattern begin with exactly the
// audited bytes (encodings pinned with {load} and .d32 where the assembler would otherwise
// pick another form). Each one runs its audited prologue for real, then hands its own
// arguments unchanged to the simulator through its import slot (__imp_<name>), so the game's
// behaviour lives in C++ and the bytes only have to be executable and hookable.
//
// Object fields read here lie below 0x210 bytes from `this` (kPatternObjectBytesRead in the
// audit header).
// Conditional branches that would test simulator state go to the forwarding path, so that the
// simulator alone decides what a call does.

    .intel_syntax noprefix
    .text

// Helpers reached by E8 calls inside the patterns.
ReturnTrue:
    mov eax, 1
    ret

// Stores its second argument where its third points; the caller reads it back afterwards.
StoreArgument:
    mov qword ptr [r8], rdx
    mov al, 1
    ret

    .p2align 4
    .globl CCSPlayerPawn_GetCustomCamera
CCSPlayerPawn_GetCustomCamera:
    rex push rbp
    push r13
    lea rbp, [rsp-0x40]
    sub rsp, 0x88
    {load} mov r13, rcx
    test rcx, rcx
    jne 1f
    {load} xor eax, eax
    add rsp, 0x88
    pop r13
    pop rbp
    ret
1:  call ReturnTrue
    test rax, rax
    jne.d32 2f
    {load} xor eax, eax
    jmp 3f
2:  {load} mov rcx, r13
    call qword ptr [rip+__imp_CCSPlayerPawn_GetCustomCamera]
3:  add rsp, 0x88
    pop r13
    pop rbp
    ret

    .p2align 4
    .globl CCSPlayerController_SwitchTeam
CCSPlayerController_SwitchTeam:
    rex push rbx
    push rdi
    sub rsp, 0x88
    {load} mov rbx, rcx
    {load} mov edi, edx
    {load} mov rcx, rbx
    {load} mov edx, edi
    call qword ptr [rip+__imp_CCSPlayerController_SwitchTeam]
    add rsp, 0x88
    pop rdi
    pop rbx
    ret

    .p2align 4
    .globl CBasePlayerController_SetPawn
CBasePlayerController_SetPawn:
    mov byte ptr [rsp+0x20], r9b
    push rbx
    push rdi
    push r12
    push r14
    push r15
    sub rsp, 0x20
    call qword ptr [rip+__imp_CBasePlayerController_SetPawn]
    add rsp, 0x20
    pop r15
    pop r14
    pop r12
    pop rdi
    pop rbx
    ret

    .p2align 4
    .globl CCSCustomPlayerCamera_SetMode
CCSCustomPlayerCamera_SetMode:
    mov qword ptr [rsp+0x08], rbx
    mov qword ptr [rsp+0x10], rsi
    push rdi
    sub rsp, 0x20
    movzx esi, dl
    {load} mov rdi, rcx
    cmp byte ptr [rcx+0x1A0], dl
    je 1f
1:  {load} mov rcx, rdi
    {load} mov edx, esi
    call qword ptr [rip+__imp_CCSCustomPlayerCamera_SetMode]
    add rsp, 0x20
    pop rdi
    mov rbx, qword ptr [rsp+0x08]
    mov rsi, qword ptr [rsp+0x10]
    ret

// Seven arguments: the three on the stack are copied to the outgoing frame.
    .p2align 4
    .globl CCSCustomPlayerCamera_SetFollowConfig
CCSCustomPlayerCamera_SetFollowConfig:
    {load} mov rax, rsp
    mov qword ptr [rax+0x08], rbx
    mov qword ptr [rax+0x10], rsi
    mov qword ptr [rax+0x18], rdi
    push rbp
    push r12
    push r13
    push r14
    push r15
    lea rbp, [rax-0x98]
    sub rsp, 0x100
    mov r10d, dword ptr [rcx+0x1C0]
    mov r11, qword ptr [rax+0x28]
    mov qword ptr [rsp+0x20], r11
    mov r11, qword ptr [rax+0x30]
    mov qword ptr [rsp+0x28], r11
    mov r11, qword ptr [rax+0x38]
    mov qword ptr [rsp+0x30], r11
    call qword ptr [rip+__imp_CCSCustomPlayerCamera_SetFollowConfig]
    add rsp, 0x100
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbp
    mov rbx, qword ptr [rsp+0x08]
    mov rsi, qword ptr [rsp+0x10]
    mov rdi, qword ptr [rsp+0x18]
    ret

// Six arguments: the two on the stack are copied to the outgoing frame.
    .p2align 4
    .globl CEntityInstance_AcceptInput
CEntityInstance_AcceptInput:
    mov qword ptr [rsp+0x08], rbx
    mov qword ptr [rsp+0x10], rbp
    push rsi
    push rdi
    push r14
    sub rsp, 0x90
    {load} mov r14, r8
    {load} mov rsi, rcx
    mov rcx, qword ptr [rip+g_pEntitySystem]
    {load} mov r8, rdx
    {load} mov rdx, r8
    {load} mov r8, r14
    {load} mov rcx, rsi
    mov rax, qword ptr [rsp+0xD0]
    mov qword ptr [rsp+0x20], rax
    mov rax, qword ptr [rsp+0xD8]
    mov qword ptr [rsp+0x28], rax
    call qword ptr [rip+__imp_CEntityInstance_AcceptInput]
    add rsp, 0x90
    pop r14
    pop rdi
    pop rsi
    mov rbx, qword ptr [rsp+0x08]
    mov rbp, qword ptr [rsp+0x10]
    ret

    .p2align 4
    .globl UTIL_CreateEntityByName
UTIL_CreateEntityByName:
    sub rsp, 0x48
    mov byte ptr [rsp+0x30], 0
    call qword ptr [rip+__imp_UTIL_CreateEntityByName]
    add rsp, 0x48
    ret

    .p2align 4
    .globl UTIL_Remove
UTIL_Remove:
    test rcx, rcx
    je 1f
    {load} mov rdx, rcx
    mov rcx, qword ptr [rip+g_pEntitySystem]
    {load} mov rcx, rdx
    jmp qword ptr [rip+__imp_UTIL_Remove]
1:  ret

// The model name goes through the resource resolver object (a virtual call on a global) and
// comes back as the handle the inner function takes; the fifteen int3 bytes and the next
// function's first bytes are part of the audited pattern, so DispatchSpawn follows directly.
    .p2align 4
    .globl CBaseModelEntity_SetModel
CBaseModelEntity_SetModel:
    rex push rbx
    sub rsp, 0x30
    {load} mov rbx, rcx
    {load} mov r8, rdx
    mov rcx, qword ptr [rip+g_pResourceNameResolver]
    lea rdx, [rsp+0x20]
    mov rax, qword ptr [rcx]
    call qword ptr [rax+0x08]
    mov rdx, qword ptr [rsp+0x20]
    {load} mov rcx, rbx
    call SetModelInner
    add rsp, 0x30
    pop rbx
    ret
    .fill 15, 1, 0xCC
    .globl CBaseEntity_DispatchSpawn
CBaseEntity_DispatchSpawn:
    mov qword ptr [rsp+0x10], rbx
    push rdi
    sub rsp, 0x30
    {load} mov rbx, rdx
    {load} mov rdi, rcx
    test rcx, rcx
    je 1f
    {load} mov rdx, rbx
    call qword ptr [rip+__imp_CBaseEntity_DispatchSpawn]
1:  add rsp, 0x30
    pop rdi
    mov rbx, qword ptr [rsp+0x10]
    ret

    .p2align 4
SetModelInner:
    jmp qword ptr [rip+__imp_CBaseModelEntity_SetModel]

// Resolver slot 1 (this, out handle, name): the handle of a model is its name.
    .p2align 4
    .globl CResourceNameResolver_Resolve
CResourceNameResolver_Resolve:
    mov qword ptr [rdx], r8
    {load} mov rax, rdx
    ret

// Six arguments; xmm6 is saved as the audited prologue does.
    .p2align 4
    .globl CEntityIOOutput_FireOutputInternal
CEntityIOOutput_FireOutputInternal:
    {load} mov rax, rsp
    mov qword ptr [rax+0x10], rbx
    mov qword ptr [rax+0x18], rsi
    mov qword ptr [rax+0x08], rcx
    push rbp
    push rdi
    push r12
    push r13
    push r15
    lea rbp, [rax-0x48]
    sub rsp, 0x90
    movaps xmmword ptr [rax-0x38], xmm6
    {load} mov r13, r9
    mov rcx, qword ptr [rax+0x08]
    {load} mov r9, r13
    mov r10, qword ptr [rax+0x28]
    mov qword ptr [rsp+0x20], r10
    mov r10, qword ptr [rax+0x30]
    mov qword ptr [rsp+0x28], r10
    call qword ptr [rip+__imp_CEntityIOOutput_FireOutputInternal]
    movaps xmm6, xmmword ptr [rsp+0x80]
    add rsp, 0x90
    pop r15
    pop r13
    pop r12
    pop rdi
    pop rbp
    mov rbx, qword ptr [rsp+0x10]
    mov rsi, qword ptr [rsp+0x18]
    ret

// A server function that reads the game-event manager global; the plug-in only locates the
// load instruction (the label marks it) and reads the global through it.
    .p2align 4
    .globl CGameEventHub_Refresh
CGameEventHub_Refresh:
    push rbp
    push r15
    {load} mov rbp, rsp
    sub rsp, 0x28
    mov qword ptr [rbp-0x08], 0
    .globl GameEventManager_LoadSite
GameEventManager_LoadSite:
    mov rcx, qword ptr [rip+g_pGameEventManager]
    call ReturnTrue
    {load} xor r15d, r15d
    cmp qword ptr [rbp-0x08], r15
    jne 1f
1:  {load} xor eax, eax
    add rsp, 0x28
    pop r15
    pop rbp
    ret

// The legacy game-event listener entry of a player slot (0..63), or null.
    .p2align 4
    .globl LegacyGameEventListener_ForSlot
LegacyGameEventListener_ForSlot:
    mov rdx, qword ptr [rip+g_pLegacyGameEventListeners]
    test rdx, rdx
    je 2f
    test ecx, ecx
    je 1f
    js 2f
    cmp ecx, 0x40
    jl 1f
2:  {load} xor eax, eax
    ret
1:  movsxd rax, ecx
    add rax, 4
    shl rax, 4
    {load} add rax, rdx
    ret

    .p2align 4
    .globl CCSCustomHudLayout_SetInputCaptureEnabled
CCSCustomHudLayout_SetInputCaptureEnabled:
    test edx, edx
    js 9f
    mov qword ptr [rsp+0x08], rbx
    push rsi
    sub rsp, 0x30
    mov qword ptr [rsp+0x20], rdi
    movzx esi, r8b
    lea rdi, [rcx+0x1E0]
    movsxd rbx, edx
    cmp ebx, dword ptr [rdi]
    jge 1f
1:  lea rcx, [rdi-0x1E0]
    {load} mov edx, ebx
    {load} mov r8d, esi
    call qword ptr [rip+__imp_CCSCustomHudLayout_SetInputCaptureEnabled]
    mov rdi, qword ptr [rsp+0x20]
    add rsp, 0x30
    pop rsi
    mov rbx, qword ptr [rsp+0x08]
9:  ret

// (this, slot, panel, name, value or flag). The two setters differ only in the width of the
// final r9 load.
.macro PER_PLAYER_SETTER name, wide
    .p2align 4
    .globl \name
\name:
    test edx, edx
    js.d32 9f
    push rbx
    push rbp
    push rsi
    sub rsp, 0x70
    movsxd rbx, edx
    {load} mov rbp, r9
    {load} mov rax, r8
    {load} mov rsi, rcx
    mov qword ptr [rsp+0x58], rdi
    cmp ebx, dword ptr [rcx+0x200]
    jge.d32 1f
1:  mov qword ptr [rsp+0x60], r14
    lea r8, [rsp+0x20]
    {load} xor r14d, r14d
    {load} mov rdx, rax
    mov word ptr [rsp+0x28], r14w
    call StoreArgument
    test al, al
    je 2f
2:  lea r8, [rsp+0x30]
    mov word ptr [rsp+0x38], r14w
    {load} mov rdx, rbp
    {load} mov rcx, rsi
    call StoreArgument
    test al, al
    je 3f
3:  movzx eax, byte ptr [rsi+0x208]
    test al, 2
    je 4f
4:  test al, 1
    jne 5f
5:  lea r8, [rsp+0x40]
    mov qword ptr [rsp+0x48], -1
    mov dl, 3
    lea rcx, [rsi+0x100]
    call ReturnTrue
    .if \wide
    mov r9, qword ptr [rsp+0x48]
    .else
    mov r9d, dword ptr [rsp+0x48]
    .endif
    {load} mov rcx, rsi
    {load} mov edx, ebx
    mov r8, qword ptr [rsp+0x20]
    {load} mov r9, rbp
    // The fifth argument, from above the frame into the outgoing one.
    mov rax, qword ptr [rsp+0xB0]
    mov qword ptr [rsp+0x20], rax
    call qword ptr [rip+__imp_\name]
    mov r14, qword ptr [rsp+0x60]
    mov rdi, qword ptr [rsp+0x58]
    add rsp, 0x70
    pop rsi
    pop rbp
    pop rbx
9:  ret
.endm

    PER_PLAYER_SETTER CCSCustomHudLayout_SetDialogVariableStringForPlayer, 1
    PER_PLAYER_SETTER CCSCustomHudLayout_SetHasClassForPlayer, 0

// Slot 3 of CNavPhysicsInterface (this, ray, start, end, filter, trace): the physics query
// manager global is read at a fixed place, which the audit records.
    .p2align 4
    .globl CNavPhysicsInterface_TraceShape
CNavPhysicsInterface_TraceShape:
    sub rsp, 0x38
    mov rax, qword ptr [rip+g_pPhysicsQueryManager]
    mov r10, qword ptr [rsp+0x60]
    mov qword ptr [rsp+0x20], r10
    mov r10, qword ptr [rsp+0x68]
    mov qword ptr [rsp+0x28], r10
    call qword ptr [rip+__imp_CNavPhysicsInterface_TraceShape]
    add rsp, 0x38
    ret

// The view-snap native (pawn, angles: three floats), found by its fixed RVA alone
// (kViewSnapRva in the audit header), not by a pattern.
    .p2align 4
    .globl CCSPlayerPawn_SnapViewAngles
CCSPlayerPawn_SnapViewAngles:
    sub rsp, 0x28
    call qword ptr [rip+__imp_CCSPlayerPawn_SnapViewAngles]
    add rsp, 0x28
    ret

    .section .note.GNU-stack,"",@progbits
