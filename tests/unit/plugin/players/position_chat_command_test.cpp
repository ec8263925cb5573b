/*
 * Checks the chat command that answers a player with his own position and angles as one setpos and
 * setang line. The word matcher and the line formatter are free functions and are tested alone
 * with tables. The fixture then drives a prepared command through a fake reader whose lambdas look
 * at one changeable Sender, so a case swaps the Sender, speaks a line through Say and compares the
 * collected answers. The last tests cover a command that was not prepared and a command service
 * that refuses the registration.
 */
#include "plugin/players/position_chat_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_service.h"
#include "plugin/players/position_chat_text.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "unit/plugin/console_capture.h"

namespace vorelix::plugin {
namespace {

using namespace std::string_view_literals;

TEST(PositionChatCommand, MatchesOnlyTheTwoWordsWithTheirDotInAnyCase) {
    struct Row {
        std::string_view text;
        bool matches;
    };
    // Blanks around the word are the bytes up to 0x20, so 0x01, 0x1f and NUL are trimmed while
    // 0x7f and 0xa0 make the line something else. The sv suffix gives a literal its full length;
    // without it the row that begins with NUL would be an empty view.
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
        // No text means that the formatter must refuse the pose instead of cutting it short.
        std::optional<std::string_view> text;
    };
    // The words, spaces and semicolon take 19 bytes, and a value takes its digits plus seven for
    // the point and decimals. Six values of 1e15F make 19 + 6 * 22 + 2 minus signs = 153 bytes,
    // which fits in 159. Two of 3e38F and four zeros make 19 + 2 * 46 + 4 * 8 = 143; a third 3e38F
    // raises that to 181 and the pose is refused. Negative zero keeps its sign.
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
            // The streamed message is evaluated only when the comparison fails, and then the pose
            // has a value, so the dereference never meets an empty optional.
            EXPECT_EQ(pose, std::nullopt) << *pose;
            continue;
        }
        ASSERT_TRUE(pose.has_value()) << *row.text;
        EXPECT_EQ(*pose, *row.text);
        EXPECT_LE(pose->size(), 159u);
    }
}

// The sender as the fake reader answers for him: each read either gives its value or fails with
// its sentence (which may be empty).
struct Sender {
    bool resolves = true;
    bool bot = false;
    std::optional<bool> alive = true;  // none: the life state is unreadable
    // The eye and view angles differ by default, so the answer itself shows which of the two was
    // used.
    std::optional<players::PlayerVector> eyeAngles = players::PlayerVector{10.0F, 90.0F, 0.0F};
    std::optional<players::PlayerVector> viewAngles = players::PlayerVector{-5.0F, 45.0F, 0.0F};
    std::optional<players::PlayerVector> position = players::PlayerVector{1.0F, 2.0F, 3.0F};
    // The sentences are empty by default. The resolve and life state errors are copied out even
    // when empty; the other three leave the caller's string alone in that case.
    std::string resolveError;
    std::string aliveError;
    std::string eyeError;
    std::string viewError;
    std::string positionError;
};

// Holds a prepared command together with the fake sender it reads and the answers it gives. The
// callbacks point back into the fixture, and command_ is declared last so that it is destroyed
// before the members those callbacks use.
class PositionChatCommandTest : public ::testing::Test {
  protected:
    struct Answer {
        std::uint32_t slot;
        std::string text;
        bool operator==(const Answer&) const = default;
        // GoogleTest finds this function by argument lookup and prints a failed comparison as slot
        // and text instead of raw bytes.
        friend void PrintTo(const Answer& answer, std::ostream* out) {
            *out << answer.slot << ": \"" << answer.text << '"';
        }
    };

    // The captured console lines live outside the fixture, so lines of an earlier test would
    // otherwise show up in this one. Every fixture test starts with a prepared command, which is
    // why the unprepared case is a plain TEST.
    void SetUp() override {
        testing::CapturedLines().clear();
        command_.Prepare({.reader = Reader(),
                          .printChat =
                              [this](std::uint32_t slot, std::string_view text) {
                                  // A view owns no bytes, so the text is copied into the answer,
                                  // which is compared after the call has ended.
                                  answers_.push_back({slot, std::string(text)});
                              },
                          .print = &testing::CapturePrintf});
    }

    PositionReader Reader() {
        // Shared by the three vector reads. The value and sentence are passed in at each call, so
        // a Sender assigned after Prepare takes effect at once.
        const auto read = [this](const std::optional<players::PlayerVector>& value,
                                 const std::string& sentence, players::PlayerVector& out,
                                 std::string& error) {
            ++reads_;
            if (!value) {
                // A silent failure leaves the error string as it came in, so a sentence that an
                // earlier read put into the same string survives. The eye and view rows below
                // depend on this difference.
                if (!sentence.empty()) {
                    error = sentence;
                }
                return false;
            }
            out = *value;
            return true;
        };
        // The vector callbacks capture the read lambda by copy, because the local one is gone once
        // Reader returns. isBot and isAlive do not raise reads_; resolve and the vector reads do.
        return {
            .resolve = [this](const players::PlayerIdentity& speaker,
                              std::string& error) -> std::optional<players::PlayerRef> {
                ++reads_;
                if (!sender_.resolves) {
                    error = sender_.resolveError;
                    return std::nullopt;
                }
                // The reference carries the speaker's own slot and session id, as a real lookup of
                // the same session would need both.
                return players::PlayerRef{speaker.slot, speaker.sessionId};
            },
            .isBot = [this](const players::PlayerRef&) { return sender_.bot; },
            .isAlive =
                [this](const players::PlayerRef&, bool& alive, std::string& error) {
                    if (!sender_.alive) {
                        error = sender_.aliveError;
                        return false;
                    }
                    alive = *sender_.alive;
                    return true;
                },
            .eyeAngles =
                [this, read](const players::PlayerRef&, players::PlayerVector& out,
                             std::string& error) {
                    return read(sender_.eyeAngles, sender_.eyeError, out, error);
                },
            .viewAngles =
                [this, read](const players::PlayerRef&, players::PlayerVector& out,
                             std::string& error) {
                    return read(sender_.viewAngles, sender_.viewError, out, error);
                },
            .position =
                [this, read](const players::PlayerRef&, players::PlayerVector& out,
                             std::string& error) {
                    return read(sender_.position, sender_.positionError, out, error);
                },
        };
    }

    // Calls Handle directly, so no command service or registration is involved. The default slot 3
    // is the one that the expected answers name.
    commands::ChatDecision Say(std::string_view text, std::int32_t slot = 3) {
        return command_.Handle(
            {.speaker = {.slot = slot, .userId = 2, .sessionId = 77}, .text = text});
    }

    Sender sender_;
    int reads_ = 0;
    std::vector<Answer> answers_;
    PositionChatCommand command_;
};

TEST_F(PositionChatCommandTest, TheSenderIsAnsweredWithHisPoseOrWhyNot) {
    constexpr std::string_view kEyePose =
        "setpos 1.000000 2.000000 3.000000;setang 10.000000 90.000000 0.000000";
    struct Row {
        const char* name;
        Sender sender;
        std::string_view answer;
    };
    // Applies one change to a default Sender, which is a live human with everything readable, so a
    // row states just what differs from that.
    const auto with = [](auto change) {
        Sender sender;
        change(sender);
        return sender;
    };
    const Row rows[] = {
        {"a live human: the eye angles", {}, kEyePose},
        {"no eye angles: the view angles", with([](Sender& s) { s.eyeAngles.reset(); }),
         "setpos 1.000000 2.000000 3.000000;setang -5.000000 45.000000 0.000000"},
        {"unresolved", with([](Sender& s) {
             // The sentence is set on purpose: the answer must still be the general refusal, which
             // shows that the resolve error does not reach the player. The unreadable life state
             // below is checked the same way.
             s.resolves = false;
             s.resolveError = "Player is gone.";
         }),
         PositionChatCommand::kLiveHumanOnly},
        {"a bot", with([](Sender& s) { s.bot = true; }), PositionChatCommand::kLiveHumanOnly},
        {"dead", with([](Sender& s) { s.alive = false; }), PositionChatCommand::kLiveHumanOnly},
        {"the life state unreadable", with([](Sender& s) {
             s.alive.reset();
             s.aliveError = "Pawn is unreadable.";
         }),
         PositionChatCommand::kLiveHumanOnly},
        {"no angles: the view's sentence", with([](Sender& s) {
             // Both reads fail with a sentence, and the one from the later read, the view, is the
             // answer.
             s.eyeAngles.reset();
             s.eyeError = "Eye angles are unreadable.";
             s.viewAngles.reset();
             s.viewError = "View angles are unreadable.";
         }),
         "View angles are unreadable."},
        {"no angles, the view silent: the eye's sentence", with([](Sender& s) {
             // The view fails without a sentence, so the eye's remains. When both are silent, as
             // in the next row, the command's own constant is answered.
             s.eyeAngles.reset();
             s.eyeError = "Eye angles are unreadable.";
             s.viewAngles.reset();
         }),
         "Eye angles are unreadable."},
        {"no angles, no sentence", with([](Sender& s) {
             s.eyeAngles.reset();
             s.viewAngles.reset();
         }),
         PositionChatCommand::kAnglesUnreadable},
        {"no position: its sentence", with([](Sender& s) {
             s.position.reset();
             s.positionError = "Position is unreadable.";
         }),
         "Position is unreadable."},
        {"no position, no sentence", with([](Sender& s) { s.position.reset(); }),
         PositionChatCommand::kPositionUnreadable},
        {"a pose too long for its line", with([](Sender& s) {
             // With the default eye angles this makes 19 + 3 * 46 + 9 + 9 + 8 = 183 bytes, over
             // the 159 that a pose may have. The reads succeed here and the formatting is what
             // fails.
             s.position = players::PlayerVector{3e38F, 3e38F, 3e38F};
         }),
         PositionChatCommand::kPoseUnformatted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sender_ = row.sender;
        answers_.clear();
        EXPECT_EQ(Say(".getpos"), commands::ChatDecision::Consume);
        // Comparing the whole vector also proves that there is exactly one answer, sent to the
        // speaker's slot. The line is consumed whether he gets a pose or a refusal.
        EXPECT_EQ(answers_, (std::vector<Answer>{{3, std::string(row.answer)}}));
    }
}

TEST_F(PositionChatCommandTest, OtherLinesPassUnreadAndUnanswered) {
    for (const std::string_view line : {".gp x", "!gp", "/getpos", "gp", "nice one"}) {
        EXPECT_EQ(Say(line), commands::ChatDecision::Pass) << line;
    }
    // No player is looked up for an ordinary chat line: the text is judged before the reader is
    // used.
    EXPECT_EQ(reads_, 0);
    EXPECT_TRUE(answers_.empty());
}

TEST_F(PositionChatCommandTest, ASpeakerOutsideTheSlotsIsConsumedButNotAnswered) {
    // These are the values just below and just above the slots 0 to 63. The chat callback takes an
    // unsigned slot, where -1 would turn into 4294967295, so the command has to stop before it
    // answers.
    for (const std::int32_t slot : {-1, 64}) {
        EXPECT_EQ(Say(".gp", slot), commands::ChatDecision::Consume) << slot;
    }
    EXPECT_TRUE(answers_.empty());
}

TEST(PositionChatCommandPrepare, UnpreparedItPassesEveryLineAndRegistersNothing) {
    testing::CapturedLines().clear();
    PositionChatCommand command;
    // The text is an exact command word, so the pass comes from the missing Prepare and not from
    // the matcher.
    EXPECT_EQ(command.Handle({.speaker = {.slot = 0, .userId = 2, .sessionId = 1}, .text = ".gp"}),
              commands::ChatDecision::Pass);
    commands::CommandService commands;
    hooks::HookRegistry registry;
    hooks::HookGroup group(registry, "test");
    EXPECT_FALSE(command.Register(commands, group));
}

// Here the command is prepared and the service is not. The service's own sentence must follow the
// command's prefix, on a single console line.
TEST_F(PositionChatCommandTest, ARefusedRegistrationPrintsTheServicesSentence) {
    commands::CommandService unprepared;
    hooks::HookRegistry registry;
    hooks::HookGroup group(registry, "test");
    EXPECT_FALSE(command_.Register(unprepared, group));
    EXPECT_EQ(testing::CapturedLines(),
              (std::vector<std::string>{
                  std::string("[VORELIX] getpos chat command registration failed: ") +
                  commands::kChatNotReadyText}));
}

}  // namespace
}  // namespace vorelix::plugin
