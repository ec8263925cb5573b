// Any bytes as the Nades text helpers' inputs: a map name, a locale, a key, a fallback and up to
// twelve arguments, NUL-separated pieces of at most 256 bytes each. No crash, and every result
// stays within its bound: the canonical map name adds at most "de_", the display name never
// outgrows it (or "Unknown"), a trimmed view lies inside its argument, a translation is the
// bundle's text or the fallback, the filled fallback grows by at most an argument per
// placeholder of three or more bytes it replaces, stage by stage, and never past the formatter's
// bound however the arguments multiply it, and a lineup's translation is found alike from the
// item and from its list. The map name read as a grenade type gives a weapon class that stays
// itself when normalised again, and as a weapon key no longer text without capitals; a lineup's
// display name is one of its names, its type, its id or "Unnamed lineup".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/nades_text.h"
#include "runtime/text_trim.h"

namespace {

constexpr std::size_t kMaxPieceBytes = 256;
constexpr std::size_t kMaxArguments = 12;

constexpr std::string_view kBundle = R"({
  "nades.a": "A {0} and {1}",
  "nades.b": "B",
  "nades.self": "nades.self",
  "nades.empty": "",
  "nades.bad": "{"
})";

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorelix;
    // The pieces: map name, locale, key, fallback, then the arguments.
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> pieces;
    while (!rest.empty() && pieces.size() < 4 + kMaxArguments) {
        const std::size_t end = rest.find('\0');
        pieces.push_back(rest.substr(0, end));
        if (pieces.back().size() > kMaxPieceBytes) {
            return 0;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    const std::vector<std::string_view> args(
        pieces.begin() + std::min<std::size_t>(4, pieces.size()), pieces.end());
    pieces.resize(4);
    const std::string_view map = pieces[0];
    const std::string_view locale = pieces[1];
    const std::string_view key = pieces[2];
    const std::string_view fallback = pieces[3];

    const std::string normalized = nades::NormalizeNadesMapName(map);
    Check(normalized.size() <= map.size() + 3);
    Check(nades::NormalizeNadesMapName(normalized) == normalized);
    const std::string display = nades::GetMapDisplayName(map);
    Check(!display.empty() || !normalized.empty());
    Check(display.size() <= std::max<std::size_t>(normalized.size(), 8));

    for (const std::string_view text : {map, locale, key, fallback}) {
        const std::string_view trimmed = nades::TrimWhitespace(text);
        Check(Inside(trimmed, text));
        Check(trimmed == nades::TrimWhitespace(trimmed));
    }

    const std::string grenade = nades::NormalizeGrenadeType(map);
    Check(grenade.starts_with("weapon_") && nades::NormalizeGrenadeType(grenade) == grenade);
    Check(grenade.size() <= std::max<std::size_t>(map.size(), 19));
    const std::string weapon_key = nades::TrimAndLowerAscii(map);
    Check(weapon_key.size() <= map.size());
    Check(std::none_of(weapon_key.begin(), weapon_key.end(),
                       [](char c) { return c >= 'A' && c <= 'Z'; }));

    i18n::Localizer localizer;
    std::string error;
    Check(localizer.StoreBundle("en", kBundle, error));
    for (i18n::Localizer* with : {static_cast<i18n::Localizer*>(nullptr), &localizer}) {
        const std::string translated = nades::TranslateOrFallback(with, locale, key, fallback);
        Check(translated == fallback || (with != nullptr && translated != key &&
                                         !translated.empty() && translated.size() <= 64));

        const std::string formatted = nades::FormatLocalized(with, locale, key, args, fallback);
        // The filled fallback, or the localizer's text filled: a bundle text of at most 64 bytes,
        // or a missing key that its placeholders or "{{" and "}}" changed.
        double filled = static_cast<double>(fallback.size());
        std::size_t argument_bytes = 0;
        for (const std::string_view arg : args) {
            filled *= 1.0 + static_cast<double>(arg.size()) / 3.0;
            argument_bytes += arg.size();
        }
        Check(static_cast<double>(formatted.size()) <= filled ||
              (with != nullptr &&
               formatted.size() <= std::max<std::size_t>(64, key.size()) * (1 + argument_bytes)));
        if (with == nullptr) {
            Check(formatted.size() <= std::max(nades::kMaxFormattedTextBytes, fallback.size()));
        }
    }

    std::vector<nades::NadesItemTranslation> entries;
    for (const std::string_view piece : {key, fallback, std::string_view("en"), locale}) {
        nades::NadesItemTranslation entry;
        entry.locale = piece;
        entry.name = piece;
        entries.push_back(entry);
    }
    for (std::size_t count = 0; count <= entries.size(); ++count) {
        const std::span<const nades::NadesItemTranslation> list(entries.data(), count);
        const nades::NadesItemTranslation* found = nades::FindNadesItemTranslation(list, locale);
        Check(count == 0 ? found == nullptr : found != nullptr);
        if (found != nullptr) {
            Check(found >= list.data() && found < list.data() + list.size());
        }
        nades::NadesItem item;
        item.type = map;
        item.id = key;
        item.translations.assign(list.begin(), list.end());
        const std::string name = nades::ResolveLineupDisplayName(item, locale);
        Check(name == map || name == key || name == "Unnamed lineup" ||
              std::any_of(list.begin(), list.end(), [&name](const nades::NadesItemTranslation& e) {
                  return e.name == name;
              }));
        const nades::NadesItemTranslation* fromItem = nades::FindNadesItemTranslation(item, locale);
        Check(found == nullptr ? fromItem == nullptr
                               : fromItem == item.translations.data() + (found - list.data()));
        const nades::NadesItemTranslation* exact = nades::FindTranslationForLocale(list, locale);
        Check(exact == nullptr || runtime::EqualsIgnoreCase(nades::TrimWhitespace(exact->locale),
                                                            nades::TrimWhitespace(locale)));
    }
    return 0;
}
