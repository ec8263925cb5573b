/*
 * Turns source names and optional texts into plain strings, with fixed fallbacks.
 */
#include "nades/tools/nades_lineup_data.h"

#include "runtime/text_trim.h"

namespace vorelix::nades {

std::string NormalizeDataSource(std::string_view source) {
    const std::string_view trimmed = runtime::TrimWhitespace(source);
    for (const std::string_view known : {"official", "mine", "pro"}) {
        if (runtime::EqualsIgnoreCase(trimmed, known)) {
            // Gives back the listed spelling, so " PRO " becomes "pro".
            return std::string(known);
        }
    }
    if (runtime::EqualsIgnoreCase(trimmed, "my")) {
        return "mine";
    }
    return "official";
}

std::string DataSourceOrOfficial(const std::optional<std::string>& source) {
    // A present but empty source stays empty; absence alone gives "official".
    return source.has_value() ? *source : std::string("official");
}

std::string OptionalTextOrEmpty(const std::optional<std::string>& text) {
    return text.has_value() ? *text : std::string();
}

}  // namespace vorelix::nades
