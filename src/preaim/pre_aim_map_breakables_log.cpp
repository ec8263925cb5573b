#include "preaim/pre_aim_map_breakables_log.h"

#include <exception>

#include "runtime/character_boundary.h"

namespace vorelix::preaim {
namespace {

// Most texts fit without growing: the fields, a map name and a cut error.
constexpr std::size_t kMapBreakablesLogReserve = 192;

}  // namespace

std::string FormatMapBreakablesLog(std::string_view map, std::uint64_t candidates,
                                   std::uint64_t begin, std::uint64_t end, bool success,
                                   std::string_view error) noexcept {
    try {
        std::string text;
        text.reserve(kMapBreakablesLogReserve);
        text.append("map=").append(map);
        text.append(" candidates=").append(std::to_string(candidates));
        text.append(" begin=").append(std::to_string(begin));
        text.append(" end=").append(std::to_string(end));
        text.append(" success=").append(success ? "true" : "false");
        if (!error.empty()) {
            text.append(" error=").append(
                runtime::CutAtCharacterBoundary(error, kMapBreakablesLogErrorBytes));
        }
        return text;
    } catch (const std::exception&) {
        // Out of memory (or a text past the largest string): no reason rather than a cut one.
        return {};
    }
}

}  // namespace vorelix::preaim
