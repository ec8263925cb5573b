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
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("JsonText is too long");
    }
    char* block = static_cast<char*>(::operator new(text.size()));
    std::memcpy(block, text.data(), text.size());
    const auto size = static_cast<std::uint32_t>(text.size());
    std::memcpy(bytes_, &block, sizeof block);
    std::memcpy(bytes_ + kSizeOffset, &size, sizeof size);
    bytes_[kTagByte] = static_cast<char>(kHeapTag);
}

void JsonText::Release() noexcept {
    if (!IsInline()) {
        ::operator delete(HeapPointer());
    }
}

std::ostream& operator<<(std::ostream& out, const JsonText& text) {
    return out << text.view();
}

}  // namespace vorelix::json
