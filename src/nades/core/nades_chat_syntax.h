#pragma once
// The Nades chat handler's classification of a line, without side effects: whether the line is
// exactly one dot command, whether its first token is the module word, and the text after a
// number of tokens. Words are compared with 'A'..'Z' folded to 'a'..'z' and nothing else folded;
// white space is runtime/text_trim.h's. Pure; any thread.

#include <cstddef>
#include <string_view>

#include "commands/chat_command_tokens.h"

namespace vorelix::nades {

// True when `text` without white space at either end is exactly '.' followed by `word`. Only
// '.' counts as the prefix: "!clear" and ".clear now" are not ".clear".
bool MatchesDotCommand(std::string_view text, std::string_view word) noexcept;

// 1 when the first token is "nades", "nade" or "css_nades", else 0 (no tokens included); the
// value is also the index of the token that follows the module word.
std::size_t IsNadesCommandAlias(const commands::ChatCommandTokens& tokens) noexcept;

// `text` trimmed, one leading '!', '.' or '/' dropped, `count` white-space separated tokens
// skipped, and the remainder trimmed: a view into `text`, empty when fewer tokens remain.
std::string_view ChatRestAfterTokens(std::string_view text, std::size_t count) noexcept;

}  // namespace vorelix::nades
