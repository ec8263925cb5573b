#include "engine/pe/module_image.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

// Every x86-64 processor has SSE2.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORELIX_SCAN_SSE2 1
#else
#define VORELIX_SCAN_SSE2 0
#endif

#include "engine/pe/compatibility_descriptor.h"
#include "os/memory_query.h"
#include "os/module_registry.h"
#include "runtime/console_safe_text.h"

namespace vorelix::engine {
namespace {

constexpr std::size_t kMaxModulePath = 32768;
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kNtHeadersPrefix = 24 + 60;  // signature, file header, through SizeOfImage
constexpr std::size_t kSectionHeaderSize = 40;
// Offsets in the PE32+ optional header: the directory count, then the directories, 8 bytes each.
constexpr std::uint16_t kDirectoryCountOffset = 108;
constexpr std::uint16_t kDirectoriesOffset = 112;

template <typename T>
T LoadLe(const std::uint8_t* bytes) {
    T value{};
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

bool ReadLoaded(std::uintptr_t address, void* out, std::size_t size) {
    return address + size >= address &&
           os::TryReadMemory(reinterpret_cast<const void*>(address), out, size);
}

std::optional<ModuleImage> FailImage(std::string& error, const char* text) {
    error = text;
    return std::nullopt;
}

bool IsReadable(const os::MemoryRegion& region) {
    return region.size != 0 && region.state == os::MemoryState::kCommitted && region.readable &&
           !region.guard;
}

// Every page of every kept section must be readable now: a scan copies nothing through guarded
// reads, so an unreadable page would fault it. The regions are asked once per look-up, and a
// region that already covered the previous section is not asked again.
bool CheckSectionsReadable(const ModuleImage& image, const std::vector<std::string>& names,
                           std::string& error) {
    std::uintptr_t readableEnd = 0;  // end of the last region found readable
    std::uintptr_t readableStart = 0;
    for (std::size_t i = 0; i < image.sections.size(); ++i) {
        const ModuleSection& section = image.sections[i];
        std::uintptr_t at = image.base + section.start;
        const std::uintptr_t end = at + section.length;
        while (at < end) {
            if (at >= readableStart && at < readableEnd) {
                at = readableEnd;
                continue;
            }
            const os::MemoryRegion region = os::QueryMemory(reinterpret_cast<const void*>(at));
            if (!IsReadable(region) || region.base > at || region.base + region.size <= at) {
                char offset[32];
                std::snprintf(offset, sizeof offset, "0x%llX",
                              static_cast<unsigned long long>(at - image.base));
                error = "The Server module " +
                        runtime::ConsoleSafeText(image.path.filename().string()) +
                        " has an unreadable page in its section " +
                        runtime::ConsoleSafeText(names[i]) + " at offset " + offset + ".";
                return false;
            }
            readableStart = region.base;
            readableEnd = region.base + region.size;
            at = readableEnd;
        }
    }
    return true;
}

std::optional<ModuleImage> DescribeImage(const void* address, std::string& error) {
    if (address == nullptr) {
        return FailImage(error, "Cannot locate a module from a null address.");
    }
    const std::optional<os::ModuleInfo> module = os::FindModuleByAddress(address);
    if (!module || module->base == 0) {
        return FailImage(error, "GetModuleHandleExW could not locate the Server module.");
    }
    const std::size_t pathLength = module->path.native().size();
    if (pathLength == 0 || pathLength >= kMaxModulePath) {
        return FailImage(error, "GetModuleFileNameW could not resolve the Server DLL path.");
    }

    ModuleImage image;
    image.base = module->base;
    image.path = module->path;

    std::uint8_t dos[kDosHeaderSize];
    if (!ReadLoaded(image.base, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z' ||
        LoadLe<std::int32_t>(dos + 60) <= 0) {
        return FailImage(error, "The Server module has an invalid DOS header.");
    }
    const std::uintptr_t nt =
        image.base + static_cast<std::uint32_t>(LoadLe<std::int32_t>(dos + 60));

    constexpr const char* kNotPe = "The Server module is not a valid Windows x64 PE image.";
    std::uint8_t headers[kNtHeadersPrefix];
    if (nt < image.base || !ReadLoaded(nt, headers, sizeof headers) ||
        std::memcmp(headers, "PE\0\0", 4) != 0 || LoadLe<std::uint16_t>(headers + 24) != 0x20B) {
        return FailImage(error, kNotPe);
    }
    image.size = LoadLe<std::uint32_t>(headers + 24 + 56);
    // Our loader maps what it registers; an image claiming more than that would let a scan
    // walk off the mapping.
    if (image.size == 0 || image.size > module->size) {
        return FailImage(error, kNotPe);
    }

    const std::uint16_t sectionCount = LoadLe<std::uint16_t>(headers + 6);
    const std::uint16_t optionalHeaderSize = LoadLe<std::uint16_t>(headers + 20);
    // The export directory only where the header has room for it and counts it.
    std::uint8_t directory[12];
    if (optionalHeaderSize >= kDirectoriesOffset + 8 &&
        ReadLoaded(nt + 24 + kDirectoryCountOffset, directory, sizeof directory) &&
        LoadLe<std::uint32_t>(directory) >= 1) {
        image.exports = ModuleDirectory{LoadLe<std::uint32_t>(directory + 4),
                                        LoadLe<std::uint32_t>(directory + 8)};
    }
    const std::uintptr_t table = nt + 24 + optionalHeaderSize;
    std::vector<std::string> names;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        std::uint8_t header[kSectionHeaderSize];
        if (!ReadLoaded(table + std::uintptr_t{i} * kSectionHeaderSize, header, sizeof header)) {
            return FailImage(error, kNotPe);
        }
        const std::uint32_t virtualSize = LoadLe<std::uint32_t>(header + 8);
        const std::uint32_t virtualAddress = LoadLe<std::uint32_t>(header + 12);
        const std::uint32_t rawSize = LoadLe<std::uint32_t>(header + 16);
        if (virtualAddress >= image.size) {
            continue;
        }
        const std::uint64_t length =
            std::min<std::uint64_t>(std::max(virtualSize, rawSize), image.size - virtualAddress);
        if (length == 0) {
            continue;
        }
        image.sections.push_back(
            ModuleSection{virtualAddress, length, LoadLe<std::uint32_t>(header + 36)});
        const auto* name = reinterpret_cast<const char*>(header);
        names.emplace_back(name, ::strnlen(name, 8));
    }
    if (image.sections.empty()) {
        return FailImage(error, "The Server module does not expose any valid PE sections.");
    }
    if (!CheckSectionsReadable(image, names, error)) {
        return std::nullopt;
    }
    return image;
}

bool MatchesAt(const std::uint8_t* data, const BytePattern& pattern) {
    for (std::size_t j = 0; j < pattern.bytes.size(); ++j) {
        const PatternByte& entry = pattern.bytes[j];
        if (!entry.wildcard && data[j] != entry.value) {
            return false;
        }
    }
    return true;
}

// How common a byte is in x86-64 code, most common first (prefixes, ModR/M bytes, padding and
// the usual opcodes); a byte not listed is taken as rarer than any listed one.
constexpr std::uint8_t kCommonCodeBytes[] = {
    0x00, 0xCC, 0x48, 0xFF, 0x8B, 0x89, 0x24, 0x4C, 0x0F, 0x44, 0x8D, 0x85, 0x83, 0xE8,
    0x41, 0x01, 0xC0, 0x74, 0x4D, 0x49, 0x75, 0x10, 0x08, 0x20, 0xC3, 0x45, 0x33, 0x84,
    0x40, 0xC7, 0x8C, 0x30, 0x28, 0x18, 0x38, 0x02, 0x04, 0x90, 0xEB, 0xC1, 0x54, 0x5C};

std::size_t Commonness(std::uint8_t value) {
    const auto* found = std::find(std::begin(kCommonCodeBytes), std::end(kCommonCodeBytes), value);
    return static_cast<std::size_t>(std::end(kCommonCodeBytes) - found);
}

// The two fixed bytes that candidates are looked for by: the rarest one in code, then the
// rarest of the others (the same one again when there is no other).
struct Anchors {
    std::size_t first = 0;
    std::size_t second = 0;
};

std::optional<Anchors> ChooseAnchors(const BytePattern& pattern) {
    std::optional<std::size_t> first;
    for (std::size_t j = 0; j < pattern.bytes.size(); ++j) {
        if (!pattern.bytes[j].wildcard && (!first || Commonness(pattern.bytes[j].value) <
                                                         Commonness(pattern.bytes[*first].value))) {
            first = j;
        }
    }
    if (!first) {
        return std::nullopt;
    }
    std::size_t second = *first;
    for (std::size_t j = 0; j < pattern.bytes.size(); ++j) {
        if (!pattern.bytes[j].wildcard && j != *first &&
            (second == *first ||
             Commonness(pattern.bytes[j].value) < Commonness(pattern.bytes[second].value))) {
            second = j;
        }
    }
    return Anchors{*first, second};
}

// Scans the candidate positions [from, last] one by one; false once `limit` is reached.
bool ScanPlain(const std::uint8_t* data, std::uint64_t from, std::uint64_t last,
               std::uint64_t start, const BytePattern& pattern, std::uint64_t limit,
               std::vector<std::uint64_t>& matches) {
    for (std::uint64_t i = from; i <= last; ++i) {
        if (MatchesAt(data + i, pattern)) {
            matches.push_back(start + i);
            if (matches.size() >= limit) {
                return false;
            }
        }
    }
    return true;
}

// Adds the matches of one section; false once `limit` is reached. Every position where both
// anchors hold is compared in full, in address order, so the result is the plain scan's. Reads
// stay inside the section: position i reads bytes i .. i + size - 1 only.
bool ScanSection(const std::uint8_t* data, std::uint64_t start, std::uint64_t length,
                 const BytePattern& pattern, std::uint64_t limit,
                 std::vector<std::uint64_t>& matches) {
    const std::uint64_t last = length - pattern.bytes.size();
    const std::optional<Anchors> anchors = ChooseAnchors(pattern);
    if (!anchors) {
        return ScanPlain(data, 0, last, start, pattern, limit, matches);
    }
    const std::uint8_t firstValue = pattern.bytes[anchors->first].value;
    std::uint64_t i = 0;
#if VORELIX_SCAN_SSE2
    // 64 positions a step: both anchors compared 16 bytes at a time, the four masks merged so
    // that a step without a candidate costs one branch.
    constexpr std::uint64_t kStep = 64;
    const __m128i first = _mm_set1_epi8(static_cast<char>(firstValue));
    const __m128i second = _mm_set1_epi8(static_cast<char>(pattern.bytes[anchors->second].value));
    const std::uint8_t* atFirst = data + anchors->first;
    const std::uint8_t* atSecond = data + anchors->second;
    const auto candidates = [&](std::uint64_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(atFirst + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(atSecond + at));
        return _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second));
    };
    for (; last >= kStep - 1 && i <= last - (kStep - 1); i += kStep) {
        const __m128i m0 = candidates(i);
        const __m128i m1 = candidates(i + 16);
        const __m128i m2 = candidates(i + 32);
        const __m128i m3 = candidates(i + 48);
        const __m128i any = _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
        if (_mm_movemask_epi8(any) == 0) {
            continue;
        }
        std::uint64_t mask = static_cast<std::uint64_t>(_mm_movemask_epi8(m0) & 0xFFFF) |
                             static_cast<std::uint64_t>(_mm_movemask_epi8(m1) & 0xFFFF) << 16 |
                             static_cast<std::uint64_t>(_mm_movemask_epi8(m2) & 0xFFFF) << 32 |
                             static_cast<std::uint64_t>(_mm_movemask_epi8(m3) & 0xFFFF) << 48;
        while (mask != 0) {
            const std::uint64_t at = i + static_cast<std::uint64_t>(std::countr_zero(mask));
            mask &= mask - 1;
            if (MatchesAt(data + at, pattern)) {
                matches.push_back(start + at);
                if (matches.size() >= limit) {
                    return false;
                }
            }
        }
    }
#endif
    // memchr finds the rarest anchor far faster than a byte loop; each hit is compared in full.
    while (i <= last) {
        const void* hit = std::memchr(data + i + anchors->first, firstValue, last - i + 1);
        if (hit == nullptr) {
            return true;
        }
        i = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - data) -
            anchors->first;
        if (MatchesAt(data + i, pattern)) {
            matches.push_back(start + i);
            if (matches.size() >= limit) {
                return false;
            }
        }
        ++i;
    }
    return true;
}

}  // namespace

std::optional<ModuleImage> ModuleImage::FromAddress(const void* address, std::string& error) {
    error.clear();
    try {
        return DescribeImage(address, error);
    } catch (...) {
        error.clear();
        return std::nullopt;
    }
}

std::optional<ModuleImage> ModuleImage::FromName(const std::filesystem::path& name,
                                                 std::string& error) {
    error.clear();
    try {
        if (name.empty()) {
            return FailImage(error, "Cannot locate a module with an empty name.");
        }
        std::string text = name.string();
        text.resize(std::min(text.size(), text.find('\0')));  // the loader sees a C string
        const std::optional<os::ModuleInfo> module = os::FindModuleByName(text);
        if (text.empty() || !module) {
            return FailImage(error, "GetModuleHandleW could not locate the requested module.");
        }
        return DescribeImage(reinterpret_cast<const void*>(module->base), error);
    } catch (...) {
        error.clear();
        return std::nullopt;
    }
}

bool ModuleImage::ContainsExecutable(const ModuleImage& image, std::uintptr_t address) noexcept {
    if (address < image.base || image.size == 0 || address - image.base > image.size - 1) {
        return false;
    }
    const std::uint64_t offset = address - image.base;
    return std::any_of(image.sections.begin(), image.sections.end(),
                       [offset](const ModuleSection& section) {
                           return section.IsExecutable() && section.start <= offset &&
                                  offset - section.start < section.length;
                       });
}

std::vector<std::uint64_t> ModuleImage::FindPattern(const ModuleImage& image,
                                                    const BytePattern& pattern,
                                                    std::uint64_t limit) {
    std::vector<std::uint64_t> matches;
    if (limit == 0 || pattern.bytes.empty()) {
        return matches;
    }
    try {
        for (const ModuleSection& section : image.sections) {
            if (!section.IsExecutable() || section.length < pattern.bytes.size()) {
                continue;
            }
            const auto* data = reinterpret_cast<const std::uint8_t*>(image.base + section.start);
            if (!ScanSection(data, section.start, section.length, pattern, limit, matches)) {
                break;
            }
        }
    } catch (...) {
        matches.clear();
    }
    return matches;
}

std::optional<std::uint64_t> ModuleImage::ResolveRipRelative(const ModuleImage& image,
                                                             std::uint64_t offset) noexcept {
    constexpr std::uint64_t kInstructionLength = 7;
    if (offset > image.size || image.size - offset < kInstructionLength) {
        return std::nullopt;
    }
    std::int32_t displacement = 0;
    if (!ReadLoaded(image.base + offset + 3, &displacement, sizeof displacement)) {
        return std::nullopt;
    }
    // The image is at most 4 GiB, so the sum cannot overflow a signed 64-bit value.
    const std::int64_t target =
        static_cast<std::int64_t>(offset + kInstructionLength) + displacement;
    if (target < 0 || static_cast<std::uint64_t>(target) >= image.size) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(target);
}

bool ModuleImage::MatchesAuditedRva(const ModuleImage& image,
                                    const CompatibilityDescriptor& descriptor,
                                    std::uintptr_t function) noexcept {
    const std::uint64_t rva = descriptor.rva;
    if (rva == 0 || rva >= image.size || image.base + rva < image.base) {
        return false;
    }
    return function == image.base + rva && ContainsExecutable(image, function);
}

bool ModuleImage::MatchesAuditedOffsets(const ModuleImage& image,
                                        const std::array<std::uint64_t, 3>& offsets,
                                        std::uintptr_t function) noexcept {
    for (const std::uint64_t offset : offsets) {
        if (offset == 0 || offset >= image.size || image.base + offset < image.base) {
            continue;
        }
        if (function == image.base + offset && ContainsExecutable(image, function)) {
            return true;
        }
    }
    return false;
}

}  // namespace vorelix::engine
