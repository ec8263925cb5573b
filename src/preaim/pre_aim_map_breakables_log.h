#pragma once
// FormatMapBreakablesLog: the reason text of the map clean-up pass's debug lines (collection,
// each removal, each batch): "map=<map> candidates=<n> begin=<b> end=<e> success=true|false",
// then " error=" and the error's first kMapBreakablesLogErrorBytes bytes (cut at a character
// boundary) when there is an error. The map and the error go in as given: the line that prints
// the text makes it console-safe.
//
// Pure; any thread. Out of memory gives an empty text; nothing throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::preaim {

inline constexpr std::size_t kMapBreakablesLogErrorBytes = 96;

std::string FormatMapBreakablesLog(std::string_view map, std::uint64_t candidates,
                                   std::uint64_t begin, std::uint64_t end, bool success,
                                   std::string_view error) noexcept;

}  // namespace vorelix::preaim
