// engine2.dll code: the message pre-filter that the plug-in finds by pattern. It runs the
// audited prologue and hands (this, message, ...) to the simulator through its import slot.

    .intel_syntax noprefix
    .text

    .p2align 4
    .globl CNetworkMessagePreFilter_FilterMessage
CNetworkMessagePreFilter_FilterMessage:
    rex push rbx
    sub rsp, 0x20
    mov rax, qword ptr [rdx]
    {load} mov rbx, rcx
    {load} mov rcx, rdx
    {load} mov rcx, rbx
    call qword ptr [rip+__imp_CNetworkMessagePreFilter_FilterMessage]
    add rsp, 0x20
    pop rbx
    ret

    .section .note.GNU-stack,"",@progbits
