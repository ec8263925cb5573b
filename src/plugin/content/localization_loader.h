#pragma once
// Load's localization bring-up: the four locale bundles read from the content pack into the
// Localizer, "en" the default and the fallback.
//
// The localizer is reset first. Each row {locale, content path} in order: a closed store or an
// entry the pack lacks fails with "ContentPack is missing localization locale <locale>."; any
// other failed read or an empty entry with "Localization ContentLease failed for locale
// <locale>: <pack status name>."; a bundle the localizer refuses keeps the localizer's
// sentence. After the last row the default locale's bundle must be loaded, else "Localization
// fallback locale did not become ready.". Every failure resets the localizer, so no partial
// set of bundles stays; an exception gives "Localization loading raised an unexpected
// exception.". The read bytes are zero-filled before they are released, also on failure.
//
// Game thread (Load).

#include <array>
#include <string>
#include <string_view>

#include "content/packed_content_store.h"
#include "i18n/localizer.h"

namespace vorelix::plugin {

struct LocalizationBundleRow {
    std::string_view locale;
    std::string_view path;  // normalised content path
};

inline constexpr std::array<LocalizationBundleRow, 4> kLocalizationBundles = {{
    {"en", "scripts/ai/_v/00/0000000000000101.jsonc"},
    {"zh-CN", "scripts/ai/_v/00/0000000000000102.jsonc"},
    {"pt-BR", "scripts/ai/_v/00/0000000000000103.jsonc"},
    {"ru", "scripts/ai/_v/00/0000000000000104.jsonc"},
}};

bool LoadLocalizationBundles(const content::PackedContentStore& store, i18n::Localizer& localizer,
                             std::string& error) noexcept;

}  // namespace vorelix::plugin
