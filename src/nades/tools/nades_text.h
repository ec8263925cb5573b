#pragma once
// The Nades text helpers: localized texts, locales, the translation and name of a lineup, and
// the grenade class of its type. No state, no threads; nothing throws to its caller but the
// allocation of a lineup's name or class text (std::bad_alloc). White space is space, tab, line
// feed, vertical tab, form feed and carriage return unless a function says otherwise.
// Comparisons and case changes are ASCII only ('A'..'Z', 'a'..'z'); every other byte, UTF-8
// sequences included, passes unchanged.
//
// Shared definitions serve where their rules are these (one definition each):
// - the map-name forms live in training/drills/map_names.h, below the modules, since the Spray
//   module and the plug-in's notices use them too;
// - TrimWhitespace and EqualsIgnoreCase are runtime/text_trim.h's;
// - TranslateOrFallback is i18n/text_placeholders.h's;
// - the grenade alias table is the grenade catalogue's (CanonicalGrenadeClass).
// FormatLocalized is the Nades core's own: its fallback fills placeholders index by index and
// leaves braces unescaped, unlike the lenient filler of i18n.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "i18n/text_placeholders.h"
#include "nades/tools/nades_item_translation.h"
#include "runtime/text_trim.h"
#include "training/drills/map_names.h"

namespace vorelix::i18n {
class Localizer;
}
namespace vorelix::training {
class StartTrainingPayload;
}

namespace vorelix::nades {

struct NadesItem;

using runtime::EqualsIgnoreCase;
using runtime::TrimWhitespace;
using training::GetMapDisplayName;
using training::NadesMapList;
using training::NadesMapRow;
using training::NormalizeNadesMapName;

// The localizer's text for `key` in `locale` when it is non-empty and not the key itself;
// otherwise, with no localizer, or on any failure, a copy of the fallback (empty when even that
// copy fails).
using i18n::TranslateOrFallback;

// The payload's locale when it is non-empty, else "en" (not trimmed). The view lives as long as
// the payload; a caller that keeps the locale copies it into a std::string.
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

// Whether a locale gets the Chinese texts: trimmed of white space, it has two or more bytes and
// begins "zh" in any case ("zh", " ZH-tw "; not "z" or "zx").
bool IsChineseLocale(std::string_view locale) noexcept;

// The first of the lineup's translations whose locale, trimmed, equals `locale`, trimmed,
// ignoring case; null for an empty locale or no such entry. The entry lives as long as the item's
// list.
const NadesItemTranslation* FindLineupTranslation(const NadesItem& item,
                                                  std::string_view locale) noexcept;

// The name a lineup is shown by. The translation is the first found of: `locale`; its part
// before the first '-' ("pt-BR" tries "pt"); for a Chinese locale "zh-CN", then "zh"; "en"; the
// first entry. Its name when that is not blank (returned untrimmed); a found entry with a blank
// name ends the search over translations. Then the item's type when not blank, its id when not
// empty (even blank), else "Unnamed lineup".
std::string ResolveLineupDisplayName(const NadesItem& item, std::string_view locale);

// The grenade weapon class of a lineup's type: the text trimmed of white space and lower-cased,
// then CanonicalGrenadeClass ("SMOKE " gives "weapon_smokegrenade", "Weapon_Knife" gives
// "weapon_knife", "nade" and the empty text give "weapon_smokegrenade").
std::string NormalizeGrenadeType(std::string_view type);

// A weapon name as a short key: trimmed of space, tab, carriage return and line feed only,
// lower-cased, and without a leading "weapon_" when more follows ("weapon_HEGrenade" gives
// "hegrenade"; "weapon_" stays "weapon_").
std::string TrimAndLowerAscii(std::string_view text);

// The precision a "%.*s" takes for `text`.
constexpr int PrintfLength(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

}  // namespace vorelix::nades
