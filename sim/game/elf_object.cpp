#include "sim/game/elf_object.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace vorelix::sim::game {
namespace {

constexpr std::uint32_t kSectionSymbolTable = 2;
constexpr std::uint32_t kSectionRela = 4;
constexpr std::uint32_t kRelocAbsolute64 = 1;
constexpr std::uint32_t kRelocPc32 = 2;
constexpr std::uint32_t kRelocPlt32 = 4;
constexpr std::uint8_t kSymbolTypeSection = 3;
constexpr std::uint8_t kBindingGlobal = 1;

// Bounds-checked little-endian reads over the object file.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <class T>
    std::optional<T> Read(std::uint64_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
            return std::nullopt;
        }
        T value{};
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    std::optional<std::span<const std::uint8_t>> Slice(std::uint64_t offset,
                                                       std::uint64_t size) const {
        if (offset > bytes_.size() || bytes_.size() - offset < size) {
            return std::nullopt;
        }
        return bytes_.subspan(offset, size);
    }

    std::optional<std::string> String(std::uint64_t table_offset, std::uint64_t table_size,
                                      std::uint64_t index) const {
        auto table = Slice(table_offset, table_size);
        if (!table || index >= table->size()) {
            return std::nullopt;
        }
        const auto* begin = reinterpret_cast<const char*>(table->data()) + index;
        const std::size_t room = table->size() - index;
        const std::size_t length = strnlen(begin, room);
        if (length == room) {
            return std::nullopt;
        }
        return std::string(begin, length);
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

struct Section {
    std::string name;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
};

bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

}  // namespace

bool ElfObject::Parse(std::span<const std::uint8_t> file, ElfObject& out, std::string& error) {
    out = {};
    error.clear();
    const Reader reader(file);
    static constexpr std::uint8_t kIdent[] = {0x7F, 'E', 'L', 'F', 2, 1};
    if (file.size() < 64 || std::memcmp(file.data(), kIdent, sizeof(kIdent)) != 0 ||
        reader.Read<std::uint16_t>(16) != 1 || reader.Read<std::uint16_t>(18) != 62) {
        return Fail(error, "The object is not an x86-64 ELF relocatable file.");
    }
    const auto sectionTable = reader.Read<std::uint64_t>(0x28);
    const auto entrySize = reader.Read<std::uint16_t>(0x3A);
    const auto count = reader.Read<std::uint16_t>(0x3C);
    const auto namesIndex = reader.Read<std::uint16_t>(0x3E);
    if (!sectionTable || entrySize != 64 || !count || !namesIndex || *namesIndex >= *count) {
        return Fail(error, "The object's section table is malformed.");
    }
    std::vector<Section> sections(*count);
    for (std::uint16_t i = 0; i < *count; ++i) {
        const std::uint64_t at = *sectionTable + std::uint64_t{i} * 64;
        const auto type = reader.Read<std::uint32_t>(at + 4);
        const auto offset = reader.Read<std::uint64_t>(at + 24);
        const auto size = reader.Read<std::uint64_t>(at + 32);
        const auto link = reader.Read<std::uint32_t>(at + 40);
        const auto info = reader.Read<std::uint32_t>(at + 44);
        if (!type || !offset || !size || !link || !info) {
            return Fail(error, "The object's section table is truncated.");
        }
        sections[i] = {"", *type, *offset, *size, *link, *info};
    }
    const Section& names = sections[*namesIndex];
    for (std::uint16_t i = 0; i < *count; ++i) {
        const auto nameIndex = reader.Read<std::uint32_t>(*sectionTable + std::uint64_t{i} * 64);
        auto name = reader.String(names.offset, names.size, *nameIndex);
        if (!name) {
            return Fail(error, "The object's section names are malformed.");
        }
        sections[i].name = std::move(*name);
    }

    std::optional<std::uint32_t> textIndex;
    std::optional<std::uint32_t> symtabIndex;
    for (std::uint32_t i = 0; i < sections.size(); ++i) {
        if (sections[i].name == ".text") {
            textIndex = i;
        } else if (sections[i].type == kSectionSymbolTable) {
            symtabIndex = i;
        }
    }
    if (!textIndex || !symtabIndex) {
        return Fail(error, "The object has no .text section or no symbol table.");
    }
    const auto text = reader.Slice(sections[*textIndex].offset, sections[*textIndex].size);
    if (!text) {
        return Fail(error, "The object's .text section lies outside the file.");
    }
    out.text.assign(text->begin(), text->end());

    const Section& symtab = sections[*symtabIndex];
    if (symtab.link >= sections.size()) {
        return Fail(error, "The object's symbol table names no string table.");
    }
    const Section& strtab = sections[symtab.link];
    struct RawSymbol {
        std::string name;
        std::uint16_t section = 0;
        std::uint64_t value = 0;
        std::uint8_t type = 0;
    };
    std::vector<RawSymbol> raw(symtab.size / 24);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::uint64_t at = symtab.offset + i * 24;
        const auto nameIndex = reader.Read<std::uint32_t>(at);
        const auto info = reader.Read<std::uint8_t>(at + 4);
        const auto section = reader.Read<std::uint16_t>(at + 6);
        const auto value = reader.Read<std::uint64_t>(at + 8);
        if (!nameIndex || !info || !section || !value) {
            return Fail(error, "The object's symbol table is truncated.");
        }
        auto name = reader.String(strtab.offset, strtab.size, *nameIndex);
        if (!name) {
            return Fail(error, "The object's symbol names are malformed.");
        }
        raw[i] = {std::move(*name), *section, *value, static_cast<std::uint8_t>(*info & 0xF)};
        if (*section == *textIndex && raw[i].type != kSymbolTypeSection && !raw[i].name.empty()) {
            out.symbols.push_back({raw[i].name, *value, (*info >> 4) == kBindingGlobal});
        }
    }

    for (const Section& rela : sections) {
        if (rela.type != kSectionRela || rela.info != *textIndex) {
            continue;
        }
        for (std::uint64_t at = rela.offset; at + 24 <= rela.offset + rela.size; at += 24) {
            const auto offset = reader.Read<std::uint64_t>(at);
            const auto info = reader.Read<std::uint64_t>(at + 8);
            const auto addend = reader.Read<std::int64_t>(at + 16);
            if (!offset || !info || !addend) {
                return Fail(error, "The object's relocations are truncated.");
            }
            const std::uint32_t type = static_cast<std::uint32_t>(*info);
            const std::uint64_t symbolIndex = *info >> 32;
            ElfRelocation relocation;
            relocation.offset = *offset;
            relocation.addend = *addend;
            if (type == kRelocPc32 || type == kRelocPlt32) {
                relocation.kind = ElfRelocationKind::kPc32;
            } else if (type == kRelocAbsolute64) {
                relocation.kind = ElfRelocationKind::kAbsolute64;
            } else {
                return Fail(error, "The object uses relocation type " + std::to_string(type) +
                                       ", which the image generator cannot place.");
            }
            const std::uint64_t width = relocation.kind == ElfRelocationKind::kPc32 ? 4 : 8;
            if (symbolIndex >= raw.size() || *offset > out.text.size() ||
                out.text.size() - *offset < width) {
                return Fail(error, "A relocation lies outside .text or names no symbol.");
            }
            const RawSymbol& symbol = raw[symbolIndex];
            if (symbol.type == kSymbolTypeSection) {
                if (symbol.section != *textIndex) {
                    return Fail(error, "A relocation refers to a section other than .text.");
                }
                relocation.addend += static_cast<std::int64_t>(symbol.value);
            } else {
                relocation.symbol = symbol.name;
            }
            out.relocations.push_back(std::move(relocation));
        }
    }
    return true;
}

std::int64_t ElfObject::SymbolOffset(std::string_view name) const {
    for (const ElfSymbol& symbol : symbols) {
        if (symbol.name == name) {
            return static_cast<std::int64_t>(symbol.offset);
        }
    }
    return -1;
}

}  // namespace vorelix::sim::game
