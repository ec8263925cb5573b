#include "hookkit/memory_map.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace vorelix::hookkit {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// "start-end perms ..." of one /proc/self/maps line.
bool ParseLine(std::string_view line, MemoryRegion& region) {
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    if (dash == std::string_view::npos || space == std::string_view::npos || dash > space ||
        line.size() < space + 4) {
        return false;
    }
    const char* first = line.data();
    if (std::from_chars(first, first + dash, region.begin, 16).ec != std::errc{} ||
        std::from_chars(first + dash + 1, first + space, region.end, 16).ec != std::errc{}) {
        return false;
    }
    const std::string_view perms = line.substr(space + 1, 3);
    region.protection = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                        (perms[2] == 'x' ? PROT_EXEC : 0);
    return true;
}

std::vector<MemoryRegion> QueryOrThrow(std::uintptr_t begin, std::uintptr_t end) {
    std::vector<MemoryRegion> regions;
    const std::unique_ptr<std::FILE, FileCloser> maps(std::fopen("/proc/self/maps", "re"));
    if (!maps) {
        return regions;
    }
    // Lines longer than the buffer (long paths) arrive in pieces; only a piece that starts a
    // line is parsed.
    char buffer[512];
    bool lineStart = true;
    while (std::fgets(buffer, sizeof buffer, maps.get()) != nullptr) {
        const std::string_view line(buffer, std::strlen(buffer));
        const bool parse = lineStart;
        lineStart = !line.empty() && line.back() == '\n';
        MemoryRegion region;
        if (!parse || !ParseLine(line, region)) {
            continue;
        }
        if (region.begin >= end) {
            break;
        }
        if (region.end > begin) {
            regions.push_back(region);
        }
    }
    return regions;
}

}  // namespace

std::vector<MemoryRegion> MemoryMap::Query(std::uintptr_t begin, std::uintptr_t end) noexcept {
    try {
        return QueryOrThrow(begin, end);
    } catch (...) {
        return {};
    }
}

std::size_t MemoryMap::Extent(std::uintptr_t address, std::size_t limit, int protection) noexcept {
    std::uintptr_t reached = address;
    for (const MemoryRegion& region : Query(address, address + limit)) {
        if (region.begin > reached || (region.protection & protection) != protection) {
            break;
        }
        reached = region.end;
    }
    return std::min<std::size_t>(reached - address, limit);
}

}  // namespace vorelix::hookkit
