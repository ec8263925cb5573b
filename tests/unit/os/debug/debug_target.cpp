// The program the debugging tests attach to. It lets any process of the user trace it, prints
// "ready", waits for one byte on its input and then does what its arguments say:
//   exit N | segv | segv-thread | int3 | handled | abort
// Before it does, it fills the end of a 64 KiB zero-initialised block (in .bss, past the file's
// last page) with the marker the dump tests look for: byte i is 0xA5 ^ (i * 29).

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void* g_page = nullptr;

constexpr std::size_t kMarkerSize = 32;
unsigned char g_bss_block[64 * 1024];

void PlaceMarker() {
    volatile unsigned char* marker = g_bss_block + sizeof(g_bss_block) - kMarkerSize;
    for (std::size_t i = 0; i < kMarkerSize; ++i) {
        marker[i] = static_cast<unsigned char>(0xA5 ^ (i * 29));
    }
}

void Unprotect(int, siginfo_t*, void*) {
    ::mprotect(g_page, 4096, PROT_READ | PROT_WRITE);
}

// The address is read at run time: an optimised build that sees the constant warns of the write
// (-Warray-bounds) instead of compiling it.
[[gnu::noinline]] void WriteUnmapped() {
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

}  // namespace

int main(int argc, char** argv) {
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);  // its faults are expected: no core files
    if (argc < 2) {
        return 64;
    }
    const std::string mode = argv[1];
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char go = 0;
    if (::read(STDIN_FILENO, &go, 1) != 1) {
        return 65;
    }
    PlaceMarker();
    if (mode == "exit") {
        return argc > 2 ? std::atoi(argv[2]) : 0;
    }
    if (mode == "segv") {
        WriteUnmapped();
    } else if (mode == "segv-thread") {
        std::thread([] { WriteUnmapped(); }).join();
    } else if (mode == "int3") {
        __asm__ volatile("int3");
    } else if (mode == "handled") {
        g_page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        struct sigaction action {};
        action.sa_sigaction = Unprotect;
        action.sa_flags = SA_SIGINFO;
        ::sigaction(SIGSEGV, &action, nullptr);
        *static_cast<volatile int*>(g_page) = 5;  // faults once, the handler makes it writable
        return *static_cast<volatile int*>(g_page);
    } else if (mode == "abort") {
        std::abort();
    }
    return 66;
}
