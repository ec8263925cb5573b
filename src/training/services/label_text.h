#pragma once
// The text a bot debug label shows: at most 511 bytes, so that the 512-byte field always ends in
// a NUL. A longer text is cut at the last whole UTF-8 character within 511 bytes, never inside
// one (a split character would show as a broken glyph). Pure function; any thread.

#include <cstddef>
#include <string_view>

namespace vorelix::training {

// `text` itself when it fits in `limit` bytes; else its longest prefix of at most `limit` bytes
// that does not end inside a UTF-8 sequence. Bytes that are not UTF-8 are cut where the limit
// falls.
std::string_view CutAtCharacterBoundary(std::string_view text, std::size_t limit) noexcept;

}  // namespace vorelix::training
