/*
 * Checks the text format of prefire scenes at two levels: one pose string through
 * ParsePrefirePose, and a whole scene through ParsePrefireScene. A scene is a settings line, a
 * start pose, then lines read as targets, guide points, directives or comments. Most tests run a
 * table of inputs, with Scene assembling the text and ExpectDefault checking the record after a
 * refusal. The two parsers treat their error string differently on success: the pose parser leaves
 * it alone, while the scene parser clears it. Refusals are compared by their full sentence, so a
 * changed message in the parser fails here.
 */
#include "content/scenario/prefire_scene.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorelix::content {
namespace {

// A setpos height is read as eye height, 64 above the stored z, so this pose stores z 20 (84 -
// 64). The x of 10 matters to ExpectDefault: a start pose left behind after a refusal would show
// there as a non-zero x.
constexpr const char* kStart = "setpos 10 20 84;setang 1 2 3";
// Stored with z 300 (364 - 64). The crouching value is a third segment after the second semicolon,
// and it may also be left out, as in kStart.
constexpr const char* kTarget = "setpos 100 200 364;setang 4 5 6;false";

// Puts kStart on the second line, so a case varies the settings and what follows the start pose.
// Every line gets a line feed, the last one too; cases about a missing final line feed, CR line
// ends or a bad start pose write their text by hand. An empty `rest` gives a scene with no
// targets.
std::string Scene(const std::string& settings, const std::vector<std::string>& rest) {
    std::string text = settings + "\n" + kStart + "\n";
    for (const std::string& line : rest) {
        text += line + "\n";
    }
    return text;
}

// States what a refused parse must leave behind: nothing of the caller's earlier record and
// nothing read before the breach was met. It uses EXPECT rather than ASSERT, so one run reports
// each field that was left over, with `name` telling which table row it was.
void ExpectDefault(const PreAimPractice& practice, const char* name) {
    EXPECT_TRUE(practice.id.empty()) << name;
    EXPECT_TRUE(practice.display_name.empty()) << name;
    EXPECT_TRUE(practice.targets.empty()) << name;
    EXPECT_TRUE(practice.guide_points.empty()) << name;
    EXPECT_EQ(practice.bot_count, 0) << name;
    EXPECT_EQ(practice.spawn_ratio, 0.0F) << name;
    EXPECT_FALSE(practice.has_bot_model) << name;
    // One coordinate stands for the start pose, which works because kStart has x 10 and not 0.
    EXPECT_EQ(practice.start_pose.x, 0.0F) << name;
}

// Covers the setpos/setang form and the legacy form of six bare numbers. They differ in height:
// "setpos 1 2 67" stores z 3, while the legacy "1 2 67" keeps 67. Converting a line from one form
// to the other must therefore shift z by 64.
TEST(PrefirePoseTest, ReadsBothFormsAndRefusesEachBreachWithItsSentence) {
    struct Pose {
        float x, y, z, pitch, yaw, roll;
        bool crouching;
    };
    // The refusals pin down which sentence wins. "true;false" puts the second crouching value in
    // its own segment and is called a duplicate, while "true false" within one segment is an
    // invalid value. One trailing semicolon is accepted, but a fourth segment as in ";true;x" is
    // blamed on the setang segment. A plus sign, hexadecimal, inf and nan are not numbers here,
    // though some standard parsers accept them.
    const struct {
        const char* text;
        std::optional<Pose> pose;  // unset: refused with `error`
        const char* error;
    } cases[] = {
        {"setpos 1 2 67;setang 4 5 6", Pose{1, 2, 3, 4, 5, 6, false}, ""},
        {"setpos 1 2 67;setang 4 5 6;true", Pose{1, 2, 3, 4, 5, 6, true}, ""},
        {"setpos 1 2 67;setang 4 5 6 TRUE", Pose{1, 2, 3, 4, 5, 6, true}, ""},
        {"  SETPOS 1 2 67 ; SetAng 4 5 6 ; False \r\n", Pose{1, 2, 3, 4, 5, 6, false}, ""},
        {"setpos\t-1.5e2 2 64;setang 0 -180 0 # a note", Pose{-150, 2, 0, 0, -180, 0, false}, ""},
        {"setpos 1 2 67;setang 4 5 6;", Pose{1, 2, 3, 4, 5, 6, false}, ""},
        {"1 2 67 4 5 6", Pose{1, 2, 67, 4, 5, 6, false}, ""},
        {"1 2 67 4 5 6 true", Pose{1, 2, 67, 4, 5, 6, true}, ""},
        {"1\t2 67 4 5 6 FALSE # comment", Pose{1, 2, 67, 4, 5, 6, false}, ""},
        {"setpos 1 2 3 setang 4 5 6", std::nullopt, "Prefire pose is missing its setang segment."},
        {"setpos 1 2;setang 4 5 6", std::nullopt, "Prefire setpos requires exactly three numbers."},
        {"setpos 1 2 3 4;setang 4 5 6", std::nullopt,
         "Prefire setpos requires exactly three numbers."},
        {"setpos 1 x 3;setang 4 5 6", std::nullopt, "Prefire setpos contains an invalid number."},
        {"setpos +1 2 3;setang 4 5 6", std::nullopt, "Prefire setpos contains an invalid number."},
        {"setpos 0x10 2 3;setang 4 5 6", std::nullopt,
         "Prefire setpos contains an invalid number."},
        {"setpos inf 2 3;setang 4 5 6", std::nullopt, "Prefire setpos contains an invalid number."},
        {"setpos nan 2 3;setang 4 5 6", std::nullopt, "Prefire setpos contains an invalid number."},
        {"setpos 1 2 3;setview 4 5 6", std::nullopt, "Prefire pose has an invalid setang segment."},
        {"setpos 1 2 3;setang 4 5 6;true;x", std::nullopt,
         "Prefire pose has an invalid setang segment."},
        {"setpos 1 2 3;setang 4 5", std::nullopt, "Prefire setang requires three valid numbers."},
        {"setpos 1 2 3;setang 4 five 6", std::nullopt,
         "Prefire setang requires three valid numbers."},
        {"setpos 1 2 3;setang 4 5 6 true;false", std::nullopt,
         "Prefire pose contains duplicate crouching values."},
        {"setpos 1 2 3;setang 4 5 6;yes", std::nullopt,
         "Prefire crouching value must be true or false."},
        {"setpos 1 2 3;setang 4 5 6 true false", std::nullopt,
         "Prefire crouching value must be true or false."},
        {"1 2 3 4 5", std::nullopt, "Prefire legacy pose requires six valid numbers."},
        {"1 2 3 4 5 x", std::nullopt, "Prefire legacy pose requires six valid numbers."},
        {"", std::nullopt, "Prefire legacy pose requires six valid numbers."},
        {"1 2 3 4 5 6 crouch", std::nullopt,
         "Prefire legacy crouching value must be true or false."},
        {"1 2 3 4 5 6 true 7", std::nullopt, "Prefire legacy pose contains extra values."},
    };
    for (const auto& c : cases) {
        PrefirePose pose;
        std::string error = "untouched";
        const bool ok = ParsePrefirePose(c.text, pose, error);
        // Must be ASSERT: if a row meant to be refused were accepted, the code below would
        // dereference an unset `c.pose`. Stopping the test here prevents that.
        ASSERT_EQ(ok, c.pose.has_value()) << c.text << ": " << error;
        if (!ok) {
            EXPECT_EQ(error, c.error) << c.text;
            continue;
        }
        EXPECT_EQ(error, "untouched") << c.text;  // written only on failure
        const Pose& want = *c.pose;
        // Exact float comparison is sound because the table's numbers, and the results of taking
        // 64 from z, are small whole values that a float holds exactly.
        EXPECT_EQ(pose.x, want.x) << c.text;
        EXPECT_EQ(pose.y, want.y) << c.text;
        EXPECT_EQ(pose.z, want.z) << c.text;
        EXPECT_EQ(pose.pitch, want.pitch) << c.text;
        EXPECT_EQ(pose.yaw, want.yaw) << c.text;
        EXPECT_EQ(pose.roll, want.roll) << c.text;
        EXPECT_EQ(pose.crouching, want.crouching) << c.text;
    }
}

// Numbers go straight from the text to a correctly rounded float; a double narrowed to float
// would be undefined behaviour past the float range.
TEST(PrefirePoseTest, NumbersAreRoundedOnceAndOutOfRangeValuesAreRefused) {
    PrefirePose pose;
    std::string error;
    // The legacy form is used because it leaves z unshifted, so a value next to the float maximum
    // can be compared as written. 16777217 is 2^24 + 1, halfway between the floats 16777216 and
    // 16777218, and the tie goes to the even one, 16777216.
    ASSERT_TRUE(ParsePrefirePose("0.1 16777217 3.4028234e38 1e-3 -0 0", pose, error)) << error;
    EXPECT_EQ(pose.x, 0.1F);
    EXPECT_EQ(pose.y, 16777216.0F);
    EXPECT_EQ(pose.z, 3.4028234e38F);
    EXPECT_EQ(pose.pitch, 1e-3F);

    // Both ends of the range are refused: 1e39 is above the largest float, about 3.4e38, and 1e-50
    // is below the smallest one, about 1.4e-45, so it is not quietly read as 0. 1e300 would fit a
    // double but not a float. The sentences are the ones used for malformed numbers, so a caller
    // cannot tell the two apart.
    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"1e39 2 3 4 5 6", "Prefire legacy pose requires six valid numbers."},
        {"1 2 3 4 5 -1e39", "Prefire legacy pose requires six valid numbers."},
        {"1e-50 2 3 4 5 6", "Prefire legacy pose requires six valid numbers."},
        {"setpos 1e39 2 3;setang 4 5 6", "Prefire setpos contains an invalid number."},
        {"setpos 1 2 3;setang 4 5 1e300", "Prefire setang requires three valid numbers."},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(ParsePrefirePose(c.text, pose, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(PrefireSceneTest, ReadsTheEditorsFormLineByLine) {
    // A line's shape decides what it becomes: setpos lines after the start pose are targets, and
    // lines of three bare numbers are guide points. The botModel and sceneName lines set fields
    // although they start with a hash, while the authoringId and source lines are passed over as
    // comments.
    const std::string text =
        "5 0.600000024\n"
        "setpos 100.500000 -200.250000 164.000000;setang 2.000000 90.000000 0.000000\n"
        "# authoringId 3f2b8c1e-4d5a-4e6b-9c7d-0a1b2c3d4e5f\n"
        "# sourceSceneId 11111111-2222-4333-8444-555555555555\n"
        "# sourceSceneName Library Route\n"
        "# botModel CT\n"
        "# sceneName My Scene#2\n"
        "setpos 1.000000 2.000000 67.000000;setang 4.000000 5.000000 6.000000;true\n"
        "setpos -1.000000 -2.000000 -3.000000;setang 0.000000 180.000000 0.000000;false\n"
        "1.5 -2.25 100\n"
        "3.40282347e+38 0 -1e-05\n";
    PreAimPractice practice;
    // Seeded so the check below proves that a successful scene parse empties the string, unlike
    // ParsePrefirePose, which would leave "stale" in place.
    std::string error = "stale";
    ASSERT_TRUE(ParsePrefireScene("my_scene_2", text, practice, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(practice.id, "my_scene_2");
    // The id is the key passed in, while the shown name comes from the sceneName directive. The
    // hash inside "My Scene#2" belongs to the name and does not start a comment.
    EXPECT_EQ(practice.display_name, "My Scene#2");
    EXPECT_EQ(practice.bot_count, 5);
    // 0.600000024 and 0.6 round to the same float, so the comparison can be exact.
    EXPECT_EQ(practice.spawn_ratio, 0.6F);
    EXPECT_EQ(practice.start_pose.x, 100.5F);
    EXPECT_EQ(practice.start_pose.y, -200.25F);
    // 164 less the eye height of 64. The start pose gets the same shift as the targets.
    EXPECT_EQ(practice.start_pose.z, 100.0F);
    EXPECT_EQ(practice.start_pose.yaw, 90.0F);
    ASSERT_TRUE(practice.has_bot_model);
    EXPECT_EQ(practice.bot_model_team, training::TrainingTeam::kCT);
    ASSERT_EQ(practice.targets.size(), 2U);
    EXPECT_EQ(practice.targets[0].z, 3.0F);
    EXPECT_TRUE(practice.targets[0].crouching);
    // The shift also applies below zero: -3 - 64 = -67.
    EXPECT_EQ(practice.targets[1].z, -67.0F);
    EXPECT_FALSE(practice.targets[1].crouching);
    ASSERT_EQ(practice.guide_points.size(), 2U);
    EXPECT_EQ(practice.guide_points[0].x, 1.5F);
    EXPECT_EQ(practice.guide_points[0].y, -2.25F);
    EXPECT_EQ(practice.guide_points[0].z, 100.0F);  // no eye-height offset
    // The nine digits of 3.40282347e+38 round to the largest float, so the top of the range is
    // accepted here, while 1e39 is refused.
    EXPECT_EQ(practice.guide_points[1].x, 3.40282347e+38F);
    EXPECT_EQ(practice.guide_points[1].z, -1e-05F);
}

TEST(PrefireSceneTest, RefusesEachBreachWithItsSentenceAndLeavesADefaultRecord) {
    const std::string t = kTarget;
    constexpr const char* kKeyInvalid =
        "Prefire practice name contains a path separator, '..' or a control character.";
    // One byte past the limit; a key of 128 bytes is accepted in the test of the wider language.
    const std::string too_long_key(129, 'k');
    // Lines are sorted by token count: one, four or five tokens are unrecognized, three make a
    // guide point, and six or more are read as a legacy pose with that form's own sentences.
    // 4294967301 is 2^32 + 5, which would pass as 5 if cut to 32 bits. A second botModel is
    // refused even when it names the same team, and a trailing comment on that directive counts as
    // part of its value.
    const struct {
        const char* name;
        std::string key;
        std::string text;
        const char* error;
    } cases[] = {
        {"empty key", "", Scene("5 0.5", {t}), "Prefire practice name and content are required."},
        {"129-byte key", too_long_key, Scene("5 0.5", {t}),
         "Prefire practice name and content are required."},
        {"empty text", "k", "", "Prefire practice name and content are required."},
        {"a slash in the key", "a/b", Scene("5 0.5", {t}), kKeyInvalid},
        {"a backslash in the key", "a\\b", Scene("5 0.5", {t}), kKeyInvalid},
        {"a key of '..'", "..", Scene("5 0.5", {t}), kKeyInvalid},
        {"a line break in the key", "a\nb", Scene("5 0.5", {t}), kKeyInvalid},
        {"a delete byte in the key", "a\x7f", Scene("5 0.5", {t}), kKeyInvalid},
        {"two lines", "k", "5 0.5\nsetpos 1 2 3;setang 4 5 6",
         "Prefire practice requires settings, a start pose, and targets."},
        {"a settings line of a comment", "k", Scene(" # 5 0.5", {t}),
         "Prefire practice requires settings, a start pose, and targets."},
        {"settings, start and a final line feed", "k", Scene("5 0.5", {}),
         "Prefire practice contains no target poses."},
        {"bot count 65", "k", Scene("65 0.5", {t}),
         "Prefire settings require bot count 0-64 and spawn ratio 0-1."},
        {"bot count -1", "k", Scene("-1 0.5", {t}),
         "Prefire settings require bot count 0-64 and spawn ratio 0-1."},
        {"bot count past 32 bits", "k", Scene("4294967301 0.5", {t}),
         "Prefire settings require bot count 0-64 and spawn ratio 0-1."},
        {"bot count with a fraction", "k", Scene("5.0 0.5", {t}),
         "Prefire settings require bot count 0-64 and spawn ratio 0-1."},
        {"bot count with a plus", "k", Scene("+5 0.5", {t}),
         "Prefire settings require bot count 0-64 and spawn ratio 0-1."},
        {"ratio 1.01", "k", Scene("5 1.01", {t}),
         "Prefire settings require bot count 0-64 and spawn ratio 0-1."},
        {"ratio below 0", "k", Scene("5 -0.01", {t}),
         "Prefire settings require bot count 0-64 and spawn ratio 0-1."},
        {"ratio past the float range", "k", Scene("5 1e39", {t}),
         "Prefire settings require bot count 0-64 and spawn ratio 0-1."},
        {"ratio nan", "k", Scene("5 nan", {t}),
         "Prefire settings require bot count 0-64 and spawn ratio 0-1."},
        {"a third settings token", "k", Scene("5 0.5 1", {t}),
         "Prefire settings require bot count 0-64 and spawn ratio 0-1."},
        {"one settings token", "k", Scene("5", {t}),
         "Prefire settings require bot count 0-64 and spawn ratio 0-1."},
        {"a bad start pose", "k", "5 0.5\nsetpos 1 2;setang 4 5 6\n" + t + "\n",
         "Prefire setpos requires exactly three numbers."},
        {"a bad target", "k", Scene("5 0.5", {"setpos 1 2 3;setang 4 5 6;maybe"}),
         "Prefire crouching value must be true or false."},
        {"duplicate crouching values", "k", Scene("5 0.5", {"setpos 1 2 3;setang 4 5 6 true;true"}),
         "Prefire pose contains duplicate crouching values."},
        {"four tokens", "k", Scene("5 0.5", {t, "1 2 3 4"}),
         "Prefire practice contains an unrecognized data line."},
        {"one token", "k", Scene("5 0.5", {t, "1"}),
         "Prefire practice contains an unrecognized data line."},
        {"five tokens", "k", Scene("5 0.5", {t, "1 2 3 4 5"}),
         "Prefire practice contains an unrecognized data line."},
        {"a guide point with a word", "k", Scene("5 0.5", {t, "1 two 3"}),
         "Prefire guide point contains an invalid number."},
        {"a guide point past the float range", "k", Scene("5 0.5", {t, "1 2 1e39"}),
         "Prefire guide point contains an invalid number."},
        {"six numbers and a word", "k", Scene("5 0.5", {"1 2 3 4 5 6 up"}),
         "Prefire legacy crouching value must be true or false."},
        {"six numbers, true and more", "k", Scene("5 0.5", {"1 2 3 4 5 6 true 1"}),
         "Prefire legacy pose contains extra values."},
        {"botModel X", "k", Scene("5 0.5", {"# botModel X", t}),
         "Prefire botModel directive must appear once with T or CT."},
        {"botModel without a team", "k", Scene("5 0.5", {"# botModel", t}),
         "Prefire botModel directive must appear once with T or CT."},
        {"botModel with a comment", "k", Scene("5 0.5", {"# botModel T # bots", t}),
         "Prefire botModel directive must appear once with T or CT."},
        {"a second botModel naming the same team", "k",
         Scene("5 0.5", {"# botModel T", t, "# botModel T"}),
         "Prefire botModel directive must appear once with T or CT."},
        {"sceneName with '!'", "k", Scene("5 0.5", {"# sceneName Hi!", t}),
         "Prefire sceneName directive needs a safe name."},
        {"sceneName empty", "k", Scene("5 0.5", {"# sceneName   ", t}),
         "Prefire sceneName directive needs a safe name."},
        {"sceneName of 65 characters", "k",
         Scene("5 0.5", {"# sceneName " + std::string(65, 'n'), t}),
         "Prefire sceneName directive needs a safe name."},
        {"a second sceneName", "k", Scene("5 0.5", {"# sceneName A", "# sceneName B", t}),
         "Prefire sceneName directive needs a safe name."},
        {"no target, only guide points", "k", Scene("5 0.5", {"1 2 3"}),
         "Prefire practice contains no target poses."},
    };
    for (const auto& c : cases) {
        PreAimPractice practice;
        // The record starts out filled, so a parser that returned false without resetting it would
        // fail ExpectDefault. Two of these values, the 7 bots and the two empty targets, differ
        // from what the scenes themselves would give.
        practice.id = "old";
        practice.display_name = "old";
        practice.targets.resize(2);
        practice.bot_count = 7;
        std::string error = "stale";
        EXPECT_FALSE(ParsePrefireScene(c.key, c.text, practice, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        ExpectDefault(practice, c.name);
    }
}

// The other side of the refusal table: both ends of the ranges, tabs, CR line ends, a missing
// final line feed, blank lines and trailing comments. Single dots in a key are fine, since only
// ".." is refused. Changing a limit means changing its row here and its neighbour in the refusals.
TEST(PrefireSceneTest, AcceptsTheReadersWiderLanguage) {
    const std::string t = kTarget;
    const struct {
        const char* name;
        std::string key;
        std::string text;
        // Expected sizes of the two lists. In the row mixing both kinds of line, "1 2 3", a target
        // and "4 5 6 # g" give one target and two guide points, as the comment is dropped before
        // tokens are counted.
        std::size_t targets;
        std::size_t guides;
        std::int32_t bot_count;
        float ratio;
    } cases[] = {
        {"bot count 0 with ratio 0", "k", Scene("0 0", {t}), 1, 0, 0, 0.0F},
        {"bot count 64 with ratio 1", "k", Scene("64 1", {t}), 1, 0, 64, 1.0F},
        {"bot count -0 and an exponent ratio", "k", Scene("-0 5e-1", {t}), 1, 0, 0, 0.5F},
        {"tabs, CR line ends and a settings comment", "k",
         "3\t0.25 # bots\r\n" + std::string(kStart) + "\r\n" + t + "\r\n", 1, 0, 3, 0.25F},
        {"no final line feed", "k", "5 0.5\n" + std::string(kStart) + "\n" + t, 1, 0, 5, 0.5F},
        {"a comment after a target and blank lines", "k",
         Scene("5 0.5", {"", t + "  # first bot", "   ", "# just a note", t}), 2, 0, 5, 0.5F},
        {"unknown directives are comments", "k",
         Scene("5 0.5", {"# authoringId x", "#", "# sourceSceneName A B", t}), 1, 0, 5, 0.5F},
        {"a legacy target beside a modern one", "k", Scene("5 0.5", {"1 2 3 4 5 6", t}), 2, 0, 5,
         0.5F},
        {"guide points between targets", "k", Scene("5 0.5", {"1 2 3", t, "4 5 6 # g"}), 1, 2, 5,
         0.5F},
        {"a 128-byte key", std::string(128, 'k'), Scene("5 0.5", {t}), 1, 0, 5, 0.5F},
        {"a key with single dots and a space", "a.b c.", Scene("5 0.5", {t}), 1, 0, 5, 0.5F},
    };
    for (const auto& c : cases) {
        PreAimPractice practice;
        std::string error;
        ASSERT_TRUE(ParsePrefireScene(c.key, c.text, practice, error)) << c.name << ": " << error;
        EXPECT_EQ(practice.id, c.key) << c.name;
        // No row here has a sceneName directive, so the shown name falls back to the key.
        EXPECT_EQ(practice.display_name, c.key) << c.name;
        EXPECT_EQ(practice.targets.size(), c.targets) << c.name;
        EXPECT_EQ(practice.guide_points.size(), c.guides) << c.name;
        EXPECT_EQ(practice.bot_count, c.bot_count) << c.name;
        EXPECT_EQ(practice.spawn_ratio, c.ratio) << c.name;
        EXPECT_FALSE(practice.has_bot_model) << c.name;
    }
}

TEST(PrefireSceneTest, DirectiveWordsIgnoreCaseAndTheSpaceAfterTheHash) {
    // The team value ignores case too: "ct", "t" and "Ct" are accepted. Spaces around a scene name
    // are trimmed, but its inner spaces and letter case are kept. Rows that set no name expect the
    // key "k".
    const struct {
        const char* line;
        std::optional<training::TrainingTeam> team;
        const char* display_name;
    } cases[] = {
        {"# botModel ct", training::TrainingTeam::kCT, "k"},
        {"#BOTMODEL t", training::TrainingTeam::kT, "k"},
        {"  #  botmodel   Ct  ", training::TrainingTeam::kCT, "k"},
        {"#scenename Mid to B-2 _x", std::nullopt, "Mid to B-2 _x"},
        {"# SCENENAME  A#1 ", std::nullopt, "A#1"},
    };
    for (const auto& c : cases) {
        PreAimPractice practice;
        std::string error;
        ASSERT_TRUE(ParsePrefireScene("k", Scene("5 0.5", {c.line, kTarget}), practice, error))
            << c.line << ": " << error;
        EXPECT_EQ(practice.has_bot_model, c.team.has_value()) << c.line;
        // The team is compared only when a directive set it, since without one has_bot_model is
        // false and the row has no team to compare.
        if (c.team) {
            EXPECT_EQ(practice.bot_model_team, *c.team) << c.line;
        }
        EXPECT_EQ(practice.display_name, c.display_name) << c.line;
    }
}

// The two lists are counted separately, and the limit is inclusive: 4096 entries parse and the
// 4097th is refused.
TEST(PrefireSceneTest, TargetsAndGuidePointsStopAt4096Each) {
    const struct {
        const char* name;
        std::vector<std::string> before;  // what the scene needs besides the repeated line
        std::string line;
        const char* error;
    } limits[] = {
        {"targets", {}, kTarget, "Prefire practice exceeds the target limit."},
        {"guide points", {kTarget}, "1 2 3", "Prefire practice exceeds the guide-point limit."},
    };
    // The guide-point row needs a target in `before`, because a scene of guide points alone is
    // refused for having no targets. The target row starts empty, so that its repeated lines make
    // exactly 4096 targets.
    for (const auto& c : limits) {
        std::vector<std::string> lines = c.before;
        lines.insert(lines.end(), 4096, c.line);
        PreAimPractice practice;
        std::string error;
        ASSERT_TRUE(ParsePrefireScene("k", Scene("5 0.5", lines), practice, error))
            << c.name << ": " << error;
        // `c.line` is a std::string, so this compares text, not pointers, and picks the list that
        // the repeated line fills.
        EXPECT_EQ(c.line == kTarget ? practice.targets.size() : practice.guide_points.size(), 4096U)
            << c.name;
        lines.push_back(c.line);
        // The same record is passed again while it still holds 4096 entries, so ExpectDefault also
        // proves that going over the limit discards the earlier result instead of leaving a full
        // or shortened list.
        EXPECT_FALSE(ParsePrefireScene("k", Scene("5 0.5", lines), practice, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        ExpectDefault(practice, c.name);
    }
}

}  // namespace
}  // namespace vorelix::content
