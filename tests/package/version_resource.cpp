/*
 * Reads a version resource in two steps. ParseBlock turns the bytes into a tree of blocks, calling
 * itself for each child and cutting every block to its stated length, so a child cannot reach past
 * its parent. ParseVersionResource then checks the root and copies the fields into a local result,
 * which replaces the caller's on success. The values in the tree are views into the input, which
 * must stay alive while the tree is used.
 */
#include "package/version_resource.h"

#include <cstring>
#include <optional>
#include <vector>

namespace vorelix::tests::package {
namespace {

constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedInfoSize = 52;
// Deeper than any version resource nests (root, StringFileInfo, table, string).
constexpr int kMaxDepth = 4;

struct Block {
    std::string key;
    std::uint16_t type = 0;  // 1 text, 0 binary
    std::span<const std::uint8_t> value;
    std::vector<Block> children;
};

std::optional<std::uint16_t> Word(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        return std::nullopt;
    }
    std::uint16_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::size_t Align4(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

// The UTF-16 text in `bytes` up to its first NUL, ASCII kept, anything else as '?'.
std::string Narrow(std::span<const std::uint8_t> bytes) {
    std::string text;
    // A trailing odd byte is ignored, and a surrogate pair gives two question marks.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::uint16_t unit = static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

// The block at the start of `bytes` (which it must fit in) and its children.
bool ParseBlock(std::span<const std::uint8_t> bytes, int depth, Block& block, std::string& error) {
    const auto length = Word(bytes, 0);
    const auto valueLength = Word(bytes, 2);
    const auto type = Word(bytes, 4);
    // The minimum of 6 covers the three words just read and makes sure the parent's loop moves
    // forward.
    if (!length || !valueLength || !type || *length < 6 || *length > bytes.size()) {
        error = "a version block's length does not fit its parent";
        return false;
    }
    const std::span<const std::uint8_t> own = bytes.first(*length);
    std::size_t at = 6;
    while (true) {
        const auto unit = Word(own, at);
        if (!unit) {
            error = "a version block's key is not terminated";
            return false;
        }
        at += 2;
        if (*unit == 0) {
            break;
        }
    }
    block.key = Narrow(own.subspan(6, at - 6));
    block.type = *type;
    // Offsets are aligned from the block's start: the key VS_VERSION_INFO ends at 6 + 32 = 38, its
    // value starts at 40, and after 52 bytes the children start at 92.
    at = Align4(at);
    // A text value's length counts 16-bit units, a binary one's bytes.
    const std::size_t valueBytes = *type == 1 ? *valueLength * 2U : *valueLength;
    if (at > own.size() || own.size() - at < valueBytes) {
        error = "the value of version block \"" + block.key + "\" ends past the block";
        return false;
    }
    block.value = own.subspan(at, valueBytes);
    at = Align4(at + valueBytes);
    // Bytes left after the value are taken as children, so a block at the limit may exist but hold
    // none. This bounds the recursion on damaged input.
    if (at < own.size() && depth == kMaxDepth) {
        error = "the version blocks nest too deep";
        return false;
    }
    while (at < own.size()) {
        Block child;
        if (!ParseBlock(own.subspan(at), depth + 1, child, error)) {
            return false;
        }
        // ParseBlock has accepted this length, so the word is present. Rounding may step past the
        // end when the last child has no padding, which ends the loop.
        at = Align4(at + Word(own, at).value());
        block.children.push_back(std::move(child));
    }
    return true;
}

// Does no bounds check, so the caller must have settled the size. The 52-byte test comes before
// the first call, and the highest read ends at 40.
std::uint32_t Dword(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// 0x00010002 and 0x00030004 become 1, 2, 3, 4; the casts keep the low 16 bits.
std::array<std::uint16_t, 4> Version(std::uint32_t most, std::uint32_t least) {
    return {static_cast<std::uint16_t>(most >> 16), static_cast<std::uint16_t>(most),
            static_cast<std::uint16_t>(least >> 16), static_cast<std::uint16_t>(least)};
}

}  // namespace

bool ParseVersionResource(std::span<const std::uint8_t> data, VersionResource& resource,
                          std::string& error) {
    Block root;
    if (!ParseBlock(data, 0, root, error)) {
        return false;
    }
    if (root.key != "VS_VERSION_INFO" || root.value.size() != kFixedInfoSize ||
        Dword(root.value, 0) != kFixedInfoSignature) {
        error = "the resource does not open with VS_VERSION_INFO and its fixed information";
        return false;
    }
    VersionResource read;
    // VS_FIXEDFILEINFO: the versions' high and low halves at 8-20, the file type at 36.
    read.fileVersion = Version(Dword(root.value, 8), Dword(root.value, 12));
    read.productVersion = Version(Dword(root.value, 16), Dword(root.value, 20));
    read.fileType = Dword(root.value, 36);
    // Children with other keys, such as VarFileInfo, are skipped, and so is a StringFileInfo
    // without tables.
    for (const Block& child : root.children) {
        if (child.key != "StringFileInfo" || child.children.empty()) {
            continue;
        }
        const Block& table = child.children.front();
        read.stringTable = table.key;
        for (const Block& entry : table.children) {
            // A key that occurs twice keeps its last value.
            read.strings[entry.key] = Narrow(entry.value);
        }
        resource = std::move(read);
        error.clear();
        return true;
    }
    error = "the resource has no string table";
    return false;
}

}  // namespace vorelix::tests::package
