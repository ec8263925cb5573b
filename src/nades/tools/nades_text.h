#pragma once
// The Nades core's text helpers that other areas call too. No state, no threads; nothing throws
// to its caller. Comparisons and case changes are ASCII only ('A'..'Z', 'a'..'z'); every other
// byte, UTF-8 sequences included, passes unchanged.
//
// Shared definitions serve where their rules are these (one definition each):
// - the map-name forms live in training/session/map_display_name.h, below the modules, since the
//   training coordinator and the plug-in's notices use them too;
// - TrimWhitespace is runtime/text_trim.h's;
// - TranslateOrFallback is i18n/text_placeholders.h's.
// FormatLocalized is the Nades core's own: its fallback fills placeholders index by index and
// leaves braces unescaped, unlike the lenient filler of i18n.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "i18n/text_placeholders.h"
#include "nades/tools/nades_item_translation.h"
#include "runtime/text_trim.h"
#include "training/session/map_display_name.h"

namespace vorelix::i18n {
class Localizer;
}
namespace vorelix::training {
class StartTrainingPayload;
}

namespace vorelix::nades {

struct NadesItem;

using runtime::TrimWhitespace;
using training::GetMapDisplayName;
using training::NadesMapList;
using training::NadesMapRow;
using training::NormalizeNadesMapName;

// The localizer's text for `key` in `locale` when it is non-empty and not the key itself;
// otherwise, with no localizer, or on any failure, a copy of the fallback (empty when even that
// copy fails).
using i18n::TranslateOrFallback;

// The payload's locale when it is non-empty, else "en". The view lives as long as the payload.
std::string_view PayloadLocaleOrDefault(const training::StartTrainingPayload& payload) noexcept;

// The longest text the fallback of FormatLocalized may grow to while it is filled.
inline constexpr std::size_t kMaxFormattedTextBytes = 65536;

// Localizer::Format of `key` when a localizer is given and its text is non-empty and not the key
// itself. Otherwise the fallback with, for each index i from 0 up, every "{i}" replaced by
// args[i], searching on after each inserted text: an argument is never searched for its own
// placeholder but is for the later ones. Placeholders without an argument stay; braces are not
// escaped. Arguments that hold later placeholders multiply the text at each index, so a fill that
// would grow it past kMaxFormattedTextBytes stops there and gives an empty text. Empty on any
// failure.
std::string FormatLocalized(i18n::Localizer* localizer, std::string_view locale,
                            std::string_view key, std::span<const std::string_view> args,
                            std::string_view fallback) noexcept;

// The first entry whose locale key, trimmed of white space, equals `locale`, trimmed the same
// way, ignoring ASCII case; null for an empty locale or no such entry.
const NadesItemTranslation* FindTranslationForLocale(
    std::span<const NadesItemTranslation> translations, std::string_view locale) noexcept;

// The translation a lineup's texts use: `locale` itself; its part before the first '-' (when the
// '-' is not its first character); for a trimmed locale of two or more characters beginning
// "zh" in any case, "zh-CN" then "zh"; "en"; else the first entry; null when there is none.
const NadesItemTranslation* FindNadesItemTranslation(
    std::span<const NadesItemTranslation> translations, std::string_view locale) noexcept;
// The same over a lineup's translations; the entry lives as long as the item's list.
const NadesItemTranslation* FindNadesItemTranslation(const NadesItem& item,
                                                     std::string_view locale) noexcept;

}  // namespace vorelix::nades
