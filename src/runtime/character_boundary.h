#pragma once
// A text cut to a byte limit without splitting a UTF-8 character (a split character shows as a
// broken glyph): the world texts' labels, whose 512-byte fields hold at most 511 bytes and a NUL.
// Pure function; any thread.

#include <cstddef>
#include <string_view>

namespace vorelix::runtime {

// `text` itself when it fits in `limit` bytes; else its longest prefix of at most `limit` bytes
// that does not end inside a UTF-8 sequence. Bytes that are not UTF-8 are cut where the limit
// falls.
std::string_view CutAtCharacterBoundary(std::string_view text, std::size_t limit) noexcept;

}  // namespace vorelix::runtime
