#include "nades/core/nades_loadout_choice.h"

#include <charconv>
#include <system_error>

namespace vorelix::nades {

std::optional<NadesLoadoutMenuId> ParseLoadoutMenuChoice(std::string_view id) noexcept {
    for (const NadesLoadoutSlotRow& row : kNadesLoadoutSlots) {
        if (id.starts_with(row.prefix)) {
            return NadesLoadoutMenuId{&row, id.substr(row.prefix.size())};
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> ParseLoadoutChoiceIndex(std::string_view number,
                                                   std::size_t choice_count) noexcept {
    // from_chars on an unsigned type takes no sign and no white space; only digits are left to
    // check, since it would stop at the first other byte.
    if (number.empty() || number.front() < '0' || number.front() > '9') {
        return std::nullopt;
    }
    std::size_t value = 0;
    const char* const end = number.data() + number.size();
    const auto [stop, failure] = std::from_chars(number.data(), end, value);
    if (failure != std::errc{} || stop != end || value >= choice_count) {
        return std::nullopt;
    }
    return value;
}

}  // namespace vorelix::nades
