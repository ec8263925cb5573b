// The Windows debugging services' target: once started up it writes one byte to its standard
// output (the test attaches then, not while the loader still runs: a debugger that comes during
// start-up also gets the loader's breakpoint), waits for one byte on its standard input, then
// writes to an unmapped address (0x10) on its main thread. Nothing handles the fault, so it ends
// with 0xC0000005 once its debugger passes both chances back.

#include <windows.h>

#include <cstdint>

extern "C" {
volatile std::uint64_t g_debug_target_marker = 0x564F52454C49584DULL;
volatile std::uintptr_t g_fault_address = 0x10;
}

int main() {
    char byte = 'r';
    DWORD got = 0;
    if (!::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &byte, 1, &got, nullptr) || got != 1) {
        return 3;
    }
    if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) || got != 1) {
        return 3;
    }
    *reinterpret_cast<volatile int*>(g_fault_address) = g_debug_target_marker != 0 ? 1 : 2;
    return 0;
}
