// The map clean-up pass's reason text: the fields in order, success as true/false, the error
// only when there is one and cut to 96 bytes without splitting a character, full 64-bit counts.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "preaim/pre_aim_map_breakables_log.h"

namespace vorelix::preaim {
namespace {

TEST(PreAimMapBreakablesLogTest, FieldsInOrderAndTheErrorCut) {
    const std::string long_error = std::string(90, 'e') + std::string(30, 'f');
    // 95 bytes, then a 2-byte character across the limit.
    const std::string split_error = std::string(95, 'g') + "\xC3\xA9" + "h";
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::string map;
        std::uint64_t candidates;
        std::uint64_t begin;
        std::uint64_t end;
        bool success;
        std::string error;
        std::string expected;
    };
    const Case cases[] = {
        {"failed removal, long error", "de_nuke", 3, 1, 2, false, long_error,
         "map=de_nuke candidates=3 begin=1 end=2 success=false error=" + std::string(90, 'e') +
             std::string(6, 'f')},
        {"no error", "de_nuke", 3, 0, 3, true, "",
         "map=de_nuke candidates=3 begin=0 end=3 success=true"},
        {"error of 96 bytes whole", "de_mirage", 0, 0, 0, true, std::string(96, 'x'),
         "map=de_mirage candidates=0 begin=0 end=0 success=true error=" + std::string(96, 'x')},
        {"character not split", "de_mirage", 1, 0, 1, false, split_error,
         "map=de_mirage candidates=1 begin=0 end=1 success=false error=" + std::string(95, 'g')},
        {"empty map, full counts", "", kMax, kMax, kMax, false, "",
         "map= candidates=18446744073709551615 begin=18446744073709551615 "
         "end=18446744073709551615 success=false"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatMapBreakablesLog(c.map, c.candidates, c.begin, c.end, c.success, c.error),
                  c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace vorelix::preaim
