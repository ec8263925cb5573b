#pragma once
// The code of one assembled game module, read from the ELF relocatable object that the GNU
// assembler wrote: the .text bytes, the symbols defined in .text and the relocations that the
// image generator resolves against the PE layout (import slots, globals, other functions).
//
// Parse refuses anything but a little-endian x86-64 relocatable object whose .text relocations
// are of the three kinds the generator can place (PC32, PLT32, 64) and lie inside .text.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorelix::sim::game {

struct ElfSymbol {
    std::string name;
    std::uint64_t offset = 0;  // from the start of .text
    bool global = false;
};

enum class ElfRelocationKind : std::uint8_t { kPc32, kAbsolute64 };

struct ElfRelocation {
    std::uint64_t offset = 0;  // place in .text
    ElfRelocationKind kind = ElfRelocationKind::kPc32;
    std::string symbol;       // a named symbol, or empty for a .text-relative one
    std::int64_t addend = 0;  // for a .text-relative one: the .text offset plus addend
};

struct ElfObject {
    std::vector<std::uint8_t> text;
    std::vector<ElfSymbol> symbols;
    std::vector<ElfRelocation> relocations;

    static bool Parse(std::span<const std::uint8_t> file, ElfObject& out, std::string& error);

    // The .text offset of `name`, or -1.
    std::int64_t SymbolOffset(std::string_view name) const;
};

}  // namespace vorelix::sim::game
