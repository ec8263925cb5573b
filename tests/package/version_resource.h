#pragma once
// A version resource (VS_VERSIONINFO) read from its bytes: the fixed file information and the
// strings of its first string table. The layout is the published one: each block is a length,
// a value length, a type, a UTF-16 key and the value, 32-bit aligned, followed by its children.
// Every read is bounds-checked; a damaged resource is refused with a sentence.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace vorelix::tests::package {

struct VersionResource {
    // FILEVERSION and PRODUCTVERSION: major, minor, patch, build.
    std::array<std::uint16_t, 4> fileVersion{};
    std::array<std::uint16_t, 4> productVersion{};
    std::uint32_t fileType = 0;  // 1 a program, 2 a DLL
    // The first string table's key (language and code page, "040904B0") and its strings.
    std::string stringTable;
    std::map<std::string, std::string> strings;
};

// False, with a sentence in `error`, when `data` is not a whole version resource with fixed
// file information and a string table.
bool ParseVersionResource(std::span<const std::uint8_t> data, VersionResource& resource,
                          std::string& error);

}  // namespace vorelix::tests::package
