#pragma once
// The one form in which text from outside the plug-in (desktop-link names and fields, client
// button ids, chat text, file contents, map and player names from the engine) may reach a
// console line, so that no such text can end a line early, forge a "[VORELIX] " line of its own,
// or reorder what a viewer shows.
//
// The form, character by character of the input:
// - a byte below 0x20 or 0x7F as "\xNN" (two upper-case hexadecimal digits), "\n" as "\x0A";
// - a byte that does not start or belong to a strictly valid UTF-8 sequence (stray continuation,
//   overlong form, surrogate, value above U+10FFFF, truncated sequence) as "\xNN", one escape per
//   byte, decoding resuming at the next byte;
// - the backslash as "\\", so that a literal "\x0A" in the input reads "\\x0A";
// - the C1 controls U+0080-U+009F (U+0085 NEL among them), the line and paragraph separators
//   U+2028/U+2029 and the bidirectional controls U+202A-U+202E and U+2066-U+2069 as "\u{XXXX}"
//   (four upper-case hexadecimal digits), for example "\u{2028}";
// - every other character as it stands: valid multi-byte UTF-8 such as "é", "日本" or an emoji
//   stays raw.
// The result is valid UTF-8 and at most `limit` bytes: the text is cut before the first
// character whose raw bytes or escape would cross the limit, so that no character and no escape
// is ever split.
//
// Pure function; any thread. It fails only by std::bad_alloc.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorelix::runtime {

inline constexpr std::size_t kConsoleTextLimit = 256;

std::string ConsoleSafeText(std::string_view text, std::size_t limit = kConsoleTextLimit);

// The same form without its escapes, for outside text shown to players as it stands (names, a
// desktop's sentence): every character ConsoleSafeText would escape is dropped instead, bytes
// that are not UTF-8 included; the backslash stays as it is. Cut the same way: valid UTF-8 of at
// most `limit` bytes, never ending inside a character.
std::string ConsoleSafePlainText(std::string_view text, std::size_t limit = kConsoleTextLimit);

}  // namespace vorelix::runtime
