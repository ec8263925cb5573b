// Field access and command reads: kinds checked before values, lists bounded by 128; the
// sample reader, which finds its fields once per message type.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_sample_reader.h"
#include "user_command.pb.h"
#include "user_command_variant.h"

namespace vorelix::movement {
namespace {

using testing::CommandVariant;
using testing::FieldProto;

// A command with every field the reads take set to a distinct value.
CUserCmdMessage FullCommand(int subtickMoves, int historyEntries) {
    CUserCmdMessage command;
    CUserCmdBase& base = *command.mutable_base();
    // Bit 60 is set so that a read through 32 bits would lose it and return only 0x21.
    base.mutable_buttons_pb()->set_buttonstate1(0x1000000000000021ULL);
    base.mutable_buttons_pb()->set_buttonstate2(0x22);
    base.mutable_buttons_pb()->set_buttonstate3(0x23);
    base.mutable_viewangles()->set_x(1.5f);
    base.mutable_viewangles()->set_y(-2.5f);
    base.mutable_viewangles()->set_z(3.5f);
    base.set_forwardmove(0.25f);
    base.set_leftmove(-0.75f);
    base.set_upmove(0.5f);
    base.set_impulse(101);
    // The variants further down can drop this field and the sample reader still returns the same
    // command, because none of its reads need it.
    base.set_weaponselect(7);
    base.set_random_seed(-5);
    base.set_mousedx(12);
    base.set_mousedy(-13);
    base.set_cmd_flags(0x40);
    // Above the largest signed 32-bit value, 2147483647, so a read through a signed type would not
    // give this number back.
    base.set_consumed_server_angle_changes(4000000000U);
    for (int index = 0; index < subtickMoves; ++index) {
        CUserCmdSubtickMove& move = *base.add_subtick_moves();
        // Counted from 1, so an entry's button tells its position: the 128th entry holds 128. No
        // entry holds 0, which is what an unset button would read as.
        move.set_button(static_cast<std::uint64_t>(index) + 1);
        move.set_pressed(index % 2 == 0);
        move.set_when(0.125f * static_cast<float>(index % 8));
        move.set_analog_forward_delta(0.5f);
        move.set_analog_left_delta(-0.5f);
        move.set_pitch_delta(static_cast<float>(index));
        move.set_yaw_delta(-static_cast<float>(index));
    }
    for (int index = 0; index < historyEntries; ++index) {
        CUserCmdInputHistoryEntry& entry = *command.add_input_history();
        const float f = static_cast<float>(index);
        // The x angle equals the entry's index, which lets the bound check recognise the last
        // entry that was kept.
        entry.mutable_view_angles()->set_x(f);
        entry.mutable_view_angles()->set_y(f + 0.1f);
        entry.mutable_view_angles()->set_z(f + 0.2f);
        entry.mutable_shoot_position()->set_x(f + 100.0f);
        entry.mutable_shoot_position()->set_y(f + 200.0f);
        entry.mutable_shoot_position()->set_z(f + 300.0f);
        entry.set_render_tick_fraction(0.25f);
        entry.set_player_tick_fraction(0.75f);
    }
    command.set_attack1_start_history_index(2);
    // Negative, but not -1, the value a fresh BotReplayUserCmd already holds, so an index that was
    // never read cannot pass for one that was.
    command.set_attack2_start_history_index(-3);
    return command;
}

// Each source field has its own value, so two fields swapped by a wrong name would fail the
// comparison. The result is compared as a whole, which also catches a member that was set without
// being listed in the expected value.
TEST(UserCmdReadTest, ReadCommandTakesEveryFieldFromItsOwnName) {
    const CUserCmdMessage command = FullCommand(2, 2);
    BotReplayUserCmd read;
    std::string error = "stale";
    ASSERT_TRUE(UserCmd::ReadCommand(&command, read, error)) << error;
    EXPECT_EQ(error, "");

    BotReplayUserCmd expected;
    expected.buttons = {0x1000000000000021ULL, 0x22, 0x23};
    expected.forwardMove = 0.25f;
    expected.leftMove = -0.75f;
    expected.upMove = 0.5f;
    expected.impulse = 101;
    expected.randomSeed = -5;
    expected.mouseDx = 12;
    expected.mouseDy = -13;
    expected.consumedServerAngleChanges = 4000000000U;
    expected.commandFlags = 0x40;
    expected.attack1StartHistoryIndex = 2;
    expected.attack2StartHistoryIndex = -3;
    expected.viewAngles = {1.5f, -2.5f, 3.5f};
    expected.inputHistory = {{{0.0f, 0.1f, 0.2f}, {100.0f, 200.0f, 300.0f}, 0.25f, 0.75f},
                             {{1.0f, 1.1f, 1.2f}, {101.0f, 201.0f, 301.0f}, 0.25f, 0.75f}};
    // Entry 0 has index 0: button 1, pressed, time 0 and no pitch or yaw. Entry 1 has button 2,
    // not pressed, time 0.125, pitch 1 and yaw -1. The -0.0f comes from negating index 0 and
    // compares equal to 0.0f.
    expected.subtickMoves = {{1, true, 0.0f, 0.5f, -0.5f, 0.0f, -0.0f},
                             {2, false, 0.125f, 0.5f, -0.5f, 1.0f, -1.0f}};
    EXPECT_EQ(read, expected);
}

TEST(UserCmdReadTest, ReadCommandResetsToDefaultsAndUnsetIndicesReadAsZero) {
    // The same object serves all three reads. It is filled first, so that a value or list entry
    // surviving a later read would show.
    BotReplayUserCmd read;
    std::string error;
    const CUserCmdMessage full = FullCommand(3, 3);
    ASSERT_TRUE(UserCmd::ReadCommand(&full, read, error));

    // An empty command reads as zero everywhere (the message's own defaults), lists emptied.
    const CUserCmdMessage empty;
    ASSERT_TRUE(UserCmd::ReadCommand(&empty, read, error)) << error;
    // The attack indices have two different empty values. A command that was read but leaves them
    // unset gives 0, the message's default, while a read that never got a message leaves the
    // struct's own -1.
    BotReplayUserCmd expected;
    expected.attack1StartHistoryIndex = 0;
    expected.attack2StartHistoryIndex = 0;
    EXPECT_EQ(read, expected);

    // A null message: the defaults (history indices -1) and the sentence.
    EXPECT_FALSE(UserCmd::ReadCommand(nullptr, read, error));
    EXPECT_EQ(error, "UserCmd protobuf message address is invalid.");
    EXPECT_EQ(read, BotReplayUserCmd{});
}

// Reading cuts a long list short and still succeeds, unlike the button override and the movement
// suppression, which refuse a command with more than 128 sub-tick entries.
TEST(UserCmdReadTest, ListsAreReadAsTheirFirst128Entries) {
    const CUserCmdMessage command = FullCommand(200, 200);
    BotReplayUserCmd read;
    std::string error;
    ASSERT_TRUE(UserCmd::ReadCommand(&command, read, error)) << error;
    ASSERT_EQ(read.subtickMoves.size(), 128U);
    ASSERT_EQ(read.inputHistory.size(), 128U);
    EXPECT_EQ(read.subtickMoves.front().button, 1U);
    // The entry at index 127 was given button 128, so the first 128 entries were kept, in order,
    // and not the last ones.
    EXPECT_EQ(read.subtickMoves.back().button, 128U);
    EXPECT_EQ(read.inputHistory.back().viewAngles[0], 127.0f);

    // ReadSubtickMoves takes the base message, not the whole command, and applies the same bound
    // when called directly.
    std::vector<UserCmdSubtickMove> moves;
    ASSERT_TRUE(UserCmd::ReadSubtickMoves(command.base(), moves, error));
    EXPECT_EQ(moves.size(), 128U);
}

// Every kind's sentence, reached through ReadCommand on a run-time copy of the message tree
// whose one field has another kind, another label, or is gone.
TEST(UserCmdReadTest, AFieldOfTheWrongKindGivesItsKindsSentence) {
    struct Case {
        const char* name;
        std::function<void(testing::FileProto&)> change;
        std::string error;
    };
    // The sentence names the kind the read expects, not the one it found: forwardmove declared as
    // int32 gives the float sentence. A repeated field counts as the wrong kind too, even when its
    // element type is right, while a list that is not repeated has a sentence with its own name.
    const Case cases[] = {
        {"float read as int32",
         testing::Retype("CUserCmdBase", "forwardmove", FieldProto::TYPE_INT32),
         "UserCmd protobuf float field has an unexpected type."},
        {"int32 read as float", testing::Retype("CUserCmdBase", "impulse", FieldProto::TYPE_FLOAT),
         "UserCmd protobuf int32 field has an unexpected type."},
        {"uint32 read as int32",
         testing::Retype("CUserCmdBase", "consumed_server_angle_changes", FieldProto::TYPE_INT32),
         "UserCmd protobuf uint32 field has an unexpected type."},
        {"uint64 read as uint32",
         testing::Retype("CUserCmdButtonState", "buttonstate2", FieldProto::TYPE_UINT32),
         "UserCmd protobuf uint64 field has an unexpected type."},
        {"bool read as int32",
         testing::Retype("CUserCmdSubtickMove", "pressed", FieldProto::TYPE_INT32),
         "UserCmd protobuf bool field has an unexpected type."},
        {"nested read as float",
         testing::Retype("CUserCmdBase", "viewangles", FieldProto::TYPE_FLOAT),
         "UserCmd protobuf nested field has an unexpected type."},
        {"nested vector repeated",
         testing::Relabel("CUserCmdInputHistoryEntry", "shoot_position",
                          FieldProto::LABEL_REPEATED),
         "UserCmd protobuf nested field has an unexpected type."},
        {"float repeated", testing::Relabel("CUserCmdVector", "z", FieldProto::LABEL_REPEATED),
         "UserCmd protobuf float field has an unexpected type."},
        {"history not repeated",
         testing::Relabel("CUserCmdMessage", "input_history", FieldProto::LABEL_OPTIONAL),
         "UserCmd input_history field has an unexpected type."},
        {"subticks not repeated",
         testing::Relabel("CUserCmdBase", "subtick_moves", FieldProto::LABEL_OPTIONAL),
         "UserCmd subtick_moves field has an unexpected type."},
        {"field gone", testing::Remove("CUserCmdBase", "upmove"),
         "UserCmd protobuf field is missing: upmove"},
    };
    // Two entries in each list, so the cases that change a field inside a sub-tick move or a
    // history entry have an entry in which to meet it.
    const CUserCmdMessage full = FullCommand(2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandVariant variant(c.change);
        const auto command = variant.New(full);
        ASSERT_NE(command, nullptr);
        BotReplayUserCmd read;
        std::string error;
        EXPECT_FALSE(UserCmd::ReadCommand(command.get(), read, error));
        EXPECT_EQ(error, c.error);
    }
}

// The kind is checked before the value is touched, in both directions: a failed get leaves the
// caller's variable as it was, and a failed set leaves the message as it was.
TEST(UserCmdReadTest, AWrongKindLeavesTheReadOutputAndTheMessageUnchanged) {
    CommandVariant variant(testing::Retype("CUserCmdBase", "impulse", FieldProto::TYPE_FLOAT));
    auto command = variant.New(FullCommand(0, 0));
    ASSERT_NE(command, nullptr);
    std::string error;
    google::protobuf::Message* base = UserCmd::MutableNested(*command, "base", error);
    ASSERT_NE(base, nullptr) << error;
    // Taken after the mutable base was fetched, so the comparison covers only what the failed
    // calls below might do.
    const std::string before = command->SerializeAsString();

    // A value that is not in the command, so the variable can be seen to keep it through the
    // failed get.
    std::int32_t value = 77;
    EXPECT_FALSE(UserCmd::GetInt32(*base, "impulse", value, error));
    EXPECT_EQ(error, "UserCmd protobuf int32 field has an unexpected type.");
    EXPECT_EQ(value, 77);
    EXPECT_FALSE(UserCmd::SetInt32(*base, "impulse", 5, error));
    EXPECT_EQ(error, "UserCmd protobuf int32 field has an unexpected type.");
    EXPECT_EQ(command->SerializeAsString(), before);

    // The same name keeps its own kind in the generated type: the lookup cache keys on the
    // message type as well as the name.
    const CUserCmdMessage generated = FullCommand(0, 0);
    EXPECT_TRUE(UserCmd::GetInt32(generated.base(), "impulse", value, error)) << error;
    EXPECT_EQ(value, 101);
    // Back to the variant after the generated type was looked up under the same name: impulse must
    // still be found there as a float. Only the success is checked, not the number.
    float asFloat = 9.0f;
    EXPECT_TRUE(UserCmd::GetFloat(*base, "impulse", asFloat, error)) << error;
}

// A type built where a destroyed one lived (its pool gone) must get its own fields, never the
// destroyed type's remembered ones.
TEST(UserCmdReadTest, ATypeBuiltAfterAnotherWasDestroyedGetsItsOwnFields) {
    const CUserCmdMessage full = FullCommand(0, 0);
    for (int round = 0; round < 16; ++round) {
        // Even rounds have forwardmove as an int32 and keep upmove; odd rounds keep forwardmove as
        // a float and lack upmove. Each lookup must therefore change its answer from round to
        // round, and a field remembered from the round before would give the wrong one.
        const bool asInt = round % 2 == 0;
        CommandVariant variant(
            asInt ? testing::Retype("CUserCmdBase", "forwardmove", FieldProto::TYPE_INT32)
                  : testing::Remove("CUserCmdBase", "upmove"));
        const auto command = variant.New(full);
        ASSERT_NE(command, nullptr);
        std::string error;
        const google::protobuf::Message* base = UserCmd::GetNested(*command, "base", error);
        ASSERT_NE(base, nullptr) << error;
        float value = 0.0f;
        EXPECT_EQ(UserCmd::GetFloat(*base, "forwardmove", value, error), !asInt) << round;
        EXPECT_EQ(UserCmd::GetFloat(*base, "upmove", value, error), asInt) << round;
        // The text belongs to the last call. In even rounds the forwardmove read fails first, and
        // the successful upmove read then empties the error.
        EXPECT_EQ(error, asInt ? "" : "UserCmd protobuf field is missing: upmove") << round;
    }
}

// A false result does not mean that the output is untouched. Scalars read before the failure stay
// in it, so a caller must not take a partly filled command for a whole one.
TEST(UserCmdReadTest, ACommandWithoutInputHistoryFailsAfterTheEarlierFieldsWereRead) {
    CommandVariant variant(testing::Remove("CUserCmdMessage", "input_history"));
    const auto command = variant.New(FullCommand(2, 2));
    ASSERT_NE(command, nullptr);
    BotReplayUserCmd read;
    std::string error;
    EXPECT_FALSE(UserCmd::ReadCommand(command.get(), read, error));
    EXPECT_EQ(error, "UserCmd protobuf field is missing: input_history");
    EXPECT_EQ(read.buttons[0], 0x1000000000000021ULL);
    EXPECT_EQ(read.forwardMove, 0.25f);
    EXPECT_EQ(read.commandFlags, 0x40);
    EXPECT_EQ(read.attack2StartHistoryIndex, -3);
    // The source has two sub-tick moves, yet none arrive: the input history is read before them,
    // and its failure ends the read.
    EXPECT_TRUE(read.subtickMoves.empty());
}

// Lookups may be remembered, but the answer must depend on the characters of the name and on the
// message type, not on where the text is stored or which thread asks.
TEST(UserCmdReadTest, ANameFindsItsFieldFromAnyTextAndOnAnyThread) {
    const CUserCmdMessage command = FullCommand(1, 1);
    std::string error;
    const auto* here = UserCmd::FindField(command.base(), "leftmove", error);
    // The same name in another buffer, after the literal was remembered.
    const std::string copy = "leftmove";
    EXPECT_EQ(UserCmd::FindField(command.base(), copy, error), here);
    EXPECT_EQ(UserCmd::FindField(command.base(), "upmove", error),
              CUserCmdBase::descriptor()->FindFieldByName("upmove"));
    // The view ends before the x and has no terminator there. Code that ignored the length would
    // search for leftmovex and miss the field.
    EXPECT_EQ(UserCmd::FindField(command.base(), std::string_view("leftmovex", 8), error), here);
    // Another name of the same length written over the same text, on a thread whose cache
    // the text itself started.
    std::thread([&] {
        // All the names in the loop are 11 characters long, so each replacement can overwrite the
        // same buffer. Address and length then stay equal while the text changes, and a cache that
        // compared only those two would return forwardmove for random_seed.
        std::string reused = "forwardmove";
        std::string threadError;
        const auto* type = CUserCmdBase::descriptor();
        for (const char* name : {"forwardmove", "random_seed", "forwardmove"}) {
            reused.replace(0, reused.size(), name);
            EXPECT_EQ(UserCmd::FindField(command.base(), reused, threadError),
                      type->FindFieldByName(name))
                << name;
            // Asks again with the literal, so the same name is found through a second address
            // right after the reused buffer.
            EXPECT_EQ(UserCmd::FindField(command.base(), name, threadError),
                      type->FindFieldByName(name))
                << name;
        }
    }).join();
    // Written by the thread and read only after join, which orders the two accesses without a
    // lock.
    const google::protobuf::FieldDescriptor* there = nullptr;
    std::thread([&] {
        std::string threadError;
        there = UserCmd::FindField(command.base(), "leftmove", threadError);
    }).join();
    // Without this check, two failed lookups would compare equal as null pointers.
    EXPECT_NE(here, nullptr);
    EXPECT_EQ(here, there);
}

// Writing and then reading must give back the same move, and the write may touch only the forward
// move, the left move and the view angles.
TEST(UserCmdReadTest, MoveIsWrittenAndReadThroughViewAnglesForwardAndLeft) {
    CUserCmdMessage command = FullCommand(0, 0);
    std::string error;
    const UserCmdMove move{-1.0f, 0.5f, {10.0f, 20.0f, 30.0f}};
    ASSERT_TRUE(UserCmd::WriteMove(&command, move, error)) << error;
    EXPECT_EQ(command.base().forwardmove(), -1.0f);
    EXPECT_EQ(command.base().leftmove(), 0.5f);
    EXPECT_EQ(command.base().viewangles().z(), 30.0f);
    EXPECT_EQ(command.base().upmove(), 0.5f);  // untouched

    // Filled with nines, which are not in the written move, so a member the read skipped would
    // differ.
    UserCmdMove read{9.0f, 9.0f, {9.0f, 9.0f, 9.0f}};
    ASSERT_TRUE(UserCmd::ReadMove(&command, read, error)) << error;
    EXPECT_EQ(read, move);

    EXPECT_FALSE(UserCmd::ReadMove(nullptr, read, error));
    // A failed read for want of a message also resets the output, so the move from the previous
    // read does not linger.
    EXPECT_EQ(read, UserCmdMove{});
    EXPECT_FALSE(UserCmd::WriteMove(nullptr, move, error));
    EXPECT_EQ(error, "UserCmd protobuf message address is invalid.");
}

// ---- The sample reader ------------------------------------------------------------------------

// The parts a sample reads, as ReadCommand reads them.
BotReplayUserCmd SampledParts(const BotReplayUserCmd& whole) {
    // Members not copied here keep their defaults. A caller that expects other values in them has
    // to set those itself, as the next test does with upMove and impulse.
    BotReplayUserCmd parts;
    parts.buttons = whole.buttons;
    parts.viewAngles = whole.viewAngles;
    parts.forwardMove = whole.forwardMove;
    parts.leftMove = whole.leftMove;
    parts.subtickMoves = whole.subtickMoves;
    return parts;
}

TEST(UserCmdSampleReaderTest, ReadsTheSampledPartsAndLeavesTheRestAlone) {
    UserCmdSampleReader reader;
    std::string error;
    // The reader's first command finds the fields, the next ones reuse them; the generated type
    // and a run-time variant (fields at other indices) take turns.
    CommandVariant variant(testing::Remove("CUserCmdBase", "upmove"));
    // The counts go up and down on purpose: none must leave an empty list, 200 must be cut to 128,
    // and 3 must not bring back entries from the longer read before it.
    for (const int subticks : {2, 0, 200, 3}) {
        SCOPED_TRACE(subticks);
        const CUserCmdMessage command = FullCommand(subticks, 1);
        BotReplayUserCmd whole;
        ASSERT_TRUE(UserCmd::ReadCommand(&command, whole, error)) << error;
        BotReplayUserCmd expected = SampledParts(whole);
        // The source holds 0.5 and 101 for these two members, so 7 and 8 remain only if the reader
        // does not write them.
        expected.upMove = 7.0f;
        expected.impulse = 8;
        const auto dynamic = variant.New(command);
        ASSERT_NE(dynamic, nullptr);
        // Switching between the two types on one reader makes it find the fields again for each,
        // instead of using indices from the other type.
        const google::protobuf::Message* const messages[] = {&command, dynamic.get()};
        for (const google::protobuf::Message* message : messages) {
            BotReplayUserCmd read;
            read.upMove = 7.0f;
            read.impulse = 8;
            // Five leftover entries must be replaced, not added to: a command with two moves ends
            // with two, and one without moves ends with none.
            read.subtickMoves.resize(5);
            error = "stale";
            ASSERT_TRUE(reader.Read(message, read, error)) << error;
            EXPECT_EQ(error, "");
            EXPECT_EQ(read, expected);
        }
    }

    BotReplayUserCmd read;
    read.buttons = {1, 2, 3};
    EXPECT_FALSE(reader.Read(nullptr, read, error));
    EXPECT_EQ(error, "UserCmd protobuf message address is invalid.");
    // Without a message the sampled parts are cleared as well, so the earlier 1, 2, 3 cannot pass
    // for a fresh sample.
    EXPECT_EQ(read.buttons, (UserCmd::ButtonWords{}));
}

TEST(UserCmdSampleReaderTest, AFieldOfTheWrongKindOrMissingGivesTheAccessorsSentence) {
    struct Case {
        const char* name;
        std::function<void(testing::FileProto&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"a word of another kind",
         testing::Retype("CUserCmdButtonState", "buttonstate3", FieldProto::TYPE_UINT32),
         "UserCmd protobuf uint64 field has an unexpected type."},
        {"view angles not a message",
         testing::Retype("CUserCmdBase", "viewangles", FieldProto::TYPE_FLOAT),
         "UserCmd protobuf nested field has an unexpected type."},
        {"an angle repeated", testing::Relabel("CUserCmdVector", "y", FieldProto::LABEL_REPEATED),
         "UserCmd protobuf float field has an unexpected type."},
        {"sub-tick moves not repeated",
         testing::Relabel("CUserCmdBase", "subtick_moves", FieldProto::LABEL_OPTIONAL),
         "UserCmd subtick_moves field has an unexpected type."},
        {"a sub-tick field gone", testing::Remove("CUserCmdSubtickMove", "yaw_delta"),
         "UserCmd protobuf field is missing: yaw_delta"},
        {"left move gone", testing::Remove("CUserCmdBase", "leftmove"),
         "UserCmd protobuf field is missing: leftmove"},
    };
    // One reader for all: each variant fails on its own field after the generated type was
    // read, and the generated type reads again afterwards.
    UserCmdSampleReader reader;
    // The sub-tick entries are there for the yaw_delta case. History stays empty because this read
    // does not take it.
    const CUserCmdMessage full = FullCommand(2, 0);
    BotReplayUserCmd read;
    std::string error;
    // Makes the reader work on the generated type first, so each failing variant meets a reader
    // that already knows another type's fields.
    ASSERT_TRUE(reader.Read(&full, read, error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandVariant variant(c.change);
        const auto command = variant.New(full);
        ASSERT_NE(command, nullptr);
        EXPECT_FALSE(reader.Read(command.get(), read, error));
        EXPECT_EQ(error, c.error);
        // A failure must not spoil the reader: the generated type has to read correctly straight
        // afterwards, with the left move coming back as -0.75.
        ASSERT_TRUE(reader.Read(&full, read, error)) << error;
        EXPECT_EQ(read.leftMove, -0.75f);
    }
}

// The whole command read by the reader is ReadCommand's, on the generated type and a run-time
// variant in turn, whatever the earlier command left in the output; the lists keep 128 entries.
TEST(UserCmdSampleReaderTest, ReadCommandReadsTheWholeCommandAsUserCmdDoes) {
    UserCmdSampleReader reader;
    std::string error;
    CommandVariant variant(testing::Remove("CUserCmdBase", "weaponselect"));
    // Declared outside the loop, so each read starts from the result of the one before.
    BotReplayUserCmd read;
    // After the lists were filled up to the bound by 200 and 150 entries, the last command has
    // only 3 and 2, so a list that was not shortened would fail the comparison.
    for (const auto& [subticks, history] : {std::pair{2, 1}, {0, 0}, {200, 150}, {3, 2}}) {
        SCOPED_TRACE(subticks);
        const CUserCmdMessage command = FullCommand(subticks, history);
        BotReplayUserCmd whole;
        ASSERT_TRUE(UserCmd::ReadCommand(&command, whole, error)) << error;
        const auto dynamic = variant.New(command);
        ASSERT_NE(dynamic, nullptr);
        const google::protobuf::Message* const messages[] = {&command, dynamic.get()};
        for (const google::protobuf::Message* message : messages) {
            error = "stale";
            ASSERT_TRUE(reader.ReadCommand(message, read, error)) << error;
            EXPECT_EQ(error, "");
            // The variant lacks weaponselect and must still equal the command read from the
            // generated type.
            EXPECT_EQ(read, whole);
        }
    }
    // Unset fields read as ReadCommand reads them: the defaults, -1 for the attack indices.
    const CUserCmdMessage empty;
    // The output still holds the last command, with three moves and two history entries, so
    // equality here also needs both lists emptied and the scalars reset.
    BotReplayUserCmd whole;
    ASSERT_TRUE(UserCmd::ReadCommand(&empty, whole, error)) << error;
    ASSERT_TRUE(reader.ReadCommand(&empty, read, error)) << error;
    EXPECT_EQ(read, whole);
}

// The expected move comes from UserCmd::ReadMove instead of being written out, so the two ways of
// reading are held to each other and a change to only one of them fails here.
TEST(UserCmdSampleReaderTest, ReadMoveReadsTheMoveAsUserCmdDoes) {
    UserCmdSampleReader reader;
    std::string error;
    CommandVariant variant(testing::Remove("CUserCmdBase", "weaponselect"));
    CUserCmdMessage command = FullCommand(2, 1);
    ASSERT_TRUE(UserCmd::WriteMove(&command, {-1.0f, 0.5f, {10.0f, 20.0f, 30.0f}}, error));
    UserCmdMove expected;
    ASSERT_TRUE(UserCmd::ReadMove(&command, expected, error)) << error;
    const auto dynamic = variant.New(command);
    ASSERT_NE(dynamic, nullptr);
    // The generated command comes up twice, so the reader must also return correctly to a type it
    // has left.
    const google::protobuf::Message* const messages[] = {&command, dynamic.get(), &command};
    for (const google::protobuf::Message* message : messages) {
        UserCmdMove read{9.0f, 9.0f, {9.0f, 9.0f, 9.0f}};
        error = "stale";
        ASSERT_TRUE(reader.ReadMove(message, read, error)) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(read, expected);
    }
    UserCmdMove read{9.0f, 9.0f, {9.0f, 9.0f, 9.0f}};
    EXPECT_FALSE(reader.ReadMove(nullptr, read, error));
    // The nines are gone: a null message gives the default move, the same as UserCmd::ReadMove
    // does.
    EXPECT_EQ(read, UserCmdMove{});
    EXPECT_EQ(error, "UserCmd protobuf message address is invalid.");
}

// Covers fields that the sampled read does not need and only the whole command does: mouse
// movement, attack indices and input history.
TEST(UserCmdSampleReaderTest, ReadCommandGivesTheAccessorsSentenceForTheRest) {
    const struct {
        const char* name;
        std::function<void(testing::FileProto&)> change;
        std::string error;
    } cases[] = {
        {"mouse dy gone", testing::Remove("CUserCmdBase", "mousedy"),
         "UserCmd protobuf field is missing: mousedy"},
        {"an attack index of another kind",
         testing::Retype("CUserCmdMessage", "attack2_start_history_index", FieldProto::TYPE_FLOAT),
         "UserCmd protobuf int32 field has an unexpected type."},
        {"input history not repeated",
         testing::Relabel("CUserCmdMessage", "input_history", FieldProto::LABEL_OPTIONAL),
         "UserCmd input_history field has an unexpected type."},
        {"a history fraction gone",
         testing::Remove("CUserCmdInputHistoryEntry", "player_tick_fraction"),
         "UserCmd protobuf field is missing: player_tick_fraction"},
    };
    UserCmdSampleReader reader;
    // The history entries are needed for the missing fraction, a field that belongs to the entry
    // and not to the command.
    const CUserCmdMessage full = FullCommand(1, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandVariant variant(c.change);
        const auto command = variant.New(full);
        ASSERT_NE(command, nullptr);
        BotReplayUserCmd read;
        std::string error;
        std::string expected_error;
        BotReplayUserCmd expected;
        // Both ways read the same message into outputs of their own, and both texts are compared
        // with the expected sentence, so neither can drift from the other unnoticed.
        EXPECT_FALSE(UserCmd::ReadCommand(command.get(), expected, expected_error));
        EXPECT_FALSE(reader.ReadCommand(command.get(), read, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(expected_error, c.error);
    }
}

// Types built and destroyed in turn, often at the same addresses: without upmove, left move sits
// at its usual index; without leftmove, upmove has taken that index. The reader must never take
// the one for the other.
TEST(UserCmdSampleReaderTest, ATypeBuiltWhereAnotherWasIsReadByItsOwnFields) {
    UserCmdSampleReader reader;
    const CUserCmdMessage full = FullCommand(1, 0);
    for (int round = 0; round < 16; ++round) {
        // Even rounds lack upmove and must read the left move; odd rounds lack leftmove and must
        // fail by name.
        const bool withLeft = round % 2 == 0;
        CommandVariant variant(withLeft ? testing::Remove("CUserCmdBase", "upmove")
                                        : testing::Remove("CUserCmdBase", "leftmove"));
        const auto command = variant.New(full);
        ASSERT_NE(command, nullptr);
        BotReplayUserCmd read;
        std::string error;
        EXPECT_EQ(reader.Read(command.get(), read, error), withLeft) << round;
        // The command's up move is 0.5, so a reader that reused the old index in an odd round
        // would put 0.5 here instead of leaving 0.
        EXPECT_EQ(read.leftMove, withLeft ? -0.75f : 0.0f) << round;
        EXPECT_EQ(error, withLeft ? "" : "UserCmd protobuf field is missing: leftmove") << round;
    }
}

}  // namespace
}  // namespace vorelix::movement
