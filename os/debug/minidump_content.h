#pragma once
// The plain description of one minidump: what the collector gathered from the stopped process,
// and what `ReadMinidump` (os/debug/minidump_reader.h) gives back from a file. The writer
// (os/debug/minidump_writer.h) turns it into the published Windows minidump layout: the "MDMP"
// header with Flags 6501 (MiniDumpWithDataSegs | MiniDumpWithHandleData |
// MiniDumpWithUnloadedModules | MiniDumpWithIndirectlyReferencedMemory |
// MiniDumpWithProcessThreadData | MiniDumpWithFullMemoryInfo | MiniDumpWithThreadInfo), the stream
// directory, then the streams SystemInfo, MiscInfo, ThreadList, ThreadInfoList, ModuleList,
// UnloadedModuleList (always empty), MemoryList, Exception (only with a context),
// MemoryInfoList and HandleData. Every number is little-endian in the file.
//
// Texts (the service-pack text, module paths, handle type and object names) are UTF-8 here and
// UTF-16 in the file; a byte that is not UTF-8 becomes U+FFFD. Thread contexts are the x64 CONTEXT
// record (os/debug/x64_context.h), 1232 bytes, or empty when the thread's context could not be
// read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/debug/x64_context.h"

namespace vorelix::os::debug {

// The minidump type this system writes: the header's Flags and crash-context.json's "dumpType".
inline constexpr std::uint32_t kMinidumpType = 6501;
inline constexpr std::uint16_t kProcessorArchitectureAmd64 = 9;
// The platform id of a Linux process, as the Breakpad writers record it.
inline constexpr std::uint32_t kPlatformIdLinux = 0x8201;
// An exception record carries at most this many parameters (EXCEPTION_MAXIMUM_PARAMETERS).
inline constexpr std::size_t kMaxExceptionParameters = 15;

// MINIDUMP_SYSTEM_INFO, with the x86 form of its processor information.
struct MinidumpSystemInfo {
    std::uint16_t processorArchitecture = kProcessorArchitectureAmd64;
    std::uint16_t processorLevel = 0;     // the CPU family
    std::uint16_t processorRevision = 0;  // model << 8 | stepping
    std::uint8_t numberOfProcessors = 0;
    std::uint8_t productType = 0;
    std::uint32_t majorVersion = 0;  // the kernel's release numbers
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t platformId = kPlatformIdLinux;
    std::string csdVersion;  // the kernel's full version text
    std::uint16_t suiteMask = 0;
    std::array<std::uint32_t, 3> vendorId{};  // CPUID 0: EBX, EDX, ECX
    std::uint32_t versionInformation = 0;     // CPUID 1: EAX
    std::uint32_t featureInformation = 0;     // CPUID 1: EDX
    std::uint32_t amdExtendedCpuFeatures = 0;

    bool operator==(const MinidumpSystemInfo&) const = default;
};

// MINIDUMP_MISC_INFO: the process id, and its start (seconds since 1970) and CPU times (seconds)
// when `hasProcessTimes`.
struct MinidumpMiscInfo {
    std::uint32_t processId = 0;
    bool hasProcessTimes = false;
    std::uint32_t processCreateTime = 0;
    std::uint32_t processUserTime = 0;
    std::uint32_t processKernelTime = 0;

    bool operator==(const MinidumpMiscInfo&) const = default;
};

// MINIDUMP_THREAD: the thread and its stack memory from `stackStart` (bounded by the collector).
struct MinidumpThread {
    std::uint32_t threadId = 0;
    std::uint32_t suspendCount = 0;
    std::uint32_t priorityClass = 0;
    std::uint32_t priority = 0;
    std::uint64_t teb = 0;  // the thread's TLS base (FS base on Linux)
    std::uint64_t stackStart = 0;
    std::vector<std::uint8_t> stack;
    std::vector<std::uint8_t> context;  // kX64ContextSize bytes, or none

    bool operator==(const MinidumpThread&) const = default;
};

// MINIDUMP_THREAD_INFO; times in 100-nanosecond units.
struct MinidumpThreadInfo {
    std::uint32_t threadId = 0;
    std::uint32_t dumpFlags = 0;
    std::uint32_t dumpError = 0;
    std::uint32_t exitStatus = 0;
    std::uint64_t createTime = 0;
    std::uint64_t exitTime = 0;
    std::uint64_t kernelTime = 0;
    std::uint64_t userTime = 0;
    std::uint64_t startAddress = 0;
    std::uint64_t affinity = 0;

    bool operator==(const MinidumpThreadInfo&) const = default;
};

// MINIDUMP_MODULE: a mapped file with code. Its version information and debug records are
// written empty.
struct MinidumpModule {
    std::uint64_t baseOfImage = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint32_t checkSum = 0;
    std::uint32_t timeDateStamp = 0;
    std::string name;  // the file's full path

    bool operator==(const MinidumpModule&) const = default;
};

// MINIDUMP_MEMORY_DESCRIPTOR with its bytes: one range of the process's memory.
struct MinidumpMemoryRange {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;

    bool operator==(const MinidumpMemoryRange&) const = default;
};

// MINIDUMP_MEMORY_INFO: one region of the address space, with Windows' state, protection and
// type numbers (MEM_COMMIT 0x1000, PAGE_READWRITE 0x04, MEM_IMAGE 0x1000000, ...).
struct MinidumpMemoryInfo {
    std::uint64_t baseAddress = 0;
    std::uint64_t allocationBase = 0;
    std::uint32_t allocationProtect = 0;
    std::uint64_t regionSize = 0;
    std::uint32_t state = 0;
    std::uint32_t protect = 0;
    std::uint32_t type = 0;

    bool operator==(const MinidumpMemoryInfo&) const = default;
};

// MINIDUMP_HANDLE_DESCRIPTOR: one open handle (on Linux a file descriptor and what it names).
struct MinidumpHandle {
    std::uint64_t handle = 0;
    std::string typeName;
    std::string objectName;
    std::uint32_t attributes = 0;
    std::uint32_t grantedAccess = 0;
    std::uint32_t handleCount = 0;
    std::uint32_t pointerCount = 0;

    bool operator==(const MinidumpHandle&) const = default;
};

// MINIDUMP_EXCEPTION_STREAM: the exception, the thread it happened on and that thread's context
// at the exception. Without a context (empty `context`) no Exception stream is written, as
// MiniDumpWriteDump writes none without exception information.
struct MinidumpException {
    std::uint32_t threadId = 0;
    std::uint32_t code = 0;  // 0xC0000005, 0x80000003, ...
    std::uint32_t flags = 0;
    std::uint64_t nestedRecord = 0;
    std::uint64_t address = 0;
    std::vector<std::uint64_t> parameters;  // at most kMaxExceptionParameters
    std::vector<std::uint8_t> context;      // kX64ContextSize bytes

    bool operator==(const MinidumpException&) const = default;
};

struct MinidumpContent {
    std::uint32_t timeDateStamp = 0;  // seconds since 1970
    MinidumpSystemInfo systemInfo;
    MinidumpMiscInfo miscInfo;
    std::vector<MinidumpThread> threads;
    std::vector<MinidumpThreadInfo> threadInfos;
    std::vector<MinidumpModule> modules;
    std::vector<MinidumpMemoryRange> memory;
    std::optional<MinidumpException> exception;
    std::vector<MinidumpMemoryInfo> memoryInfo;
    std::vector<MinidumpHandle> handles;

    bool operator==(const MinidumpContent&) const = default;
};

}  // namespace vorelix::os::debug
