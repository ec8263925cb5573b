#include "plugin/players/position_chat_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vorelix::plugin {
namespace {

using namespace std::string_view_literals;

TEST(PositionChatCommand, MatchesOnlyTheTwoWordsWithTheirDotInAnyCase) {
    struct Row {
        std::string_view text;
        bool matches;
    };
    const Row rows[] = {
        {".gp", true},
        {".getpos", true},
        {".GP", true},
        {".GetPos", true},
        {"  .gp  ", true},
        {"\t\r\n.getpos\x01\x1f \x7f"sv, false},  // DEL is a byte of text
        {"\x01\t .gp\n\x1f"sv, true},
        {"\0.gp\0"sv, true},
        {".gp x", false},
        {".getpos 1", false},
        {".gp\xa0", false},  // a byte above 127 is not a blank
        {"\xc2\xa0.gp", false},
        {"!gp", false},
        {"/gp", false},
        {"!getpos", false},
        {"gp", false},
        {"getpos", false},
        {"..gp", false},
        {".g p", false},
        {".gpos", false},
        {".getposs", false},
        {".get", false},
        {"", false},
        {" \t\n", false},
        {".", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsGetPosCommand(row.text), row.matches) << '"' << row.text << '"';
    }
}

TEST(PositionChatCommand, PoseIsTheSetposLineWithSixFixedDecimals) {
    struct Row {
        players::PlayerVector position;
        players::PlayerVector angles;
        std::optional<std::string_view> text;
    };
    const Row rows[] = {
        {{0.0F, 0.0F, 0.0F},
         {0.0F, 0.0F, 0.0F},
         "setpos 0.000000 0.000000 0.000000;setang 0.000000 0.000000 0.000000"},
        {{-0.0F, -1.5F, -16384.25F},
         {-89.0F, -179.99F, -0.5F},
         "setpos -0.000000 -1.500000 -16384.250000;setang -89.000000 -179.990005 -0.500000"},
        // Each value is the float as it is, widened: 0.1f is not 0.1.
        {{0.1F, 128.0F, -64.5F},
         {10.0F, 90.0F, 0.0F},
         "setpos 0.100000 128.000000 -64.500000;setang 10.000000 90.000000 0.000000"},
        // Large values still fit: 16 digits before the point each.
        {{1e15F, -1e15F, 1e15F},
         {1e15F, -1e15F, 1e15F},
         "setpos 999999986991104.000000 -999999986991104.000000 999999986991104.000000;"
         "setang 999999986991104.000000 -999999986991104.000000 999999986991104.000000"},
        // 3e38 prints 39 digits before the point: six of them do not fit 159 bytes.
        {{3e38F, 3e38F, 3e38F}, {3e38F, 3e38F, 3e38F}, std::nullopt},
        // Two such values still fit (143 bytes); a third does not.
        {{3e38F, 3e38F, 0.0F},
         {0.0F, 0.0F, 0.0F},
         "setpos 300000000549775575777803994281145270272.000000 "
         "300000000549775575777803994281145270272.000000 0.000000;"
         "setang 0.000000 0.000000 0.000000"},
        {{3e38F, 3e38F, 0.0F}, {3e38F, 0.0F, 0.0F}, std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<std::string> pose = FormatPlayerPose(row.position, row.angles);
        if (!row.text) {
            EXPECT_EQ(pose, std::nullopt) << *pose;
            continue;
        }
        ASSERT_TRUE(pose.has_value()) << *row.text;
        EXPECT_EQ(*pose, *row.text);
        EXPECT_LE(pose->size(), 159u);
    }
}

}  // namespace
}  // namespace vorelix::plugin
