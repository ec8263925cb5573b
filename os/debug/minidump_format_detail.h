#pragma once
// The numbers of the published minidump layout that the writer and the reader share: stream
// types, structure sizes and the fixed header values. Each structure is written and read field
// by field, little-endian, in the order the comments at its size give.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::os::debug::detail {

inline constexpr std::uint32_t kMinidumpSignature = 0x504D444D;  // "MDMP"
inline constexpr std::uint32_t kMinidumpVersion = 42899;         // MINIDUMP_VERSION

enum StreamType : std::uint32_t {
    kThreadListStream = 3,
    kModuleListStream = 4,
    kMemoryListStream = 5,
    kExceptionStream = 6,
    kSystemInfoStream = 7,
    kHandleDataStream = 12,
    kUnloadedModuleListStream = 14,
    kMiscInfoStream = 15,
    kMemoryInfoListStream = 16,
    kThreadInfoListStream = 17,
};

// Signature, Version, NumberOfStreams, StreamDirectoryRva, CheckSum, TimeDateStamp (32 bits
// each), Flags (64 bits).
inline constexpr std::size_t kHeaderSize = 32;
// StreamType, then the location: DataSize, Rva.
inline constexpr std::size_t kDirectoryEntrySize = 12;
// ProcessorArchitecture, ProcessorLevel, ProcessorRevision (16 bits), NumberOfProcessors,
// ProductType (8), MajorVersion, MinorVersion, BuildNumber, PlatformId, CSDVersionRva (32),
// SuiteMask, Reserved2 (16), then the x86 processor information: VendorId[3],
// VersionInformation, FeatureInformation, AMDExtendedCpuFeatures (32).
inline constexpr std::size_t kSystemInfoSize = 56;
// SizeOfInfo, Flags1, ProcessId, ProcessCreateTime, ProcessUserTime, ProcessKernelTime.
inline constexpr std::size_t kMiscInfoSize = 24;
inline constexpr std::uint32_t kMiscProcessId = 0x1;
inline constexpr std::uint32_t kMiscProcessTimes = 0x2;
// ThreadId, SuspendCount, PriorityClass, Priority (32), Teb (64), the stack's memory
// descriptor, the context's location.
inline constexpr std::size_t kThreadSize = 48;
// StartOfMemoryRange (64), then the location: DataSize, Rva.
inline constexpr std::size_t kMemoryDescriptorSize = 16;
// SizeOfHeader, SizeOfEntry, NumberOfEntries (32 each).
inline constexpr std::size_t kThreadInfoListHeaderSize = 12;
// ThreadId, DumpFlags, DumpError, ExitStatus (32), CreateTime, ExitTime, KernelTime, UserTime,
// StartAddress, Affinity (64).
inline constexpr std::size_t kThreadInfoSize = 64;
// BaseOfImage (64), SizeOfImage, CheckSum, TimeDateStamp, ModuleNameRva (32), VersionInfo
// (VS_FIXEDFILEINFO: thirteen 32-bit words), CvRecord and MiscRecord (locations), Reserved0,
// Reserved1 (64).
inline constexpr std::size_t kModuleSize = 108;
inline constexpr std::size_t kFixedFileInfoSize = 52;
// SizeOfHeader, SizeOfEntry, NumberOfEntries (32 each).
inline constexpr std::size_t kUnloadedModuleListHeaderSize = 12;
// BaseOfImage (64), SizeOfImage, CheckSum, TimeDateStamp, ModuleNameRva (32).
inline constexpr std::size_t kUnloadedModuleSize = 24;
// ThreadId, alignment (32); the record: ExceptionCode, ExceptionFlags (32), ExceptionRecord,
// ExceptionAddress (64), NumberParameters, alignment (32), ExceptionInformation[15] (64); the
// context's location.
inline constexpr std::size_t kExceptionStreamSize = 168;
// SizeOfHeader, SizeOfEntry (32), NumberOfEntries (64).
inline constexpr std::size_t kMemoryInfoListHeaderSize = 16;
// BaseAddress, AllocationBase (64), AllocationProtect, alignment (32), RegionSize (64), State,
// Protect, Type, alignment (32).
inline constexpr std::size_t kMemoryInfoSize = 48;
// SizeOfHeader, SizeOfDescriptor, NumberOfDescriptors, Reserved (32 each).
inline constexpr std::size_t kHandleDataHeaderSize = 16;
// Handle (64), TypeNameRva, ObjectNameRva, Attributes, GrantedAccess, HandleCount,
// PointerCount (32).
inline constexpr std::size_t kHandleDescriptorSize = 32;

// MINIDUMP_STRING: Length (32, in bytes, without the terminator), then the UTF-16 units and a
// zero unit.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace vorelix::os::debug::detail
