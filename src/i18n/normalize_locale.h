#pragma once
// Locale tags as the bundles are keyed: pt_BR, PT-br and pt all address "pt-br".

#include <string>
#include <string_view>

namespace vorelix::i18n {

// Lower-cases the first 16 bytes of `locale` (the rest is never examined), turns "_" into "-"
// and maps the zh, pt, ru and en families onto "zh-cn", "pt-br", "ru" and "en"; other tags stay
// as they are ("de-de"). Returns an empty text, meaning invalid, for an empty input or one
// whose first 16 bytes hold anything but ASCII letters, digits, "-" and "_". Reentrant.
std::string NormalizeLocale(std::string_view locale);

}  // namespace vorelix::i18n
