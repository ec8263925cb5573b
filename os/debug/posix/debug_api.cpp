// DebugApi over ptrace. The layer keeps the process "all-stop": an event is handed out only
// once every thread of the process is stopped, and the threads run again only when the last
// waiting event has been continued. The kernel's stops become events like this:
// - PTRACE_EVENT_CLONE: a thread creation for the new thread;
// - PTRACE_EVENT_EXIT, or a thread's exit status when the kernel skipped that stop: a thread
//   exit, or the process exit for the last thread;
// - a signal-delivery stop for one of the fault signals: an exception; for any other signal no
//   event, and the signal is delivered when the thread runs again;
// - PTRACE_EVENT_STOP: our own interrupt, a new thread's first stop, or a group stop, which the
//   thread goes back to with PTRACE_LISTEN.
// Stops are collected thread by thread (waitpid on each thread id, never on -1), so the layer
// never reaps a child of the host program that it does not trace.

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "os/debug/debug_api.h"
#include "os/debug/posix/fault_access.h"

namespace vorelix::os::debug {
namespace {

// Tells which fields of a `HandleEntry` count. Calls that need a certain kind check it, so a
// thread handle passed as a process is refused.
enum class HandleKind : std::uint8_t { kProcess, kThread, kFile };

// One open handle of the layer. The table owns `fd` and closes it when the entry is dropped or the
// state is destroyed; a thread entry has ids but no descriptor.
struct HandleEntry {
    HandleKind kind = HandleKind::kFile;
    int fd = -1;  // pidfd for a process, the open file for a file
    pid_t pid = 0;
    pid_t tid = 0;
};

// What the layer knows about one thread. It counts as still running, and `StopAll` waits for it,
// while `stopped`, `gone` and `exitReported` are all false. A fault signal sits in
// `exceptionSignal` until its event is continued, and moves to `resumeSignal` if it is to be
// delivered.
struct ThreadState {
    bool stopped = false;       // in a ptrace stop that we have collected
    bool newThread = false;     // its first stop is still to come
    bool groupStop = false;     // resume with PTRACE_LISTEN
    bool exitReported = false;  // its exit event has been queued
    bool gone = false;          // reaped
    bool optionsStale = false;  // kill-on-exit changed while it ran
    int resumeSignal = 0;       // delivered when it runs again
    int exceptionSignal = 0;    // the signal of its exception event not yet continued
    Handle handle;              // the layer's handle handed out with its creation event
};

struct QueuedEvent {
    DebugEvent event;
    int signal = 0;  // for an exception: the signal that NOT_HANDLED delivers (0: none)
};

// Zero means that the signal is no fault. `HandleStatus` uses that to tell an exception from a
// signal it passes on, and `ExitCodeOf` to fall back to another code.
std::uint32_t ExceptionCodeOf(int signal) {
    switch (signal) {
        case SIGSEGV:
            return kExceptionAccessViolation;
        case SIGBUS:
            return kExceptionInPageError;
        case SIGILL:
            return kExceptionIllegalInstruction;
        case SIGFPE:
            return kExceptionIntDivideByZero;
        case SIGTRAP:
            return kExceptionBreakpoint;
        case SIGABRT:
            return kStatusStackBufferOverrun;
        default:
            return 0;
    }
}

// Takes the wait status of a thread that has ended. A plain exit with 3 gives 3, death by SIGSEGV
// gives the access violation code, and death by SIGKILL (9), which has no exception code, gives
// 128 + 9 = 137.
std::uint32_t ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    }
    const int signal = WTERMSIG(status);
    const std::uint32_t code = ExceptionCodeOf(signal);
    return code != 0 ? code : 128u + static_cast<std::uint32_t>(signal);
}

// The signals that put a process into a group stop. An interrupt of a running thread shows SIGTRAP
// under the same ptrace event instead.
bool IsStopSignal(int signal) {
    return signal == SIGSTOP || signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

std::vector<pid_t> ListThreads(pid_t pid) {
    std::vector<pid_t> tids;
    std::error_code error;
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/task";
    // With the error code, a folder that cannot be opened gives an empty list rather than an
    // exception; `DebugActiveProcess` takes that as a process that does not exist.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        tids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    std::sort(tids.begin(), tids.end());
    return tids;
}

// The signal masks of /proc/<pid>/task/<tid>/status: blocked by the thread, caught by the
// process.
bool ThreadHandlesSignal(pid_t pid, pid_t tid, int signal) {
    // If the file cannot be read, both masks stay 0 and the answer is false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                         "/status");
    std::string line;
    std::uint64_t blocked = 0;
    std::uint64_t caught = 0;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) {
            // The text after the 7-character label starts with a tab, which stoull skips before it
            // reads the hex mask.
            blocked = std::stoull(line.substr(7), nullptr, 16);
        } else if (line.rfind("SigCgt:", 0) == 0) {
            caught = std::stoull(line.substr(7), nullptr, 16);
        }
    }
    // Signal n is bit n - 1 of the mask: SIGSEGV, 11, is bit 10, or 0x400. A blocked fault ends
    // the process even if a handler is set, so the thread must not block the signal either.
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    return (caught & bit) != 0 && (blocked & bit) == 0;
}

pid_t ParentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // For "12 (a) b) S 7" the search above finds the second ')', so the state reads as S and the
    // parent as 7.
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    return static_cast<pid_t>(parent);
}

struct MappedFile {
    std::uint64_t base = 0;
    std::string path;
};

// Files mapped with code, in address order, each at its lowest mapping.
std::vector<MappedFile> FilesWithCode(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::map<std::string, std::uint64_t> lowest;
    std::vector<std::string> withCode;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        // The columns before hold no spaces, but a path may, so the rest of the line is taken
        // whole.
        std::getline(fields >> std::ws, path);
        // Drops anonymous memory, whose path is empty, and names such as [heap] that are not
        // files.
        if (path.empty() || path.front() != '/') {
            continue;
        }
        const std::uint64_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        // Every mapping of a file counts for its base, not just the executable one, because the
        // start of an image is often mapped read-only below its code. With r--p at 0x1000 and r-xp
        // at 0x3000 the base is 0x1000.
        auto [it, added] = lowest.emplace(path, start);
        if (!added) {
            it->second = std::min(it->second, start);
        }
        // Permissions look like "r-xp", so the third character is the execute flag.
        if (perms.size() > 2 && perms[2] == 'x') {
            withCode.push_back(path);
        }
    }
    std::vector<MappedFile> files;
    // Runs only after all lines are read, when `lowest` is final. A file with several executable
    // mappings is in `withCode` more than once and is taken the first time only.
    for (const auto& path : withCode) {
        if (std::none_of(files.begin(), files.end(),
                         [&](const MappedFile& file) { return file.path == path; })) {
            files.push_back({lowest[path], path});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const MappedFile& a, const MappedFile& b) { return a.base < b.base; });
    return files;
}

}  // namespace

// What the public calls share: the handle table, the one process being debugged, its threads and
// its events. An event moves from `queue` to `out` when `WaitForDebugEvent` hands it over, and
// leaves `out` when `ContinueDebugEvent` answers it. A `pid` of 0 means that nothing is being
// debugged.
struct DebugApi::State {
    std::map<std::uintptr_t, HandleEntry> handles;
    // Values go 4, 8, 12 and are not used again, so a handle closed long ago cannot name a newer
    // entry.
    std::uintptr_t nextHandle = 4;
    bool killOnExit = true;

    // The process being debugged.
    pid_t pid = 0;
    // The layer's own descriptor, apart from the duplicate behind `processHandle`, so the caller
    // may close that handle and this one still works.
    int pidfd = -1;
    // Whether we are also the process's parent: its exit status is then left for the parent
    // part of the program to collect, not taken by the debugger part.
    bool parentIsUs = false;
    Handle processHandle;
    // Keyed by thread id. Entries outlive their threads and are removed together in
    // `ForgetProcess`.
    std::map<pid_t, ThreadState> threads;
    std::deque<QueuedEvent> queue;
    std::optional<QueuedEvent> out;

    ~State() {
        if (pid != 0) {
            // The kill has to come before `Detach`, which closes `pidfd` and forgets the process.
            if (killOnExit) {
                ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
            }
            Detach();
        }
        for (auto& [value, entry] : handles) {
            if (entry.fd >= 0) {
                ::close(entry.fd);
            }
        }
    }

    Handle AddHandle(HandleEntry entry) {
        const Handle handle{nextHandle};
        nextHandle += 4;
        handles.emplace(handle.value, entry);
        return handle;
    }

    // An unknown value is ignored, so a handle the caller has already closed can be dropped again
    // by `ForgetProcess`.
    void DropHandle(Handle handle) {
        const auto it = handles.find(handle.value);
        if (it != handles.end()) {
            if (it->second.fd >= 0) {
                ::close(it->second.fd);
            }
            handles.erase(it);
        }
    }

    // A file that cannot be opened gives `kNullHandle`, and its event goes out all the same.
    Handle FileHandle(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return fd < 0 ? kNullHandle : AddHandle({HandleKind::kFile, fd, pid, 0});
    }

    // PTRACE_SETOPTIONS replaces the whole set, so the full mask is built each time, not just the
    // bit that changed.
    long Options() const {
        return PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXIT | (killOnExit ? PTRACE_O_EXITKILL : 0);
    }

    // Appends an event with its ids alone; callers fill in the rest through `queue.back()` before
    // they queue another.
    void Queue(DebugEventCode code, pid_t tid, int signal = 0) {
        QueuedEvent queued;
        queued.event.code = code;
        queued.event.processId = static_cast<std::uint32_t>(pid);
        queued.event.threadId = static_cast<std::uint32_t>(tid);
        queued.signal = signal;
        queue.push_back(std::move(queued));
    }

    void QueueExit(pid_t tid, ThreadState& thread, int status) {
        // Set before the search, so this thread does not count as one that is left. With threads
        // 100 and 101, the exit of 101 is a thread exit, as 100 is not reported yet; the exit of
        // 100 after it is the process exit.
        thread.exitReported = true;
        const bool last = std::none_of(threads.begin(), threads.end(), [](const auto& entry) {
            return !entry.second.exitReported;
        });
        Queue(last ? DebugEventCode::kExitProcess : DebugEventCode::kExitThread, tid);
        // Both members have the same type, so the conditional gives a reference into the queued
        // event, not a copy.
        auto& exit = last ? queue.back().event.exitProcess : queue.back().event.exitThread;
        exit.exitCode = ExitCodeOf(status);
    }

    void QueueException(pid_t tid, ThreadState& thread, int signal) {
        siginfo_t info{};
        ::ptrace(PTRACE_GETSIGINFO, tid, nullptr, &info);
        user_regs_struct regs{};
        ::ptrace(PTRACE_GETREGS, tid, nullptr, &regs);
        Queue(DebugEventCode::kException, tid, signal);
        auto& exception = queue.back().event.exception;
        // A first chance only if the thread would run a handler of its own for this signal.
        exception.firstChance = ThreadHandlesSignal(pid, tid, signal);
        auto& record = exception.record;
        record.ExceptionCode = ExceptionCodeOf(signal);
        record.ExceptionAddress = regs.rip;
        // After an int3 the instruction pointer is one byte past it: with the int3 at 0x1000, rip
        // is 0x1001 and 0x1000 is reported. A SIGTRAP sent by another process has a different
        // `si_code` and keeps rip.
        if (signal == SIGTRAP && info.si_code == SI_KERNEL) {
            record.ExceptionAddress = regs.rip - 1;  // the int3 itself
        }
        if (signal == SIGSEGV) {
            const auto address = reinterpret_cast<std::uint64_t>(info.si_addr);
            // A fault at the instruction pointer itself is taken as a failed fetch. Otherwise the
            // bytes of the instruction decide what kind of access it was.
            std::uint64_t access = kAccessExecute;
            if (address != regs.rip) {
                std::uint8_t code[16] = {};
                // Two 8-byte words cover the longest x86-64 instruction, 15 bytes. If the second
                // cannot be read, as at the end of a mapping, the rest stays 0.
                for (std::size_t word = 0; word < 2; ++word) {
                    // The call returns the word itself, so -1 may be data; errno, cleared first,
                    // is what tells a failure.
                    errno = 0;
                    const long value =
                        ::ptrace(PTRACE_PEEKTEXT, tid, reinterpret_cast<void*>(regs.rip + 8 * word),
                                 nullptr);
                    if (errno != 0) {
                        break;
                    }
                    std::memcpy(code + 8 * word, &value, 8);
                }
                access = FaultAccessOfInstruction(code);
            }
            record.NumberParameters = 2;
            record.ExceptionInformation[0] = access;
            record.ExceptionInformation[1] = address;
        }
        // Kept on the thread until the event is continued, so that a detach in between can still
        // deliver it.
        thread.exceptionSignal = signal;
    }

    // One collected wait status. While `stoppingAll`, a thread whose stop needs no event stays
    // stopped as well; otherwise it runs on at once.
    void HandleStatus(pid_t tid, int status, bool stoppingAll) {
        // Creates the entry if there is none. The reference stays good when a clone adds another
        // thread below, since a std::map does not move its elements.
        ThreadState& thread = threads[tid];
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            thread.stopped = false;
            thread.gone = true;
            // If the PTRACE_EVENT_EXIT stop has reported the exit already, the final status adds
            // no second event.
            if (!thread.exitReported) {
                QueueExit(tid, thread, status);
            }
            return;
        }
        if (!WIFSTOPPED(status)) {
            return;
        }
        thread.stopped = true;
        // Options can be set only on a stopped thread, so a change made while this one ran is
        // caught up with here.
        if (thread.optionsStale) {
            ::ptrace(PTRACE_SETOPTIONS, tid, nullptr, Options());
            thread.optionsStale = false;
        }
        const int signal = WSTOPSIG(status);
        // The signal is in bits 8 to 15 and the ptrace event above them. A clone stop is 0x3057F:
        // signal 5, SIGTRAP, and event 3, PTRACE_EVENT_CLONE.
        const int event = status >> 16;
        bool needsEvent = false;
        if (event == PTRACE_EVENT_CLONE) {
            unsigned long newTid = 0;
            ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &newTid);
            const auto child = static_cast<pid_t>(newTid);
            if (threads.find(child) == threads.end()) {
                // The kernel traces the child from birth and it makes a first stop by itself, so
                // it is entered as running and `StopAll` can wait for it without an interrupt.
                threads[child].newThread = true;
                threads[child].handle = AddHandle({HandleKind::kThread, -1, pid, child});
                Queue(DebugEventCode::kCreateThread, child);
                queue.back().event.createThread.thread = threads[child].handle;
                needsEvent = true;
            }
        } else if (event == PTRACE_EVENT_EXIT) {
            // The message has the form of a wait status, so `ExitCodeOf` can read it. The thread
            // still exists in this stop and ends once it is resumed.
            unsigned long exitStatus = 0;
            ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &exitStatus);
            if (!thread.exitReported) {
                QueueExit(tid, thread, static_cast<int>(exitStatus));
                needsEvent = true;
            }
        } else if (event == PTRACE_EVENT_STOP) {
            // A new thread's first stop comes under the same event but must be continued normally,
            // not left listening.
            thread.groupStop = IsStopSignal(signal) && !thread.newThread;
            thread.newThread = false;
        } else if (event == 0) {
            if (ExceptionCodeOf(signal) != 0) {
                QueueException(tid, thread, signal);
                needsEvent = true;
            } else {
                // Noted rather than delivered now, because during `StopAll` the thread has to stay
                // stopped.
                thread.resumeSignal = signal;
            }
        }
        // A thread with an event stays stopped even outside `StopAll`, because the event still has
        // to be answered.
        if (!needsEvent && !stoppingAll) {
            Resume(tid, thread);
        }
    }

    void Resume(pid_t tid, ThreadState& thread) {
        // Lets `ResumeAll` pass over every entry; a request to a running or reaped thread would
        // fail.
        if (!thread.stopped || thread.gone) {
            return;
        }
        // PTRACE_CONT would set the thread running although its process is meant to be stopped.
        // With PTRACE_LISTEN it stays stopped but can still report a SIGCONT or our interrupt.
        if (thread.groupStop) {
            ::ptrace(PTRACE_LISTEN, tid, nullptr, nullptr);
        } else {
            ::ptrace(PTRACE_CONT, tid, nullptr,
                     reinterpret_cast<void*>(static_cast<long>(thread.resumeSignal)));
        }
        // Both settings apply to one resume only. A listening thread is marked as not stopped too,
        // so `Poll` and `StopAll` wait for its next report.
        thread.groupStop = false;
        thread.resumeSignal = 0;
        thread.stopped = false;
    }

    // waitpid for one thread; the exit of a process we are the parent of is looked at without
    // being collected.
    pid_t WaitThread(pid_t tid, int* status, int flags) {
        if (tid == pid && parentIsUs) {
            siginfo_t info{};
            // WNOWAIT leaves the status in place, so the program's own wait for its child still
            // finds it. A stop is seen here as well, but falls through to the waitpid below, which
            // collects it.
            if (::waitid(P_PID, static_cast<id_t>(tid), &info,
                         WEXITED | WSTOPPED | WNOWAIT | __WALL | flags) != 0) {
                return -1;
            }
            // With WNOHANG, waitid succeeds even if there is nothing to report; the pid left at 0
            // shows that.
            if (info.si_pid == 0) {
                return 0;
            }
            // Rebuilds the word waitpid would have stored: exit code 3 becomes 0x300, and death by
            // signal 9, in the next branch, becomes 0x9.
            if (info.si_code == CLD_EXITED) {
                *status = (info.si_status & 0xFF) << 8;
                return tid;
            }
            if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
                *status = info.si_status & 0x7F;
                return tid;
            }
        }
        return ::waitpid(tid, status, flags | __WALL);
    }

    // Collects whatever stops have come without waiting.
    void Poll() {
        // The ids are copied first because `HandleStatus` can add threads; those are looked at in
        // the next round.
        std::vector<pid_t> tids;
        for (const auto& [tid, thread] : threads) {
            if (!thread.stopped && !thread.gone) {
                tids.push_back(tid);
            }
        }
        for (const pid_t tid : tids) {
            int status = 0;
            const pid_t got = WaitThread(tid, &status, WNOHANG);
            if (got == tid) {
                HandleStatus(tid, status, false);
            } else if (got < 0 && errno == ECHILD) {
                threads[tid].gone = true;  // no longer ours
            }
        }
    }

    // Stops every thread that still runs. A thread whose exit has been reported is not waited
    // for: a thread-group leader's exit status comes only after every other thread's.
    void StopAll() {
        // All interrupts go out before the first wait, so the threads come to rest side by side
        // and not one after another.
        for (auto& [tid, thread] : threads) {
            if (!thread.stopped && !thread.gone && !thread.exitReported) {
                ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
            }
        }
        for (;;) {
            // Searched afresh each round, since a collected clone stop can add a thread that has
            // to stop too.
            std::optional<pid_t> running;
            for (const auto& [tid, thread] : threads) {
                if (!thread.stopped && !thread.gone && !thread.exitReported) {
                    running = tid;
                    break;
                }
            }
            if (!running) {
                return;
            }
            int status = 0;
            // Blocks until this thread reports something. Any stop will do, not just the one from
            // the interrupt, and an event it brings goes into the queue.
            const pid_t got = WaitThread(*running, &status, 0);
            if (got == *running) {
                HandleStatus(*running, status, true);
            } else if (errno != EINTR) {
                // Given up, because repeating a wait that failed for such a reason would keep this
                // loop from ending.
                threads[*running].gone = true;
            }
        }
    }

    void ResumeAll() {
        for (auto& [tid, thread] : threads) {
            Resume(tid, thread);
        }
    }

    void ForgetProcess() {
        // Drops only the handles made for creation events. Those from `OpenProcess` and
        // `OpenThread`, and those of files, stay in the table until `CloseHandle` or the end of
        // the state.
        for (auto& [tid, thread] : threads) {
            DropHandle(thread.handle);
        }
        DropHandle(processHandle);
        processHandle = kNullHandle;
        threads.clear();
        queue.clear();
        out.reset();
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        pidfd = -1;
        pid = 0;
    }

    // Every thread runs on untraced; a signal it was stopped for is delivered.
    void Detach() {
        // PTRACE_DETACH works only on a stopped thread.
        StopAll();
        for (auto& [tid, thread] : threads) {
            if (thread.stopped && !thread.gone) {
                // An exception not yet continued still has its signal in `exceptionSignal`, and
                // the process gets it now. After `kDbgContinue` that field is 0, so a signal the
                // caller has dealt with is not delivered.
                const int signal =
                    thread.resumeSignal != 0 ? thread.resumeSignal : thread.exceptionSignal;
                ::ptrace(PTRACE_DETACH, tid, nullptr,
                         reinterpret_cast<void*>(static_cast<long>(signal)));
            }
        }
        ForgetProcess();
    }

    // After the process exit has been continued: lets the remaining threads die and reaps them.
    void FinishProcess() {
        // Threads held in their exit stops cannot end until they are resumed.
        ResumeAll();
        // Round by round over every thread: a group leader's exit shows only after the others'.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Ends when a round finds every thread gone, or after two seconds, so a thread that does
        // not end cannot hold up the caller for good.
        for (bool waiting = true; waiting && std::chrono::steady_clock::now() < deadline;) {
            waiting = false;
            for (auto& [tid, thread] : threads) {
                if (thread.gone) {
                    continue;
                }
                int status = 0;
                const pid_t got = WaitThread(tid, &status, WNOHANG);
                if (got == tid && (WIFEXITED(status) || WIFSIGNALED(status))) {
                    thread.gone = true;
                } else if (got < 0) {
                    thread.gone = true;
                } else {
                    // A thread may stop once more on its way out and is sent on without a signal.
                    if (got == tid && WIFSTOPPED(status)) {
                        ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
                    }
                    waiting = true;
                }
            }
            if (waiting) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ForgetProcess();
    }

    void QueueAttachEvents(std::deque<QueuedEvent> during) {
        // The events run in a fixed order: the process, its other threads, the mapped files by
        // address, a breakpoint, then what came up while attaching. `queue` has to be empty on
        // entry for the process creation to be first.
        Queue(DebugEventCode::kCreateProcess, pid);
        // Still used after more events are queued below, which works because push_back on a
        // std::deque keeps references to its elements valid.
        auto& create = queue.back().event.createProcess;
        const std::string procExe = "/proc/" + std::to_string(pid) + "/exe";
        std::error_code error;
        create.imageName = std::filesystem::read_symlink(procExe, error);
        create.file = FileHandle(procExe);
        const int processFd = ::fcntl(pidfd, F_DUPFD_CLOEXEC, 0);
        processHandle = AddHandle({HandleKind::kProcess, processFd, pid, 0});
        create.process = processHandle;
        // The main thread is announced through the process event, so the loop over the threads
        // below leaves it out.
        ThreadState& main = threads[pid];
        main.handle = AddHandle({HandleKind::kThread, -1, pid, pid});
        create.thread = main.handle;
        const auto files = FilesWithCode(pid);
        for (const auto& file : files) {
            if (file.path == create.imageName.native()) {
                create.baseOfImage = file.base;
            }
        }
        for (auto& [tid, thread] : threads) {
            if (tid != pid && !thread.gone) {
                thread.handle = AddHandle({HandleKind::kThread, -1, pid, tid});
                Queue(DebugEventCode::kCreateThread, tid);
                queue.back().event.createThread.thread = thread.handle;
            }
        }
        for (const auto& file : files) {
            // The program itself came with the process creation and is not listed as a library.
            if (file.path == create.imageName.native()) {
                continue;
            }
            Queue(DebugEventCode::kLoadDll, pid);
            auto& dll = queue.back().event.loadDll;
            dll.baseOfDll = file.base;
            dll.imageName = file.path;
            dll.file = FileHandle(file.path);
        }
        user_regs_struct regs{};
        ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
        // No thread has really trapped here. The event carries signal 0, so continuing it leaves
        // the thread's signals alone, and its address is just where the main thread was stopped.
        Queue(DebugEventCode::kException, pid);
        auto& breakpoint = queue.back().event.exception;
        breakpoint.firstChance = true;
        breakpoint.record.ExceptionCode = kExceptionBreakpoint;
        breakpoint.record.ExceptionAddress = regs.rip;
        // Stops collected while attaching follow, but for thread creations: the list above
        // already names every thread.
        for (auto& queued : during) {
            if (queued.event.code != DebugEventCode::kCreateThread) {
                queue.push_back(std::move(queued));
            }
        }
    }
};

DebugApi::DebugApi() : state_(std::make_unique<State>()) {}
// Destroying the state ends the debugging: `~State` kills the process or lets it run on.
DebugApi::~DebugApi() = default;

WinError DebugApi::OpenProcess(std::uint32_t /*desiredAccess*/, bool /*inheritHandle*/,
                               std::uint32_t processId, Handle& process) {
    process = kNullHandle;
    const auto pid = static_cast<pid_t>(processId);
    // An id above 2^31 - 1 turns negative in the cast and is refused here along with 0.
    if (pid <= 0) {
        return kErrorInvalidParameter;
    }
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return WindowsErrorFromErrno(errno);
    }
    // Opening does not attach. The pidfd keeps naming this process even if its number is used
    // again later.
    process = state_->AddHandle({HandleKind::kProcess, fd, pid, 0});
    return kErrorSuccess;
}

WinError DebugApi::QueryFullProcessImageNameW(Handle process, std::filesystem::path& imagePath,
                                              std::size_t capacity) {
    imagePath.clear();
    const auto it = state_->handles.find(process.value);
    if (it == state_->handles.end() || it->second.kind != HandleKind::kProcess) {
        return kErrorInvalidHandle;
    }
    // The pidfd must still name a live process, or the pid may already be another's.
    if (::syscall(SYS_pidfd_send_signal, it->second.fd, 0, nullptr, 0) != 0) {
        return WindowsErrorFromErrno(errno);
    }
    std::error_code error;
    auto path =
        std::filesystem::read_symlink("/proc/" + std::to_string(it->second.pid) + "/exe", error);
    if (error) {
        return WindowsErrorFromErrno(error.value());
    }
    // The capacity includes the terminating zero: a path of 10 bytes needs 11. On failure
    // `imagePath` stays empty.
    if (path.native().size() + 1 > capacity) {
        return kErrorInsufficientBuffer;
    }
    imagePath = std::move(path);
    return kErrorSuccess;
}

WinError DebugApi::DebugActiveProcess(std::uint32_t processId) {
    State& s = *state_;
    if (s.pid != 0) {
        return kErrorNotSupported;  // one process at a time
    }
    const auto pid = static_cast<pid_t>(processId);
    if (pid <= 0 || pid == ::getpid()) {
        return kErrorInvalidParameter;
    }
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return WindowsErrorFromErrno(errno);
    }
    // Set before the first seize, so that `ForgetProcess` can close the descriptor and reset the
    // state on the failure paths.
    s.pid = pid;
    s.pidfd = fd;
    s.parentIsUs = ParentOf(pid) == ::getpid();
    // Seize until a listing of the threads shows none that is not ours.
    for (bool added = true; added;) {
        // A thread that is not seized yet can create another at any moment, so one listing is not
        // enough. A round that adds nothing ends the loop.
        added = false;
        const auto tids = ListThreads(pid);
        if (tids.empty()) {
            s.ForgetProcess();
            return kErrorInvalidParameter;
        }
        for (const pid_t tid : tids) {
            if (s.threads.count(tid) != 0) {
                continue;
            }
            if (::ptrace(PTRACE_SEIZE, tid, nullptr, s.Options()) == 0) {
                s.threads[tid];
                added = true;
            } else if (errno != ESRCH && s.threads.empty()) {
                // With no thread seized, the attach fails as a whole; ESRCH is let through because
                // it only means that a listed thread has ended. The error is read before
                // `ForgetProcess`, whose close could change errno.
                const WinError error = WindowsErrorFromErrno(errno);
                s.ForgetProcess();
                return error;
            } else if (errno == EPERM) {
                // Already traced: a thread a seized one created, attached by clone tracing.
                s.threads[tid].newThread = true;
                added = true;
            }
        }
    }
    // Reading registers and listing the mappings in `QueueAttachEvents` need the threads to stand
    // still.
    s.StopAll();
    // The attach events are built around the main thread, so without it the attach fails.
    if (s.threads.count(pid) == 0 || s.threads[pid].gone) {
        s.Detach();
        return kErrorInvalidParameter;
    }
    std::deque<QueuedEvent> during;
    // Events collected by `StopAll` are set aside, to follow the attach events.
    during.swap(s.queue);
    s.QueueAttachEvents(std::move(during));
    return kErrorSuccess;
}

WinError DebugApi::DebugSetProcessKillOnExit(bool killOnExit) {
    State& s = *state_;
    // Kept even when nothing is attached: the next attach takes its options from it.
    s.killOnExit = killOnExit;
    for (auto& [tid, thread] : s.threads) {
        if (thread.gone) {
            continue;
        }
        if (thread.stopped) {
            ::ptrace(PTRACE_SETOPTIONS, tid, nullptr, s.Options());
        } else {
            thread.optionsStale = true;
        }
    }
    return kErrorSuccess;
}

WinError DebugApi::DebugActiveProcessStop(std::uint32_t processId) {
    State& s = *state_;
    if (s.pid == 0 || static_cast<std::uint32_t>(s.pid) != processId) {
        return kErrorInvalidParameter;
    }
    // Events not yet fetched are dropped together with the process.
    s.Detach();
    return kErrorSuccess;
}

WinError DebugApi::WaitForDebugEvent(DebugEvent& event, std::uint32_t milliseconds) {
    State& s = *state_;
    // An event that has been handed out must be continued before the next wait.
    if (s.pid == 0 || s.out) {
        return kErrorInvalidParameter;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        // Events left from the last stop go out first without polling, as the threads have stayed
        // stopped since.
        if (s.queue.empty()) {
            s.Poll();
        }
        if (!s.queue.empty()) {
            // May queue more events behind the one already there; the oldest is handed out.
            s.StopAll();
            s.out = std::move(s.queue.front());
            s.queue.pop_front();
            event = s.out->event;
            return kErrorSuccess;
        }
        const auto now = std::chrono::steady_clock::now();
        // Tested after the poll, so a timeout of 0 still looks once.
        if (now >= deadline) {
            return kErrorSemTimeout;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        // Waits double from 200 microseconds: 400, 800, 1600, 3200, then 5000 each time. Events
        // that follow closely are seen soon, while a quiet process costs little.
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

WinError DebugApi::ContinueDebugEvent(std::uint32_t processId, std::uint32_t threadId,
                                      std::uint32_t continueStatus) {
    State& s = *state_;
    // A refused call leaves the event pending, so it can be answered again.
    if (!s.out || s.out->event.processId != processId || s.out->event.threadId != threadId ||
        (continueStatus != kDbgContinue && continueStatus != kDbgExceptionNotHandled)) {
        return kErrorInvalidParameter;
    }
    const QueuedEvent done = std::move(*s.out);
    s.out.reset();
    const auto tid = static_cast<pid_t>(threadId);
    switch (done.event.code) {
        case DebugEventCode::kException: {
            auto it = s.threads.find(tid);
            if (it != s.threads.end() && done.signal != 0) {
                it->second.exceptionSignal = 0;
                // `kDbgContinue` swallows the signal. With `kDbgExceptionNotHandled` the next
                // resume delivers it to the process's own handler or its default action.
                it->second.resumeSignal =
                    continueStatus == kDbgExceptionNotHandled ? done.signal : 0;
            }
            break;
        }
        case DebugEventCode::kExitThread:
            // The entry itself stays, because the thread still has to be resumed and reaped.
            s.DropHandle(s.threads[tid].handle);
            s.threads[tid].handle = kNullHandle;
            break;
        case DebugEventCode::kExitProcess:
            s.FinishProcess();
            return kErrorSuccess;
        default:
            break;
    }
    if (s.queue.empty()) {
        s.ResumeAll();
    }
    return kErrorSuccess;
}

WinError DebugApi::OpenThread(std::uint32_t /*desiredAccess*/, bool /*inheritHandle*/,
                              std::uint32_t threadId, Handle& thread) {
    thread = kNullHandle;
    const auto tid = static_cast<pid_t>(threadId);
    const auto it = state_->threads.find(tid);
    // Only a thread of the debugged process that has not been reaped can be opened. Each call
    // makes a new handle.
    if (it == state_->threads.end() || it->second.gone) {
        return kErrorInvalidParameter;
    }
    thread = state_->AddHandle({HandleKind::kThread, -1, state_->pid, tid});
    return kErrorSuccess;
}

WinError DebugApi::GetThreadContext(Handle thread, X64Context& context) {
    const auto it = state_->handles.find(thread.value);
    if (it == state_->handles.end() || it->second.kind != HandleKind::kThread) {
        return kErrorInvalidHandle;
    }
    const pid_t tid = it->second.tid;
    user_regs_struct regs{};
    // The thread must be stopped; otherwise ptrace fails with ESRCH, and the caller gets the error
    // with `context` untouched.
    if (::ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) {
        return WindowsErrorFromErrno(errno);
    }
    user_fpregs_struct fpregs{};
    if (::ptrace(PTRACE_GETFPREGS, tid, nullptr, &fpregs) != 0) {
        return WindowsErrorFromErrno(errno);
    }
    // Saved before the context is overwritten. Groups that were not asked for come back as 0.
    const std::uint32_t wanted = context.ContextFlags & kContextAll;
    context = X64Context{};
    context.ContextFlags = wanted;
    // All bits of a group must be set; a test for any bit would also match a group that shares
    // just one of them.
    const auto has = [wanted](std::uint32_t group) { return (wanted & group) == group; };
    if (has(kContextControl)) {
        context.SegCs = static_cast<std::uint16_t>(regs.cs);
        context.SegSs = static_cast<std::uint16_t>(regs.ss);
        context.Rsp = regs.rsp;
        context.Rip = regs.rip;
        context.EFlags = static_cast<std::uint32_t>(regs.eflags);
    }
    if (has(kContextInteger)) {
        context.Rax = regs.rax;
        context.Rcx = regs.rcx;
        context.Rdx = regs.rdx;
        context.Rbx = regs.rbx;
        context.Rbp = regs.rbp;
        context.Rsi = regs.rsi;
        context.Rdi = regs.rdi;
        context.R8 = regs.r8;
        context.R9 = regs.r9;
        context.R10 = regs.r10;
        context.R11 = regs.r11;
        context.R12 = regs.r12;
        context.R13 = regs.r13;
        context.R14 = regs.r14;
        context.R15 = regs.r15;
    }
    if (has(kContextSegments)) {
        context.SegDs = static_cast<std::uint16_t>(regs.ds);
        context.SegEs = static_cast<std::uint16_t>(regs.es);
        context.SegFs = static_cast<std::uint16_t>(regs.fs);
        context.SegGs = static_cast<std::uint16_t>(regs.gs);
    }
    if (has(kContextFloatingPoint)) {
        // The bytes are copied as they are, so both sides need the same layout; the build stops if
        // the sizes differ.
        static_assert(sizeof(fpregs) == sizeof(context.FltSave));
        std::memcpy(&context.FltSave, &fpregs, sizeof(fpregs));
        context.MxCsr = fpregs.mxcsr;
    }
    if (has(kContextDebugRegisters)) {
        // Slots 4 and 5 are empty because DR4 and DR5 are not registers of their own.
        std::uint64_t* const targets[] = {&context.Dr0, &context.Dr1, &context.Dr2, &context.Dr3,
                                          nullptr,      nullptr,      &context.Dr6, &context.Dr7};
        for (std::size_t i = 0; i < 8; ++i) {
            if (targets[i] == nullptr) {
                continue;
            }
            // A register that cannot be read stays 0 and does not fail the call.
            errno = 0;
            const long value = ::ptrace(
                PTRACE_PEEKUSER, tid,
                reinterpret_cast<void*>(offsetof(user, u_debugreg) + i * sizeof(long)), nullptr);
            if (errno == 0) {
                *targets[i] = static_cast<std::uint64_t>(value);
            }
        }
    }
    return kErrorSuccess;
}

WinError DebugApi::CloseHandle(Handle handle) {
    State& s = *state_;
    const auto it = s.handles.find(handle.value);
    if (it == s.handles.end()) {
        return kErrorInvalidHandle;
    }
    // Closing a process or thread handle does not end the debugging, since the layer works with
    // its own pidfd and thread ids.
    s.DropHandle(handle);
    return kErrorSuccess;
}

// Returns 0 for a handle that is unknown or of another kind; `OpenProcess` makes no entry with
// that id.
std::uint32_t DebugApi::ProcessIdOfHandle(Handle process) const {
    const auto it = state_->handles.find(process.value);
    return it == state_->handles.end() || it->second.kind != HandleKind::kProcess
               ? 0
               : static_cast<std::uint32_t>(it->second.pid);
}

}  // namespace vorelix::os::debug
