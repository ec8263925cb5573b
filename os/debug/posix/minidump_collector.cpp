// The minidump collector on Linux: /proc/<pid> and the stopped threads' registers give the
// content, /proc/<pid>/mem its memory. Everything here runs on the debugger thread while every
// thread of the process is stopped (see the header), so nothing read can change under us.

#include "os/debug/minidump_collector.h"

#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "os/debug/minidump_writer.h"

namespace vorelix::os::debug {
namespace {

// ReadMemory steps by this size past an unreadable page, and the masks in BssEnd and
// CollectMinidump round with it, so it must stay a power of two.
constexpr std::uint64_t kPageSize = 4096;
// A thread's stack is kept from RSP up to the end of its mapping, at most this much.
constexpr std::uint64_t kMaxStackBytes = 64 * 1024;
// The bytes kept around an address that a stack word holds.
constexpr std::uint64_t kReferencedHalfWindow = 128;
// Around a thread's FS base: the static TLS blocks below it, the thread control block above.
constexpr std::uint64_t kTlsBelow = 16 * 1024;
constexpr std::uint64_t kTlsAbove = 4 * 1024;
// ELF program headers read to bound a module's .bss.
constexpr std::uint16_t kMaxProgramHeaders = 64;

// Windows' memory numbers.
constexpr std::uint32_t kMemCommit = 0x1000;
// A region's type is one of the next three: image for a file that FindModules reports, mapped for
// another file, private for the rest.
constexpr std::uint32_t kMemPrivate = 0x20000;
constexpr std::uint32_t kMemMapped = 0x40000;
constexpr std::uint32_t kMemImage = 0x1000000;
// These are alternatives and not bits to combine; ProtectionOf picks one for a mapping.
constexpr std::uint32_t kPageNoAccess = 0x01;
constexpr std::uint32_t kPageReadOnly = 0x02;
constexpr std::uint32_t kPageReadWrite = 0x04;
constexpr std::uint32_t kPageExecute = 0x10;
constexpr std::uint32_t kPageExecuteRead = 0x20;
constexpr std::uint32_t kPageExecuteReadWrite = 0x40;

// 100-nanosecond units from 1601-01-01 to 1970-01-01 (FILETIME's epoch).
constexpr std::uint64_t kFileTimeOfUnixEpoch = 116444736000000000ULL;

// Owns a descriptor and closes it when the scope ends, so the returns of CollectMinidump need no
// cleanup of their own. A negative value stands for a failed open and is not closed.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // in the meantime.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// One line of /proc/<pid>/maps, covering the half-open range [start, end). The kernel lists
// mappings by ascending address, and MappingAt's binary search depends on the vector keeping that
// order.
struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool read = false;
    bool write = false;
    bool execute = false;
    // Zero when no file backs the mapping; CollectMinidump tests it when it looks for a module's
    // .bss.
    std::uint64_t inode = 0;
    std::string path;  // empty for an anonymous mapping; "[stack]" and the like for the kernel's

    bool IsFile() const { return !path.empty() && path.front() == '/'; }
};

using Interval = std::pair<std::uint64_t, std::uint64_t>;  // [first, second)

// Returns false only when the file cannot be opened, and the caller then reads errno. A line that
// does not parse is dropped without failing the whole read.
bool ReadMaps(const std::string& proc, std::vector<Mapping>& maps) {
    std::ifstream file(proc + "/maps");
    if (!file) {
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device;
        Mapping mapping;
        fields >> range >> perms >> offset >> device >> mapping.inode;
        // The path is the rest of the line after its padding, taken whole because it may contain
        // spaces. An anonymous mapping has nothing there, and the path stays empty.
        std::getline(fields >> std::ws, mapping.path);
        const auto dash = range.find('-');
        if (dash == std::string::npos || perms.size() < 3) {
            continue;
        }
        mapping.start = std::strtoull(range.substr(0, dash).c_str(), nullptr, 16);
        mapping.end = std::strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
        mapping.read = perms[0] == 'r';
        mapping.write = perms[1] == 'w';
        mapping.execute = perms[2] == 'x';
        // An empty or inverted range is dropped, so later code can compute end - start without
        // wrapping.
        if (mapping.end > mapping.start) {
            maps.push_back(std::move(mapping));
        }
    }
    return true;
}

// Finds the first mapping that starts above the address and steps back one. With [0x1000, 0x3000)
// and [0x5000, 0x6000), both 0x2000 and 0x4000 step back to the first; 0x2000 lies inside it,
// while 0x4000 is past its end and gives null. The pointer is good only while the vector is
// unchanged.
const Mapping* MappingAt(const std::vector<Mapping>& maps, std::uint64_t address) {
    const auto it = std::upper_bound(
        maps.begin(), maps.end(), address,
        [](std::uint64_t value, const Mapping& mapping) { return value < mapping.start; });
    if (it == maps.begin()) {
        return nullptr;
    }
    const Mapping& mapping = *std::prev(it);
    return address < mapping.end ? &mapping : nullptr;
}

// [address - below, address + above) within the readable mapping that holds `address`.
std::optional<Interval> WindowInMapping(const std::vector<Mapping>& maps, std::uint64_t address,
                                        std::uint64_t below, std::uint64_t above) {
    const Mapping* mapping = MappingAt(maps, address);
    if (mapping == nullptr || !mapping->read) {
        return std::nullopt;
    }
    // Distances are compared, not sums, so an address near either end of the address space cannot
    // wrap. In a mapping [0x1000, 0x3000), address 0x1040 with 0x80 on both sides gives [0x1000,
    // 0x10C0).
    const std::uint64_t first = address - mapping->start > below ? address - below : mapping->start;
    const std::uint64_t last = mapping->end - address > above ? address + above : mapping->end;
    return Interval{first, last};
}

// The bytes of [start, end) that can be read, as ranges: a page that cannot be read is skipped.
void ReadMemory(int mem, std::uint64_t start, std::uint64_t end,
                std::vector<MinidumpMemoryRange>& out) {
    std::uint64_t at = start;
    MinidumpMemoryRange current;
    current.start = at;
    const auto flush = [&] {
        if (!current.bytes.empty()) {
            out.push_back(std::move(current));
        }
        // A moved-from range has no dependable content, so it is reset whole. That also zeroes its
        // start, which must be set again before more bytes are added.
        current = {};
    };
    while (at < end) {
        const std::size_t before = current.bytes.size();
        // The buffer grows by all that is left, pread fills the new tail, and the buffer then
        // shrinks to what arrived. After a short read the loop goes on in the same range, so
        // contiguous bytes stay together.
        current.bytes.resize(before + (end - at));
        const ssize_t got =
            ::pread(mem, current.bytes.data() + before, end - at, static_cast<off_t>(at));
        current.bytes.resize(before + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got > 0) {
            at += static_cast<std::uint64_t>(got);
            continue;
        }
        flush();
        // Moves to the start of the next page, from 0x5010 to 0x6000 and from 0x5000 also to
        // 0x6000. This always advances, so the loop ends even if nothing can be read.
        at = (at / kPageSize + 1) * kPageSize;
        current.start = at;
    }
    flush();
}

// The readable prefix of [start, end): a thread's stack must be one range.
std::vector<std::uint8_t> ReadPrefix(int mem, std::uint64_t start, std::uint64_t end) {
    // Needs start <= end, or the size would wrap; the caller passes a window from WindowInMapping,
    // which keeps that order.
    std::vector<std::uint8_t> bytes(end - start);
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got = ::pread(mem, bytes.data() + have, bytes.size() - have,
                                    static_cast<off_t>(start + have));
        // Stops at the first failure where ReadMemory would skip a page: a hole here would shift
        // the later bytes against their addresses.
        if (got <= 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

// Sorts the intervals and joins those that overlap or touch, so [10, 20), [15, 30) and [30, 40)
// become [10, 40). Empty and inverted ones are dropped, which lets callers add intervals without
// checking them.
std::vector<Interval> Merge(std::vector<Interval> intervals) {
    std::sort(intervals.begin(), intervals.end());
    std::vector<Interval> merged;
    for (const Interval& interval : intervals) {
        if (interval.first >= interval.second) {
            continue;
        }
        if (!merged.empty() && interval.first <= merged.back().second) {
            // The maximum is needed because an interval nested in the previous one ends earlier
            // and must not shorten it.
            merged.back().second = std::max(merged.back().second, interval.second);
        } else {
            merged.push_back(interval);
        }
    }
    return merged;
}

// `from` without the bytes of `cut` (both merged).
std::vector<Interval> Subtract(const std::vector<Interval>& from,
                               const std::vector<Interval>& cut) {
    // The holes must be ascending, because the piece's start only moves forward past each one.
    // From [10, 50), the holes [20, 30) and [40, 60) leave [10, 20) and [30, 40).
    std::vector<Interval> rest;
    for (Interval piece : from) {
        for (const Interval& hole : cut) {
            if (hole.second <= piece.first || hole.first >= piece.second) {
                continue;
            }
            if (hole.first > piece.first) {
                rest.push_back({piece.first, hole.first});
            }
            piece.first = std::min(piece.second, hole.second);
        }
        if (piece.first < piece.second) {
            rest.push_back(piece);
        }
    }
    return rest;
}

// Where a module's .bss ends: the end of its last writable load segment, from the ELF headers
// mapped at its base. None when they cannot be read.
std::optional<std::uint64_t> BssEnd(int mem, std::uint64_t base) {
    Elf64_Ehdr header{};
    // The entry size must match Elf64_Phdr because the table is read below straight into an array
    // of them, and the count is capped before it sizes that array.
    if (::pread(mem, &header, sizeof(header), static_cast<off_t>(base)) !=
            static_cast<ssize_t>(sizeof(header)) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr) ||
        header.e_phnum == 0 || header.e_phnum > kMaxProgramHeaders) {
        return std::nullopt;
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    const auto size = static_cast<ssize_t>(segments.size() * sizeof(Elf64_Phdr));
    if (::pread(mem, segments.data(), static_cast<std::size_t>(size),
                static_cast<off_t>(base + header.e_phoff)) != size) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> lowest;
    std::uint64_t end = 0;
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        // A segment is mapped from the page that holds its first byte, so the lowest start is
        // rounded down before it is compared with the module's base.
        const std::uint64_t start = segment.p_vaddr & ~(kPageSize - 1);
        lowest = lowest ? std::min(*lowest, start) : start;
        if ((segment.p_flags & PF_W) != 0) {
            // p_memsz counts the zero-filled tail that p_filesz leaves out, and that tail is the
            // .bss.
            end = std::max(end, segment.p_vaddr + segment.p_memsz);
        }
    }
    if (!lowest || end == 0) {
        return std::nullopt;
    }
    // An ET_DYN file is linked at relative addresses and needs the load bias added; other types
    // already hold final ones. With base 0x7f0000000000, lowest start 0 and segment end 0x5120,
    // the result is 0x7f0000005120.
    const std::uint64_t bias = header.e_type == ET_DYN ? base - *lowest : 0;
    return bias + end;
}

// The span from a file's lowest mapping to its highest one. It is not necessarily filled by that
// file alone, as gaps and other mappings may lie between.
struct Module {
    std::string path;
    std::uint64_t base = 0;
    std::uint64_t end = 0;
    std::size_t lastMapping = 0;  // index in the maps of its highest mapping
};

// Gathers the span of each mapped file by path, then keeps the files with at least one executable
// mapping. A file mapped purely as data is thus no module, and its regions are later typed as
// mapped.
std::vector<Module> FindModules(const std::vector<Mapping>& maps) {
    std::map<std::string, Module> byPath;
    std::vector<std::string> withCode;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const Mapping& mapping = maps[i];
        if (!mapping.IsFile()) {
            continue;
        }
        auto [it, added] =
            byPath.try_emplace(mapping.path, Module{mapping.path, mapping.start, mapping.end, i});
        if (!added) {
            it->second.base = std::min(it->second.base, mapping.start);
            if (mapping.end > it->second.end) {
                it->second.end = mapping.end;
                it->second.lastMapping = i;
            }
        }
        if (mapping.execute) {
            withCode.push_back(mapping.path);
        }
    }
    std::vector<Module> modules;
    for (const std::string& path : withCode) {
        // A path is noted once for each of its executable mappings, so repeats are filtered out
        // here.
        if (std::none_of(modules.begin(), modules.end(),
                         [&](const Module& module) { return module.path == path; })) {
            modules.push_back(byPath[path]);
        }
    }
    std::sort(modules.begin(), modules.end(),
              [](const Module& a, const Module& b) { return a.base < b.base; });
    return modules;
}

// The Windows values have no write without read, so a writable mapping is reported as readable
// too: "-w-" gives read-write, and "r-x" gives execute-read.
std::uint32_t ProtectionOf(const Mapping& mapping) {
    if (mapping.execute) {
        if (mapping.write) {
            return kPageExecuteReadWrite;
        }
        return mapping.read ? kPageExecuteRead : kPageExecute;
    }
    if (mapping.write) {
        return kPageReadWrite;
    }
    return mapping.read ? kPageReadOnly : kPageNoAccess;
}

// The fields of a /proc stat file after the command name, numbered as proc(5) numbers them
// (field 3, the state, first).
std::vector<std::string> StatFields(const std::string& path) {
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // The command name may itself contain spaces and parentheses, so the split starts after the
    // last closing one.
    const auto close = text.rfind(')');
    // Three empty entries fill indexes 0 to 2, so the state lands at index 3 and the indexes match
    // the proc(5) numbers.
    std::vector<std::string> fields(3);
    if (close == std::string::npos) {
        return {};
    }
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    while (rest >> field) {
        fields.push_back(field);
    }
    return fields;
}

// A field that is absent reads as 0.
std::uint64_t Field(const std::vector<std::string>& fields, std::size_t number) {
    return number < fields.size() ? std::strtoull(fields[number].c_str(), nullptr, 10) : 0;
}

// Seconds since 1970 at which the system booted, or 0 when the line is not found; callers then
// leave the times that depend on it unset.
std::uint64_t BootTime() {
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
        if (line.rfind("btime ", 0) == 0) {
            return std::strtoull(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

MinidumpSystemInfo SystemInfo() {
    MinidumpSystemInfo info;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) != 0) {
        // CPUID leaf 0 spells the vendor string in the order EBX, EDX, ECX, and the comparison
        // with kAmd below relies on that order.
        info.vendorId = {b, d, c};
    }
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        info.versionInformation = a;
        info.featureInformation = d;
        std::uint32_t family = (a >> 8) & 0xF;
        std::uint32_t model = (a >> 4) & 0xF;
        // The extended family counts only when the base family is 15, and the extended model
        // supplies the high four bits. For EAX 0x906EA the family is 6, the model 0x9E and the
        // stepping 0xA, so the level is 6 and the revision 0x9E0A.
        if (family == 0xF) {
            family += (a >> 20) & 0xFF;
        }
        if (family >= 6) {
            model |= ((a >> 16) & 0xF) << 4;
        }
        info.processorLevel = static_cast<std::uint16_t>(family);
        info.processorRevision = static_cast<std::uint16_t>(model << 8 | (a & 0xF));
    }
    static constexpr char kAmd[12] = {'A', 'u', 't', 'h', 'e', 'n', 't', 'i', 'c', 'A', 'M', 'D'};
    if (std::memcmp(info.vendorId.data(), kAmd, sizeof(kAmd)) == 0 &&
        __get_cpuid(0x80000001, &a, &b, &c, &d) != 0) {
        info.amdExtendedCpuFeatures = d;
    }
    const long processors = ::sysconf(_SC_NPROCESSORS_CONF);
    // sysconf returns -1 on failure and the count is stored in one byte, so the value is held
    // between 1 and 255.
    info.numberOfProcessors = static_cast<std::uint8_t>(std::clamp(processors, 1L, 255L));
    utsname name{};
    if (::uname(&name) == 0) {
        std::istringstream release(name.release);
        char dot = 0;
        // Reads the leading numbers of the release: "5.15.0-91-generic" gives 5, 15 and 0, and the
        // full text is kept in csdVersion.
        release >> info.majorVersion >> dot >> info.minorVersion >> dot >> info.buildNumber;
        info.csdVersion = std::string(name.sysname) + " " + name.release + " " + name.version +
                          " " + name.machine;
    }
    return info;
}

std::vector<MinidumpHandle> Handles(const std::string& proc) {
    std::vector<MinidumpHandle> handles;
    std::error_code error;
    // With the error code passed in, a directory that cannot be opened gives an empty list, not an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
        const std::string number = entry.path().filename().string();
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        MinidumpHandle handle;
        handle.handle = std::strtoull(number.c_str(), nullptr, 10);
        // Descriptors other than eventfd and timerfd are all typed "File", including sockets,
        // pipes and those whose link could not be read.
        handle.typeName = target == "anon_inode:[eventfd]"   ? "Event"
                          : target == "anon_inode:[timerfd]" ? "Timer"
                                                             : "File";
        handle.objectName = target;
        // Both counts are fixed at 1 and not measured.
        handle.handleCount = 1;
        handle.pointerCount = 1;
        handles.push_back(std::move(handle));
    }
    std::sort(handles.begin(), handles.end(),
              [](const MinidumpHandle& a, const MinidumpHandle& b) { return a.handle < b.handle; });
    return handles;
}

std::vector<std::uint32_t> ThreadIds(const std::string& proc) {
    std::vector<std::uint32_t> tids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/task", error)) {
        tids.push_back(
            static_cast<std::uint32_t>(std::strtoul(entry.path().filename().c_str(), nullptr, 10)));
    }
    std::sort(tids.begin(), tids.end());
    return tids;
}

std::vector<std::uint8_t> ContextBytes(const X64Context& context) {
    std::vector<std::uint8_t> bytes(kX64ContextSize);
    std::memcpy(bytes.data(), &context, kX64ContextSize);
    return bytes;
}

}  // namespace

// Checks the handle, reads the maps and opens the memory first; content is untouched if one of
// these fails. After that no step returns an error, and what cannot be read is left out or at its
// default. The thread loop comes before the memory reads because it finds both the stacks and the
// ranges they refer to.
WinError CollectMinidump(DebugApi& debug, Handle process, std::uint32_t processId,
                         const MinidumpExceptionInformation* exception, MinidumpContent& content) {
    const std::uint32_t handleProcess = debug.ProcessIdOfHandle(process);
    if (handleProcess == 0) {
        return kErrorInvalidHandle;
    }
    if (handleProcess != processId) {
        return kErrorInvalidParameter;
    }
    const std::string proc = "/proc/" + std::to_string(processId);
    std::vector<Mapping> maps;
    if (!ReadMaps(proc, maps)) {
        return WindowsErrorFromErrno(errno);
    }
    const Fd mem(::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC));
    if (mem.get() < 0) {
        return WindowsErrorFromErrno(errno);
    }

    content = {};
    content.timeDateStamp = static_cast<std::uint32_t>(std::time(nullptr));
    content.systemInfo = SystemInfo();

    // Used as a divisor below, so a failed sysconf must not leave it at -1.
    const long ticks = std::max(::sysconf(_SC_CLK_TCK), 1L);
    const std::uint64_t bootTime = BootTime();
    const auto processStat = StatFields(proc + "/stat");
    content.miscInfo.processId = processId;
    if (!processStat.empty() && bootTime != 0) {
        content.miscInfo.hasProcessTimes = true;
        // Field 22 counts clock ticks since boot: a boot time of 1700000000 and 12345 ticks at 100
        // per second give 1700000123.
        content.miscInfo.processCreateTime =
            static_cast<std::uint32_t>(bootTime + Field(processStat, 22) / ticks);
        content.miscInfo.processUserTime =
            static_cast<std::uint32_t>(Field(processStat, 14) / ticks);
        content.miscInfo.processKernelTime =
            static_cast<std::uint32_t>(Field(processStat, 15) / ticks);
    }

    // Ranges may be added here in any order and may overlap, since Merge sorts them out later. The
    // stacks are kept apart because their bytes already travel with the threads.
    std::vector<Interval> wanted;
    std::vector<Interval> stacks;
    // Turns clock ticks into 100-nanosecond units: 250 ticks at 100 per second become 25000000,
    // which is 2.5 seconds.
    const auto toFileTimeSpan = [ticks](std::uint64_t count) {
        return count * 10000000ULL / static_cast<std::uint64_t>(ticks);
    };
    for (const std::uint32_t tid : ThreadIds(proc)) {
        MinidumpThread thread;
        thread.threadId = tid;
        Handle handle;
        X64Context context{};
        context.ContextFlags = kContextAll;
        bool haveContext = false;
        // A thread that cannot be opened or whose context cannot be read is still listed, with no
        // context and no stack.
        if (debug.OpenThread(kThreadGetContext | kThreadQueryInformation, false, tid, handle) ==
            0) {
            haveContext = debug.GetThreadContext(handle, context) == 0;
            debug.CloseHandle(handle);
        }
        // The FS base is no part of CONTEXT: the thread's registers give it (we are its tracer).
        user_regs_struct regs{};
        if (::ptrace(PTRACE_GETREGS, static_cast<pid_t>(tid), nullptr, &regs) == 0) {
            thread.teb = regs.fs_base;
            if (const auto tls = WindowInMapping(maps, regs.fs_base, kTlsBelow, kTlsAbove)) {
                wanted.push_back(*tls);
            }
        }
        if (haveContext) {
            thread.context = ContextBytes(context);
            thread.stackStart = context.Rsp;
            if (const auto stack = WindowInMapping(maps, context.Rsp, 0, kMaxStackBytes)) {
                thread.stack = ReadPrefix(mem.get(), stack->first, stack->second);
                // Records the bytes actually read, not the window asked for, so memory beyond an
                // unreadable page is not cut from the other ranges.
                stacks.push_back({context.Rsp, context.Rsp + thread.stack.size()});
            }
            // Starts at the first 8-byte aligned address: RSP ending in 4 gives offset 4, and an
            // aligned RSP gives 0 through the outer remainder. The bound keeps each word wholly
            // inside the bytes read.
            for (std::size_t at = (8 - context.Rsp % 8) % 8; at + 8 <= thread.stack.size();
                 at += 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, thread.stack.data() + at, sizeof(word));
                // Any word may be tried as an address: one that falls in no readable mapping
                // yields no window, and the overlapping windows of repeated pointers are merged
                // later.
                if (const auto around =
                        WindowInMapping(maps, word, kReferencedHalfWindow, kReferencedHalfWindow)) {
                    wanted.push_back(*around);
                }
            }
        }

        MinidumpThreadInfo info;
        info.threadId = tid;
        const auto stat = StatFields(proc + "/task/" + std::to_string(tid) + "/stat");
        if (!stat.empty() && bootTime != 0) {
            info.createTime =
                kFileTimeOfUnixEpoch + bootTime * 10000000ULL + toFileTimeSpan(Field(stat, 22));
            info.userTime = toFileTimeSpan(Field(stat, 14));
            info.kernelTime = toFileTimeSpan(Field(stat, 15));
        }
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        // The mask has 64 bits, so processors numbered 64 and above are not represented. If the
        // call fails, the affinity keeps its default.
        if (::sched_getaffinity(static_cast<pid_t>(tid), sizeof(cpus), &cpus) == 0) {
            for (int cpu = 0; cpu < 64; ++cpu) {
                if (CPU_ISSET(cpu, &cpus)) {
                    info.affinity |= std::uint64_t{1} << cpu;
                }
            }
        }
        // Both lists grow together, so the same index refers to the same thread in each.
        content.threads.push_back(std::move(thread));
        content.threadInfos.push_back(info);
    }

    const std::vector<Module> modules = FindModules(maps);
    for (const Module& module : modules) {
        // The size field has 32 bits, so a span of 4 GiB or more is held at the maximum, not
        // truncated to its low bits.
        content.modules.push_back({module.base,
                                   static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                       module.end - module.base, 0xFFFFFFFFULL)),
                                   0, 0, module.path});
        // No mapping above lastMapping belongs to this path, so the search can end there. Just the
        // writable and readable mappings are taken, the ones that hold the module's data.
        for (std::size_t i = 0; i <= module.lastMapping; ++i) {
            if (maps[i].path == module.path && maps[i].write && maps[i].read) {
                wanted.push_back({maps[i].start, maps[i].end});
            }
        }
        // Its .bss past the last page of the file: the anonymous mapping right after it.
        const std::size_t next = module.lastMapping + 1;
        // The mapping must begin exactly where the module ends; an anonymous one further on could
        // belong to anything.
        if (next < maps.size() && maps[next].path.empty() && maps[next].inode == 0 &&
            maps[next].start == module.end && maps[next].read && maps[next].write) {
            std::uint64_t end = maps[next].end;
            if (const auto bssEnd = BssEnd(mem.get(), module.base)) {
                // The kernel may show other anonymous memory joined to the .bss, so the end is cut
                // to the .bss rounded up to a page, 0x5120 to 0x6000. If that falls at or below
                // the start, Merge drops the interval.
                end = std::min(end, (*bssEnd + kPageSize - 1) & ~(kPageSize - 1));
            }
            wanted.push_back({maps[next].start, end});
        }
    }

    // Subtract needs both lists merged. Taking the stacks out keeps their bytes from being stored
    // a second time.
    std::vector<Interval> ranges = Subtract(Merge(std::move(wanted)), Merge(std::move(stacks)));
    for (const Interval& range : ranges) {
        ReadMemory(mem.get(), range.first, range.second, content.memory);
    }

    if (exception != nullptr) {
        MinidumpException record;
        record.threadId = exception->threadId;
        record.code = exception->exceptionRecord.ExceptionCode;
        record.flags = exception->exceptionRecord.ExceptionFlags;
        record.nestedRecord = exception->exceptionRecord.ExceptionRecord;
        record.address = exception->exceptionRecord.ExceptionAddress;
        // Limits the count so that the copy below cannot run past the last possible parameter.
        const std::size_t count = std::min<std::size_t>(exception->exceptionRecord.NumberParameters,
                                                        kMaxExceptionParameters);
        record.parameters.assign(exception->exceptionRecord.ExceptionInformation.begin(),
                                 exception->exceptionRecord.ExceptionInformation.begin() +
                                     static_cast<std::ptrdiff_t>(count));
        // This is the context that came with the exception, which may differ from the registers
        // read for the same thread above.
        record.context = ContextBytes(exception->context);
        content.exception = std::move(record);
    }

    // Lets all mappings of a module report the module's base as their allocation base, while other
    // regions use their own start.
    std::map<std::string, std::uint64_t> moduleBase;
    for (const Module& module : modules) {
        moduleBase[module.path] = module.base;
    }
    for (const Mapping& mapping : maps) {
        MinidumpMemoryInfo info;
        info.baseAddress = mapping.start;
        info.allocationBase = mapping.start;
        info.regionSize = mapping.end - mapping.start;
        info.state = kMemCommit;
        info.protect = ProtectionOf(mapping);
        // The maps show just the present protection, so it stands in for the initial one as well.
        info.allocationProtect = info.protect;
        if (const auto it = moduleBase.find(mapping.path); it != moduleBase.end()) {
            info.type = kMemImage;
            info.allocationBase = it->second;
        } else {
            info.type = mapping.IsFile() ? kMemMapped : kMemPrivate;
        }
        content.memoryInfo.push_back(info);
    }

    content.handles = Handles(proc);
    return kErrorSuccess;
}

// Collects the whole content in memory before the writer is called, so a failed collection creates
// no file. The error text is set here for that case and is otherwise left to the writer.
WinError MiniDumpWriteDump(DebugApi& debug, Handle process, std::uint32_t processId,
                           const std::filesystem::path& file,
                           const MinidumpExceptionInformation* exception, std::string& error) {
    MinidumpContent content;
    if (const WinError failed = CollectMinidump(debug, process, processId, exception, content);
        failed != 0) {
        error = "The process " + std::to_string(processId) + " could not be read for its dump.";
        return failed;
    }
    return WriteMinidumpFile(content, file, MinidumpFileOpen::kCreateNew, error);
}

}  // namespace vorelix::os::debug
