#pragma once
// The Nades core's text helpers that other areas call too: map names to their canonical and
// display forms, and a localized text with an English fallback. No state; nothing throws.
// Comparisons and case changes are ASCII only; every other byte passes unchanged.

#include <string>
#include <string_view>

#include "i18n/text_placeholders.h"

namespace vorelix::nades {

// Trimmed of spaces (0x20 only) and lower-cased; a name without '/' that does not begin with
// two letters and '_' (at four characters or more) gets "de_" in front. Empty stays empty.
std::string NormalizeNadesMapName(std::string_view map);

// The display name of `map`: the ten Nades maps by their table ("de_dust2" "Dust2" ...), an
// empty name "Unknown", any other the normalized name after its last '/', without a two-letter
// prefix and '_', with '_' as spaces and each word capitalised ("cs_office" "Office").
std::string GetMapDisplayName(std::string_view map);

// The localizer's text for `key` in `locale` when it is non-empty and not the key itself;
// otherwise, with no localizer, or on any failure, the fallback. One rule with the rest of the
// system (i18n/text_placeholders.h).
using i18n::TranslateOrFallback;

}  // namespace vorelix::nades
