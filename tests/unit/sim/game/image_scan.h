#pragma once
// Test-side reading of a PE image (file bytes or mapped memory): the section table and a plain
// byte-pattern scan with "?" wildcards, written independently of the code under test.

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::sim::game::testing {

struct ScannedSection {
    std::string name;
    std::uint32_t rva = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t flags = 0;
    bool Executable() const { return (flags & 0x20000000) != 0; }
};

template <class T>
T ReadAt(const std::uint8_t* base, std::size_t offset) {
    T value{};
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}

inline std::vector<ScannedSection> Sections(const std::uint8_t* base) {
    const auto nt = ReadAt<std::uint32_t>(base, 60);
    const auto count = ReadAt<std::uint16_t>(base, nt + 6);
    const auto optionalSize = ReadAt<std::uint16_t>(base, nt + 20);
    std::vector<ScannedSection> sections;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t at = nt + 24 + optionalSize + i * 40u;
        ScannedSection section;
        section.name.assign(reinterpret_cast<const char*>(base + at),
                            strnlen(reinterpret_cast<const char*>(base + at), 8));
        section.virtualSize = ReadAt<std::uint32_t>(base, at + 8);
        section.rva = ReadAt<std::uint32_t>(base, at + 12);
        section.rawSize = ReadAt<std::uint32_t>(base, at + 16);
        section.rawOffset = ReadAt<std::uint32_t>(base, at + 20);
        section.flags = ReadAt<std::uint32_t>(base, at + 36);
        sections.push_back(section);
    }
    return sections;
}

inline std::optional<ScannedSection> SectionNamed(const std::uint8_t* base, std::string_view name) {
    for (const ScannedSection& section : Sections(base)) {
        if (section.name == name) {
            return section;
        }
    }
    return std::nullopt;
}

// Every offset in [begin, begin + size) where `pattern` ("48 8B ? C3") matches.
inline std::vector<std::size_t> FindAll(const std::uint8_t* begin, std::size_t size,
                                        std::string_view pattern) {
    std::vector<int> bytes;
    std::istringstream tokens{std::string(pattern)};
    for (std::string token; tokens >> token;) {
        bytes.push_back(token == "?" ? -1 : std::stoi(token, nullptr, 16));
    }
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i + bytes.size() <= size; ++i) {
        bool match = true;
        for (std::size_t j = 0; j < bytes.size() && match; ++j) {
            match = bytes[j] < 0 || begin[i + j] == bytes[j];
        }
        if (match) {
            matches.push_back(i);
        }
    }
    return matches;
}

}  // namespace vorelix::sim::game::testing
