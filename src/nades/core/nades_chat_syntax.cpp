#include "nades/core/nades_chat_syntax.h"

#include <array>

#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

constexpr std::array<std::string_view, 3> kModuleWords = {"nades", "nade", "css_nades"};

}  // namespace

bool MatchesDotCommand(std::string_view text, std::string_view word) noexcept {
    const std::string_view trimmed = runtime::TrimWhitespace(text);
    return !trimmed.empty() && trimmed.front() == '.' &&
           runtime::EqualsIgnoreCase(trimmed.substr(1), word);
}

std::size_t IsNadesCommandAlias(const commands::ChatCommandTokens& tokens) noexcept {
    if (tokens.count == 0) {
        return 0;
    }
    for (const std::string_view word : kModuleWords) {
        if (runtime::EqualsIgnoreCase(tokens.tokens[0], word)) {
            return 1;
        }
    }
    return 0;
}

std::string_view ChatRestAfterTokens(std::string_view text, std::size_t count) noexcept {
    std::string_view rest = runtime::TrimWhitespace(text);
    if (!rest.empty() && (rest.front() == '!' || rest.front() == '.' || rest.front() == '/')) {
        rest.remove_prefix(1);
    }
    for (std::size_t skipped = 0; skipped < count; ++skipped) {
        rest = runtime::TrimWhitespace(rest);
        if (rest.empty()) {
            return {};
        }
        std::size_t end = 0;
        while (end < rest.size() && !runtime::IsTrimmedSpace(rest[end])) {
            ++end;
        }
        rest.remove_prefix(end);
    }
    return runtime::TrimWhitespace(rest);
}

}  // namespace vorelix::nades
