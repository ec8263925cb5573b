#pragma once
// JsonText: the decoded bytes of a JSON string or object key, as the tree holds them.
//
// Sixteen bytes where a std::string takes 32 (a parsed tree holds one per value and one per
// member): up to 15 bytes are held inline, longer texts in one heap block of exactly their size.
// It reads as a std::string_view (into which it converts implicitly), converts to a std::string,
// and compares with any text. Not NUL-terminated; may hold NUL bytes. At most 2^32 - 1 bytes.
//
// A parser makes the arena-held form instead (`AssignInArena`): the long bytes live in the tree's
// JsonArena, eight bytes behind the JsonSharedArena that owns them (none for a document's arena),
// and the text's release frees nothing. It is the same sixteen bytes, told apart by its tag. A
// document's texts stay valid while its arena lives, and the document hands them out const only.
// A move of a text whose bytes live in a sealed shared arena takes a reference on that arena
// (tagged apart again) and gives it back on release, so a text moved out of a parsed tree stays
// valid after the tree is gone (json_shared_arena.h).
//
// Copies are deep and owned, whichever form they copy; allocation failure throws std::bad_alloc
// and leaves the text as it was.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

#include "json/json_arena.h"
#include "json/json_shared_arena.h"

namespace vorelix::json {

class JsonText {
  public:
    static constexpr std::size_t kInlineBytes = 15;

    JsonText() noexcept { SetInlineSize(0); }
    JsonText(std::string_view text) { Assign(text); }  // NOLINT: reads as a string
    JsonText(const std::string& text) : JsonText(std::string_view(text)) {}  // NOLINT
    JsonText(const char* text) : JsonText(std::string_view(text)) {}         // NOLINT
    JsonText(const JsonText& other) : JsonText(other.view()) {}
    JsonText(JsonText&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.SetInlineSize(0);
        if (static_cast<unsigned char>(bytes_[kTagByte]) == kArenaTag) {
            TakeArenaReference();
        }
    }
    JsonText& operator=(const JsonText& other) {
        if (this != &other) {
            JsonText copy(other);
            swap(copy);
        }
        return *this;
    }
    JsonText& operator=(JsonText&& other) noexcept {
        JsonText taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~JsonText() { Release(); }

    void swap(JsonText& other) noexcept {
        char held[sizeof bytes_];
        std::memcpy(held, bytes_, sizeof bytes_);
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memcpy(other.bytes_, held, sizeof bytes_);
    }

    // Replaces the text; `text` may view this text itself.
    void assign(std::string_view text) {
        JsonText fresh(text);
        swap(fresh);
    }
    void clear() noexcept {
        Release();
        SetInlineSize(0);
    }
    // Replaces the text with a copy of `text` whose long bytes live in `arena` (the arena-held
    // form above), of `owner` when the arena is a shared one; `arena` must outlive the text and
    // every view of it.
    void AssignInArena(std::string_view text, JsonArena& arena, JsonSharedArena* owner = nullptr);

    const char* data() const noexcept { return IsInline() ? bytes_ : HeapPointer(); }
    std::size_t size() const noexcept {
        return IsInline() ? kInlineBytes - static_cast<unsigned char>(bytes_[kTagByte])
                          : HeapSize();
    }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char operator[](std::size_t index) const noexcept { return data()[index]; }

    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as a string
    operator std::string() const { return std::string(view()); }   // NOLINT

    // One exact overload for each kind of text, so that no comparison has to choose between
    // this type's conversions.
    friend bool operator==(const JsonText& left, const JsonText& right) noexcept {
        return left.view() == right.view();
    }
    friend bool operator==(const JsonText& left, std::string_view right) noexcept {
        return left.view() == right;
    }
    friend bool operator==(const JsonText& left, const std::string& right) noexcept {
        return left.view() == std::string_view(right);
    }
    friend bool operator==(const JsonText& left, const char* right) noexcept {
        return left.view() == std::string_view(right);
    }

  private:
    // Inline: the bytes, then in the last byte 15 minus the size. On the heap or in an arena: the
    // pointer, the 32-bit size, and kHeapTag, kArenaTag or kCountedArenaTag (in an arena, holding
    // a reference on it) in the last byte.
    static constexpr std::size_t kTagByte = 15;
    static constexpr unsigned char kHeapTag = 0xFF;
    static constexpr unsigned char kArenaTag = 0xFE;
    static constexpr unsigned char kCountedArenaTag = 0xFD;
    static constexpr std::size_t kSizeOffset = 8;
    static_assert(sizeof(char*) == 8, "the heap form packs a 64-bit pointer");

    bool IsInline() const noexcept {
        return static_cast<unsigned char>(bytes_[kTagByte]) <= kInlineBytes;
    }
    void SetInlineSize(std::size_t size) noexcept {
        bytes_[kTagByte] = static_cast<char>(kInlineBytes - size);
    }
    char* HeapPointer() const noexcept {
        char* pointer = nullptr;
        std::memcpy(&pointer, bytes_, sizeof pointer);
        return pointer;
    }
    std::size_t HeapSize() const noexcept {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes_ + kSizeOffset, sizeof size);
        return size;
    }

    // Fills an empty (inline, size 0) text.
    void Assign(std::string_view text);
    // Points an empty text at `size` bytes held elsewhere, tagged `tag`.
    void SetOutOfLine(char* block, std::size_t size, unsigned char tag) noexcept;
    void Release() noexcept;
    // The shared arena ahead of arena-held bytes, or null.
    JsonSharedArena* ArenaOwner() const noexcept {
        JsonSharedArena* owner = nullptr;
        std::memcpy(&owner, HeapPointer() - sizeof owner, sizeof owner);
        return owner;
    }
    // An uncounted arena-held text counts itself once its arena is sealed.
    void TakeArenaReference() noexcept {
        JsonSharedArena* const owner = ArenaOwner();
        if (owner != nullptr && owner->Sealed()) {
            owner->AddReference();
            bytes_[kTagByte] = static_cast<char>(kCountedArenaTag);
        }
    }

    char bytes_[16] = {};
};

static_assert(sizeof(JsonText) == 16);

// For test failure messages.
std::ostream& operator<<(std::ostream& out, const JsonText& text);

}  // namespace vorelix::json
