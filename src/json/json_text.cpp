/*
 * Holds the parts of JsonText that choose between its storage forms, fill them and give them back.
 * The last of the sixteen bytes decides how the others are read, so each change of form writes
 * that tag together with the pointer and size. Long bytes are copied before the old storage is
 * released, which lets a text be assigned from a view of itself.
 */
#include "json/json_text.h"

#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace vorelix::json {

void JsonText::Assign(std::string_view text) {
    if (text.size() <= kInlineBytes) {
        std::memcpy(bytes_, text.data(), text.size());
        SetInlineSize(text.size());
        return;
    }
    // The size field has 32 bits; checking before the allocation leaves the text empty and leaks
    // nothing.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("JsonText is too long");
    }
    char* block = static_cast<char*>(::operator new(text.size()));
    std::memcpy(block, text.data(), text.size());
    SetOutOfLine(block, text.size(), kHeapTag);
}

void JsonText::AssignInArena(std::string_view text, JsonArena& arena, JsonSharedArena* owner) {
    if (text.size() <= kInlineBytes && IsInline()) {
        std::memmove(bytes_, text.data(), text.size());  // `text` may view these very bytes
        SetInlineSize(text.size());
        return;
    }
    // Copied before the release: `text` may view this text's own bytes.
    if (text.size() <= kInlineBytes) {
        char held[kInlineBytes];
        std::memcpy(held, text.data(), text.size());
        Release();
        std::memcpy(bytes_, held, text.size());
        SetInlineSize(text.size());
        return;
    }
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("JsonText is too long");
    }
    // The owner pointer sits directly ahead of the bytes, where `ArenaOwner` looks for it; it is
    // written even when null. The allocation comes before `Release`, so a throw leaves the old
    // text whole.
    char* const prefix = static_cast<char*>(arena.Allocate(sizeof owner + text.size()));
    std::memcpy(prefix, &owner, sizeof owner);
    char* const block = prefix + sizeof owner;
    std::memcpy(block, text.data(), text.size());
    Release();
    SetOutOfLine(block, text.size(), kArenaTag);
}

void JsonText::SetOutOfLine(char* block, std::size_t size, unsigned char tag) noexcept {
    const auto stored = static_cast<std::uint32_t>(size);
    // `bytes_` is a plain char array without pointer alignment, hence memcpy instead of a cast.
    std::memcpy(bytes_, &block, sizeof block);
    std::memcpy(bytes_ + kSizeOffset, &stored, sizeof stored);
    bytes_[kTagByte] = static_cast<char>(tag);
}

// Leaves the tag unchanged, so the caller must write a new form at once or be ending the object; a
// second release would give the same storage back twice.
void JsonText::Release() noexcept {
    const auto tag = static_cast<unsigned char>(bytes_[kTagByte]);
    if (tag == kHeapTag) {
        ::operator delete(HeapPointer());
    } else if (tag == kCountedArenaTag) {
        ArenaOwner()->DropReference();
    }
}

std::ostream& operator<<(std::ostream& out, const JsonText& text) {
    return out << text.view();
}

}  // namespace vorelix::json
