// The client commands that put a player onto a lineup: the height the pose is lowered by and the
// "setpos" and "setang" commands rebuilt from the lineup's pose text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/tools/lineup_teleport_commands.h"

namespace vorelix::nades {
namespace {

// Two conditions lead to 64 and either is enough: the world flag, whatever the source, or a source
// type that equals "pro" in full, ignoring case. Spaces are not trimmed and a longer or shorter
// word does not match, so " pro" and "pros" give 44.
TEST(LineupTeleportCommandsTest, HeightOffsetIs64ForWorldAndProLineups) {
    const struct {
        bool fromWorld;
        std::string_view sourceType;
        float offset;
    } cases[] = {
        {false, "", 44},        {false, "official", 44}, {false, "mine", 44}, {true, "", 64},
        {true, "official", 64}, {false, "pro", 64},      {false, "PRO", 64},  {false, "pRo", 64},
        {false, " pro", 44},    {false, "pro ", 44},     {false, "pros", 44}, {false, "pr", 44},
    };
    for (const auto& c : cases) {
        NadesItem item;
        item.positionFromWorldCoordinates = c.fromWorld;
        item.sourceType = c.sourceType;
        EXPECT_EQ(LineupTeleportHeightOffset(item), c.offset)
            << c.fromWorld << " '" << c.sourceType << "'";
    }
}

// The text is split at semicolons and the pieces keep their order. Three numbers must follow the
// six-byte name, so "setposition 1 2 3" fails on the rest of the word. A NaN angle drops just its
// own piece, but an unusable position empties the whole result; 1e39 is one, being too large for a
// float. The range applies to the lowered height: -9999990 becomes -10000034 and is refused,
// -9999900 becomes -9999944 and passes.
TEST(LineupTeleportCommandsTest, CommandsAreRebuiltFromThePoseText) {
    const struct {
        std::string_view pos;
        float height;
        // Numbers are printed with six significant digits, so 1234.5678 comes out as 1234.57, and
        // 1e3 lowered by 44 as 956.
        std::vector<std::string> commands;
        // The last position in the text, already lowered. It stays empty when there is none, even
        // if a turn is returned.
        std::optional<NadesFloatVector3> position;
    } cases[] = {
        {"setpos 100 200 300;setang 10 20 0",
         44,
         {"setpos 100 200 256", "setang 10 20 0"},
         NadesFloatVector3{100, 200, 256}},
        {"setpos 100 200 300;setang 10 20 0",
         64,
         {"setpos 100 200 236", "setang 10 20 0"},
         NadesFloatVector3{100, 200, 236}},
        {"SETPOS 1 2 3", 44, {"setpos 1 2 -41"}, NadesFloatVector3{1, 2, -41}},
        {"  SetPos\t1 2 3 ;  sEtAnG 4 5 6  ",
         44,
         {"setpos 1 2 -41", "setang 4 5 6"},
         NadesFloatVector3{1, 2, -41}},
        // Only the first six bytes name the command.
        {"setpos1 2 3", 44, {"setpos 1 2 -41"}, NadesFloatVector3{1, 2, -41}},
        {"setpos 1 2", 44, {}, std::nullopt},
        {"setpos 1 2 3 4", 44, {}, std::nullopt},
        {"setang 1 2 3", 44, {"setang 1 2 3"}, std::nullopt},
        {"setang 1 2;setpos 7 8 9", 44, {"setpos 7 8 -35"}, NadesFloatVector3{7, 8, -35}},
        {"setpos 1 2 3;setpos 4 5 6",
         44,
         {"setpos 1 2 -41", "setpos 4 5 -38"},
         NadesFloatVector3{4, 5, -38}},
        {"setang 9 8 7;setpos 4 5 6",
         64,
         {"setang 9 8 7", "setpos 4 5 -58"},
         NadesFloatVector3{4, 5, -58}},
        {"setpos 1234.5678 -0.5 1e3",
         44,
         {"setpos 1234.57 -0.5 956"},
         NadesFloatVector3{1234.5678F, -0.5F, 956}},
        // Every other piece, and a piece that does not parse, is dropped.
        {"echo hi; setpos 1 2 64 ;quit;setposition 1 2 3;setpos abc 1 2;setang 1 2 nan;"
         "setang 1 2 3",
         44,
         {"setpos 1 2 20", "setang 1 2 3"},
         NadesFloatVector3{1, 2, 20}},
        {"setpos 1 2 3;say hi;", 44, {"setpos 1 2 -41"}, NadesFloatVector3{1, 2, -41}},
        {"", 44, {}, std::nullopt},
        {" \t ", 44, {}, std::nullopt},
        {";;", 44, {}, std::nullopt},
        {"set", 44, {}, std::nullopt},
        // A position that is no place in the world leaves nothing to run, not even the turn.
        {"setpos nan 0 0;setang 1 2 3", 44, {}, std::nullopt},
        {"setang 1 2 3;setpos 0 -inf 0", 44, {}, std::nullopt},
        {"setpos 0 0 INFINITY;setang 1 2 3", 44, {}, std::nullopt},
        {"setpos 1e39 0 0;setang 1 2 3", 44, {}, std::nullopt},
        {"setpos 1 2 3;setpos 0 0 -1e300", 44, {}, std::nullopt},
        {"setpos 2e7 0 0;setang 1 2 3", 44, {}, std::nullopt},
        {"setpos 0 0 -9999990;setang 1 2 3", 44, {}, std::nullopt},
        {"setpos 0 0 -9999900;setang 1 2 3",
         44,
         {"setpos 0 0 -9.99994e+06", "setang 1 2 3"},
         NadesFloatVector3{0, 0, -9999944}},
    };
    for (const auto& c : cases) {
        const LineupTeleportCommands built = BuildLineupTeleportCommands(c.pos, c.height);
        EXPECT_EQ(built.commands, c.commands) << "'" << c.pos << "'";
        // Checked apart from the text because it keeps float precision: -9999944 is printed as
        // -9.99994e+06, which would read back as -9999940.
        EXPECT_EQ(built.position, c.position) << "'" << c.pos << "'";
    }
}

}  // namespace
}  // namespace vorelix::nades
