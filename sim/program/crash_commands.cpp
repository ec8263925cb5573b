// Faults on purpose: a server that crashes the ways a game server does, for a debugger that
// watches it (vorelix_crash_helper) to see real faults. Each kind is the processor's or the C
// library's own, never a signal sent with kill, so that it reaches a debugger as the crash of a
// game would: at the faulting instruction, on the thread that ran it.
//
// Under the sanitizer builds the sanitizers' handlers would catch the faults first and end the
// process their own way; runs that must see the faults set
// ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigtrap=0.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "sim/program/script_command.h"

namespace vorelix::sim::program {
namespace {

constexpr std::uint64_t kFaultValue = 0x564F52454C495846ULL;  // "VORELIXF"

// An address that nothing maps: a page reserved and given back at once. Null when the system
// refuses even the reservation.
void* UnmappedAddress() {
    const long page = ::sysconf(_SC_PAGESIZE);
    void* address = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        return nullptr;
    }
    ::munmap(address, static_cast<std::size_t>(page));
    return address;
}

// The write itself is this function's own, not a sanitizer's check before it.
__attribute__((noinline, no_sanitize_address, no_sanitize_thread)) void WriteTo(void* address) {
    *static_cast<volatile std::uint64_t*>(address) = kFaultValue;
}

[[noreturn]] void FaultHere(void* address) {
    WriteTo(address);
    // The page was mapped after all (another thread took the address): fault at the null page.
    WriteTo(nullptr);
    std::abort();
}

// The handler of `crash handled`: maps a fresh page where the write faulted, so that the write,
// run again on return, lands. Another fault, or a page that cannot be mapped, goes back to the
// default action and faults again, which ends the process as it would have.
void MapFaultingPage(int, siginfo_t* info, void*) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    void* start = reinterpret_cast<void*>(address & ~static_cast<std::uintptr_t>(page - 1));
    if (info->si_code != SEGV_MAPERR ||
        ::mmap(start, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) != start) {
        ::signal(SIGSEGV, SIG_DFL);
    }
}

// Faults, recovers in its own handler and goes on; false, with a sentence in `error`, when the
// handler cannot be installed or the write did not land.
bool FaultAndRecover(void* address, std::string& error) {
    struct sigaction handler = {};
    handler.sa_sigaction = &MapFaultingPage;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset(&handler.sa_mask);
    struct sigaction previous = {};
    if (::sigaction(SIGSEGV, &handler, &previous) != 0) {
        error = "crash handled cannot install its fault handler.";
        return false;
    }
    WriteTo(address);
    ::sigaction(SIGSEGV, &previous, nullptr);
    const bool landed = *static_cast<volatile std::uint64_t*>(address) == kFaultValue;
    ::munmap(address, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    if (!landed) {
        error = "crash handled recovered, but its write did not land.";
    }
    return landed;
}

bool Crash(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const std::string_view kind = arguments.empty() ? "segv" : arguments.front();
    if (kind != "segv" && kind != "trap" && kind != "abort" && kind != "thread" &&
        kind != "handled") {
        error =
            "crash takes segv, trap, abort, thread or handled, not \"" + std::string(kind) + "\".";
        return false;
    }
    void* const address = UnmappedAddress();
    if (address == nullptr && (kind == "segv" || kind == "thread" || kind == "handled")) {
        error = "crash cannot find an unmapped address.";
        return false;
    }
    session.Print("[sim] crashing: " + std::string(kind) + "\n");
    if (kind == "segv") {
        FaultHere(address);
    } else if (kind == "trap") {
        __asm__ volatile("int3");
        // A debugger that swallowed the breakpoint lets the server go on.
        session.Print("[sim] crash trap: going on\n");
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "thread") {
        std::thread([address] { FaultHere(address); }).join();
    } else {
        if (!FaultAndRecover(address, error)) {
            return false;
        }
        session.Print("[sim] crash handled: going on\n");
    }
    return true;
}

}  // namespace

std::span<const ScriptCommand> CrashCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{
            "crash", "[segv|trap|abort|thread|handled]",
            "Prints \"crashing: KIND\" and faults on purpose: segv (the default) writes to an "
            "unmapped address on the script's thread, trap runs int3, abort aborts, thread "
            "writes to an unmapped address on a new thread, handled writes to one with its own "
            "handler installed, which maps the page so that the write lands, and goes on. "
            "Under the sanitizer builds, run with "
            "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigtrap=0 so that the faults are "
            "the process's own.",
            0, 1, &Crash},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
