#include "nades/tools/nades_lineup_data.h"

#include "runtime/text_trim.h"

namespace vorelix::nades {

std::string NormalizeDataSource(std::string_view source) {
    const std::string_view trimmed = runtime::TrimWhitespace(source);
    for (const std::string_view known : {"official", "mine", "pro"}) {
        if (runtime::EqualsIgnoreCase(trimmed, known)) {
            return std::string(known);
        }
    }
    if (runtime::EqualsIgnoreCase(trimmed, "my")) {
        return "mine";
    }
    return "official";
}

}  // namespace vorelix::nades
