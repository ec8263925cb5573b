#include "sim/program/termination_cleanup.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "sim/host/scratch_folders.h"

namespace vorelix::sim::program {
namespace {

sigset_t TerminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Removes this process's scratch folders, then dies of `signal` as if it had not been caught.
[[noreturn]] void CleanUpAndDie(int signal) {
    std::error_code ec;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    if (!ec) {
        const pid_t self = ::getpid();
        host::RemoveScratchFolders(temporary, [self](pid_t owner) { return owner == self; });
    }
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not reached: the default action of both signals ends the process.
    ::_exit(128 + signal);
}

}  // namespace

std::unique_ptr<TerminationCleanup> TerminationCleanup::Start(std::string& error) {
    const sigset_t signals = TerminationSignals();
    if (const int failed = ::pthread_sigmask(SIG_BLOCK, &signals, nullptr); failed != 0) {
        error = std::string("Cannot block SIGINT and SIGTERM: ") + std::strerror(failed);
        return nullptr;
    }
    const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    const int stop_fd = ::eventfd(0, EFD_CLOEXEC);
    if (signal_fd < 0 || stop_fd < 0) {
        error = std::string("Cannot watch for SIGINT and SIGTERM: ") + std::strerror(errno);
        for (const int fd : {signal_fd, stop_fd}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        return nullptr;
    }
    return std::make_unique<TerminationCleanup>(ConstructionKey{}, signal_fd, stop_fd);
}

TerminationCleanup::TerminationCleanup(ConstructionKey, int signal_fd, int stop_fd)
    : signalFd_(signal_fd), stopFd_(stop_fd), watcher_([this] { Watch(); }) {}

TerminationCleanup::~TerminationCleanup() {
    const std::uint64_t one = 1;
    while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    watcher_.join();
    ::close(signalFd_);
    ::close(stopFd_);
    const sigset_t signals = TerminationSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void TerminationCleanup::Watch() {
    pollfd watched[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((watched[1].revents & POLLIN) != 0) {
            return;
        }
        signalfd_siginfo info{};
        if ((watched[0].revents & POLLIN) != 0 &&
            ::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            CleanUpAndDie(static_cast<int>(info.ssi_signo));
        }
    }
}

}  // namespace vorelix::sim::program
