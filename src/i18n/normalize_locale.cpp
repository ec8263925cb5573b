/*
 * Reduces differently spelled locale tags to one form that can serve as a map key. It cleans the
 * tag byte by byte, then replaces it whole if it belongs to a known language family.
 */
#include "i18n/normalize_locale.h"

#include <array>
#include <cstddef>

namespace vorelix::i18n {
namespace {

constexpr std::size_t kLocaleExaminedBytes = 16;

struct LanguageMapping {
    std::string_view language;
    std::string_view canonical;
};

constexpr std::array<LanguageMapping, 4> kLanguageMappings = {{
    {"zh", "zh-cn"},
    {"pt", "pt-br"},
    {"ru", "ru"},
    {"en", "en"},
}};

// "english" must stay unmapped: the language has to end the tag or be followed by "-".
bool IsLanguageFamily(std::string_view tag, std::string_view language) {
    // The size test comes first and keeps the index in range. "en" and "en-us" match "en";
    // "english" does not.
    return tag.starts_with(language) &&
           (tag.size() == language.size() || tag[language.size()] == '-');
}

}  // namespace

std::string NormalizeLocale(std::string_view locale) {
    // Cutting comes before checking, so a bad byte at position 17 or later does not make the tag
    // invalid.
    const std::string_view examined = locale.substr(0, kLocaleExaminedBytes);
    std::string tag;
    tag.reserve(examined.size());
    for (const char c : examined) {
        if (c == '_' || c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            tag.push_back(c == '_' ? '-' : c);
        } else if (c >= 'A' && c <= 'Z') {
            tag.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            return {};
        }
    }
    // Runs on the cleaned tag, since the table holds only lower-case names.
    for (const auto& mapping : kLanguageMappings) {
        if (IsLanguageFamily(tag, mapping.language)) {
            return std::string(mapping.canonical);
        }
    }
    return tag;
}

}  // namespace vorelix::i18n
