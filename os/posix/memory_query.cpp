#include "os/memory_query.h"

#include "os/memory_detail.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::os {
namespace {

struct MappedRun {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool readable = false;
    bool writable = false;
    bool executable = false;
};

bool ReadWholeFile(const char* path, std::string& text) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[16384];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

// One line: "start-end perms offset dev inode path".
bool ParseLine(std::string_view line, MappedRun& run) {
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    if (dash == std::string_view::npos || space == std::string_view::npos || dash > space ||
        line.size() < space + 4) {
        return false;
    }
    const char* begin = line.data();
    if (std::from_chars(begin, begin + dash, run.start, 16).ec != std::errc() ||
        std::from_chars(begin + dash + 1, begin + space, run.end, 16).ec != std::errc() ||
        run.end <= run.start) {
        return false;
    }
    run.readable = line[space + 1] == 'r';
    run.writable = line[space + 2] == 'w';
    run.executable = line[space + 3] == 'x';
    return true;
}

bool SameAccess(const MappedRun& a, const MappedRun& b) {
    return a.readable == b.readable && a.writable == b.writable && a.executable == b.executable;
}

std::optional<std::vector<MappedRun>> TakeSnapshot() {
    std::string text;
    std::vector<MappedRun> runs;
    if (!ReadWholeFile("/proc/self/maps", text)) {
        return std::nullopt;
    }
    std::string_view rest(text);
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        MappedRun run;
        if (!ParseLine(line, run)) {
            continue;
        }
        // The kernel splits one run of pages into several entries (file and anonymous parts,
        // separate mappings); a reader cares only where the access changes.
        if (!runs.empty() && runs.back().end == run.start && SameAccess(runs.back(), run)) {
            runs.back().end = run.end;
        } else {
            runs.push_back(run);
        }
    }
    return runs;
}

MemoryRegion Lookup(const std::vector<MappedRun>& runs, std::uintptr_t address) {
    MemoryRegion region;
    auto it = std::upper_bound(
        runs.begin(), runs.end(), address,
        [](std::uintptr_t value, const MappedRun& run) { return value < run.start; });
    if (it != runs.begin() && address < std::prev(it)->end) {
        const MappedRun& run = *std::prev(it);
        region.base = run.start;
        region.size = run.end - run.start;
        region.readable = run.readable;
        region.writable = run.writable;
        region.executable = run.executable;
        const bool anyAccess = run.readable || run.writable || run.executable;
        region.state = anyAccess ? MemoryState::kCommitted : MemoryState::kReserved;
        return region;
    }
    // The free gap between the neighbouring mappings.
    const std::uintptr_t gapStart = it == runs.begin() ? 0 : std::prev(it)->end;
    const std::uintptr_t gapEnd = it == runs.end() ? UINTPTR_MAX : it->start;
    region.base = gapStart;
    region.size = gapEnd - gapStart;
    return region;
}

}  // namespace

namespace detail {

std::vector<AddressRange> ReadableRangesWithin(std::uintptr_t begin, std::uintptr_t end) {
    std::vector<AddressRange> ranges;
    const auto runs = TakeSnapshot();
    if (!runs) {
        return ranges;
    }
    for (const MappedRun& run : *runs) {
        const std::uintptr_t start = std::max(run.start, begin);
        const std::uintptr_t stop = std::min(run.end, end);
        if (!run.readable || start >= stop) {
            continue;
        }
        if (!ranges.empty() && ranges.back().end == start) {
            ranges.back().end = stop;
        } else {
            ranges.push_back({start, stop});
        }
    }
    return ranges;
}

MemoryRegion QueryRegion(std::uintptr_t address) noexcept {
    try {
        const auto runs = TakeSnapshot();
        if (!runs) {
            return MemoryRegion{};
        }
        return Lookup(*runs, address);
    } catch (...) {
        return MemoryRegion{};
    }
}

namespace {

// The process's own id for process_vm_readv. glibc no longer caches getpid, and on a guarded
// read's hot path the extra system call costs as much as the copy; a forked child takes its
// new id before it runs anything else.
std::atomic<pid_t> ownProcessId{0};

void RefreshOwnProcessId() noexcept {
    ownProcessId.store(::getpid(), std::memory_order_relaxed);
}

pid_t OwnProcessId() noexcept {
    static const bool registered = [] {
        RefreshOwnProcessId();
        ::pthread_atfork(nullptr, nullptr, &RefreshOwnProcessId);
        return true;
    }();
    (void)registered;
    return ownProcessId.load(std::memory_order_relaxed);
}

}  // namespace

bool ReadProcessBytes(std::uintptr_t start, void* out, std::size_t size) noexcept {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(start), size};
    ssize_t copied;
    do {
        copied = ::process_vm_readv(OwnProcessId(), &local, 1, &remote, 1, 0);
    } while (copied < 0 && errno == EINTR);
    return copied == static_cast<ssize_t>(size);
}

}  // namespace detail

}  // namespace vorelix::os
