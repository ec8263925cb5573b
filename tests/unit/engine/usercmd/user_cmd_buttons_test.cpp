// Forced crouch and suppressed movement on a bot's command, and the bot writer that forces the
// crouch and writes a path's steering command after command.
#include <gtest/gtest.h>

#include <string>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_bot_writer.h"
#include "user_command.pb.h"
#include "user_command_variant.h"

namespace vorelix::movement {
namespace {

using testing::CommandVariant;
using testing::FieldProto;

// A moving, crouching, shooting bot: every word carries crouch (0x4), forward (0x8) and
// attack (0x1); subtick entries with and without movement bits.
CUserCmdMessage MovingCommand(int subtickMoves) {
    CUserCmdMessage command;
    CUserCmdBase& base = *command.mutable_base();
    // Besides attack, 0x20 here and 0x800 in the third word are the bits that suppression must
    // keep. 0x200 and 0x400 have to go together with crouch and forward.
    base.mutable_buttons_pb()->set_buttonstate1(0x4 | 0x8 | 0x1 | 0x20);
    base.mutable_buttons_pb()->set_buttonstate2(0x4 | 0x200);
    base.mutable_buttons_pb()->set_buttonstate3(0x4 | 0x400 | 0x800);
    base.set_forwardmove(1.0f);
    base.set_leftmove(-1.0f);
    base.set_upmove(0.5f);
    for (int index = 0; index < subtickMoves; ++index) {
        CUserCmdSubtickMove& move = *base.add_subtick_moves();
        // Entry 0 gets 0x5 and entry 1 gets 0x8, so two entries are enough to see crouch taken out
        // of a mixed value and forward handled on its own.
        move.set_button(index % 2 == 0 ? 0x4 | 0x1 : 0x8);
        move.set_pressed(true);
        move.set_when(0.5f);
        move.set_analog_forward_delta(0.25f);
        move.set_analog_left_delta(-0.25f);
        move.set_pitch_delta(1.0f);
    }
    return command;
}

// Both operations must refuse before they write anything: 200 entries are over the bound of 128,
// and a refusal halfway would leave a command with some entries changed and others not. The
// snapshot's button words fall under the same rule.
TEST(UserCmdButtonsTest, ACommandOverTheSubtickBoundIsRefusedUnchanged) {
    CUserCmdMessage command = MovingCommand(200);
    // Serialized once and compared after both refusals, so a change made by either operation
    // shows, even in a field that is not checked by name.
    const std::string before = command.SerializeAsString();
    std::string error;

    UserCmdSnapshot snapshot;
    snapshot.message = &command;
    // None of these words holds 0x4, so a crouch bit written before the refusal would be visible.
    snapshot.buttons = {0x10, 0x20, 0x30};
    EXPECT_FALSE(UserCmd::OverrideButtons(snapshot, 0, error));
    EXPECT_EQ(error, "UserCmd button override exceeds the subtick bound.");
    EXPECT_EQ(snapshot.buttons, (UserCmd::ButtonWords{0x10, 0x20, 0x30}));

    EXPECT_FALSE(UserCmd::SuppressMovement(&command, error));
    EXPECT_EQ(error, "UserCmd movement suppression exceeds the subtick bound.");
    EXPECT_EQ(command.SerializeAsString(), before);

    // 128 entries are within the bound.
    CUserCmdMessage bounded = MovingCommand(128);
    // Only the message pointer is replaced; the words are still those left by the refusal. Both
    // operations then run in turn on the same message, and only their success is checked.
    snapshot.message = &bounded;
    EXPECT_TRUE(UserCmd::OverrideButtons(snapshot, 0, error)) << error;
    EXPECT_TRUE(UserCmd::SuppressMovement(&bounded, error)) << error;
}

// The override sets 0x4 in the first word and clears it from the third. The second word depends on
// the previous buttons: with 0x0 before, it keeps 0x4 as a new press; with 0x4 already held, the
// bit is taken out. The message and the snapshot must agree on this, each keeping its own other
// bits.
TEST(UserCmdButtonsTest, CrouchIsPressedOnlyWhenItWasNotHeldBefore) {
    struct Case {
        const char* name;
        std::uint64_t previous;
        UserCmd::ButtonWords message;
        UserCmd::ButtonWords snapshot;
    };
    // The message starts with 0x4 in its second word in both cases, so the 0x200 expected in the
    // second case means the press was removed, not merely left out. The extra 0x2 among the
    // previous buttons must not turn up in any result.
    const Case cases[] = {
        {"not held before: pressed",
         0x0,
         {0x4 | 0x8 | 0x1 | 0x20, 0x4 | 0x200, 0x400 | 0x800},
         {0x4 | 0x10, 0x4 | 0x20, 0x30}},
        {"held before: no new press",
         0x4 | 0x2,
         {0x4 | 0x8 | 0x1 | 0x20, 0x200, 0x400 | 0x800},
         {0x4 | 0x10, 0x20, 0x30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUserCmdMessage command = MovingCommand(2);
        UserCmdSnapshot snapshot;
        snapshot.message = &command;
        // Crouch starts in the two words that may have to lose it and is absent from the one that
        // must gain it: 0x34 in the third word has to become 0x30, and 0x10 in the first has to
        // become 0x14.
        snapshot.buttons = {0x10, 0x4 | 0x20, 0x4 | 0x30};
        // Filled beforehand, because a successful call must also empty the error text.
        std::string error = "stale";
        ASSERT_TRUE(UserCmd::OverrideButtons(snapshot, c.previous, error)) << error;
        EXPECT_EQ(error, "");
        const CUserCmdButtonState& state = command.base().buttons_pb();
        EXPECT_EQ((UserCmd::ButtonWords{state.buttonstate1(), state.buttonstate2(),
                                        state.buttonstate3()}),
                  c.message);
        EXPECT_EQ(snapshot.buttons, c.snapshot);
        // Crouch leaves the subtick entries; nothing else does.
        EXPECT_EQ(command.base().subtick_moves(0).button(), 0x1U);
        EXPECT_EQ(command.base().subtick_moves(1).button(), 0x8U);
    }
}

// Suppression clears bits in place and zeroes the move values; it does not drop sub-tick entries.
// An entry that loses its last button bit stays in the list with its timing, pitch delta and
// pressed flag.
TEST(UserCmdButtonsTest, SuppressedMovementKeepsEverythingButTheMovement) {
    CUserCmdMessage command = MovingCommand(2);
    std::string error = "stale";
    ASSERT_TRUE(UserCmd::SuppressMovement(&command, error)) << error;
    EXPECT_EQ(error, "");
    const CUserCmdBase& base = command.base();
    EXPECT_EQ(base.forwardmove(), 0.0f);
    EXPECT_EQ(base.leftmove(), 0.0f);
    EXPECT_EQ(base.upmove(), 0.0f);
    // The words start as 0x2D, 0x204 and 0xC04. Taking out 0x4 and 0x8 leaves 0x21 in the first,
    // taking out 0x4 and 0x200 leaves nothing in the second, and taking out 0x4 and 0x400 leaves
    // 0x800 in the third.
    EXPECT_EQ(base.buttons_pb().buttonstate1(), 0x1U | 0x20U);
    EXPECT_EQ(base.buttons_pb().buttonstate2(), 0x0U);
    EXPECT_EQ(base.buttons_pb().buttonstate3(), 0x800U);
    EXPECT_EQ(base.subtick_moves(0).button(), 0x1U);
    EXPECT_EQ(base.subtick_moves(1).button(), 0x0U);
    for (const CUserCmdSubtickMove& move : base.subtick_moves()) {
        EXPECT_EQ(move.analog_forward_delta(), 0.0f);
        EXPECT_EQ(move.analog_left_delta(), 0.0f);
        EXPECT_EQ(move.when(), 0.5f);
        EXPECT_EQ(move.pitch_delta(), 1.0f);
        EXPECT_TRUE(move.pressed());
    }
}

TEST(UserCmdButtonsTest, MissingOrMistypedFieldsGiveTheOperationsSentences) {
    struct Case {
        const char* name;
        // Edits the message definitions before the variant's types are built from them, so each
        // case has one field changed.
        std::function<void(testing::FileProto&)> change;
        // Null where the override must still succeed: it does not depend on the analog deltas,
        // which only suppression has to zero.
        const char* overrideError;
        const char* suppressError;
    };
    const Case cases[] = {
        {"subtick list not repeated",
         testing::Relabel("CUserCmdBase", "subtick_moves", FieldProto::LABEL_OPTIONAL),
         "UserCmd button override subtick field is unavailable.",
         "UserCmd movement suppression fields are unavailable."},
        {"no subtick list", testing::Remove("CUserCmdBase", "subtick_moves"),
         "UserCmd button override subtick field is unavailable.",
         "UserCmd movement suppression fields are unavailable."},
        {"no button words", testing::Remove("CUserCmdBase", "buttons_pb"),
         "UserCmd protobuf field is missing: buttons_pb",
         "UserCmd movement suppression fields are unavailable."},
        {"analog delta of another kind",
         testing::Retype("CUserCmdSubtickMove", "analog_left_delta", FieldProto::TYPE_DOUBLE),
         nullptr, "UserCmd subtick movement field has an unexpected type."},
        {"subtick button of another kind",
         testing::Retype("CUserCmdSubtickMove", "button", FieldProto::TYPE_INT64),
         "UserCmd protobuf uint64 field has an unexpected type.",
         "UserCmd protobuf uint64 field has an unexpected type."},
        {"no base", testing::Remove("CUserCmdMessage", "base"),
         "UserCmd protobuf field is missing: base", "UserCmd protobuf field is missing: base"},
    };
    const CUserCmdMessage moving = MovingCommand(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandVariant variant(c.change);
        // Two separate messages, so what the override writes in one cannot affect the result of
        // the suppression.
        auto overridden = variant.New(moving);
        auto suppressed = variant.New(moving);
        ASSERT_NE(overridden, nullptr);
        std::string error;
        UserCmdSnapshot snapshot;
        snapshot.message = overridden.get();
        snapshot.buttons = {1, 2, 3};
        if (c.overrideError != nullptr) {
            EXPECT_FALSE(UserCmd::OverrideButtons(snapshot, 0, error));
            EXPECT_EQ(error, c.overrideError);
            // A failed override leaves the caller's words alone, whichever field caused the
            // failure.
            EXPECT_EQ(snapshot.buttons, (UserCmd::ButtonWords{1, 2, 3}));
        } else {
            EXPECT_TRUE(UserCmd::OverrideButtons(snapshot, 0, error)) << error;
        }
        EXPECT_FALSE(UserCmd::SuppressMovement(suppressed.get(), error));
        EXPECT_EQ(error, c.suppressError);
    }

    // A snapshot whose message was never set is refused with the same sentence as a null message.
    UserCmdSnapshot empty;
    std::string error;
    EXPECT_FALSE(UserCmd::OverrideButtons(empty, 0, error));
    EXPECT_EQ(error, "UserCmd protobuf message address is invalid.");
    EXPECT_FALSE(UserCmd::SuppressMovement(nullptr, error));
    EXPECT_EQ(error, "UserCmd protobuf message address is invalid.");
}

// ---- The bot writer ----------------------------------------------------------------------------

TEST(UserCmdBotWriterTest, AMessageWithoutItsPartsGetsThemWrittenAsTheOneShotWriterDoes) {
    // Nothing set: the words are read from the default parts, then the parts are made.
    CUserCmdMessage bare;
    UserCmdSnapshot snapshot;
    snapshot.message = &bare;
    UserCmdBotWriter writer;
    std::string error;
    // No buttons were held before, so crouch counts as a new press and lands in the first two
    // words. The third has nothing to clear and stays 0.
    ASSERT_TRUE(writer.OverrideButtons(snapshot, 0, error)) << error;
    EXPECT_EQ(bare.base().buttons_pb().buttonstate1(), 0x4U);
    EXPECT_EQ(bare.base().buttons_pb().buttonstate2(), 0x4U);
    EXPECT_EQ(snapshot.buttons, (UserCmd::ButtonWords{0x4, 0x4, 0}));

    // The steering writes the forward and left move alone; the view angles stay unset.
    CUserCmdMessage steered;
    ASSERT_TRUE(writer.WriteSteering(&steered, 1.0f, -0.5f, error)) << error;
    EXPECT_EQ(steered.base().forwardmove(), 1.0f);
    EXPECT_EQ(steered.base().leftmove(), -0.5f);
    EXPECT_FALSE(steered.base().has_viewangles());
    EXPECT_FALSE(writer.WriteSteering(nullptr, 1.0f, 0.0f, error));
    EXPECT_EQ(error, "UserCmd protobuf message address is invalid.");
}

// The writer outlives each variant, so whatever it remembers about a type can outlast that type,
// and a new type may be built at the same address. Fields remembered for the old one must not be
// used on the new one.
TEST(UserCmdBotWriterTest, OneWriterServesTypesBuiltWhereOthersWereByTheirOwnFields) {
    UserCmdBotWriter writer;
    const CUserCmdMessage moving = MovingCommand(2);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // Each variant drops another field before the ones written, so their indices move.
        const bool withoutUp = round % 2 == 0;
        CommandVariant variant(withoutUp ? testing::Remove("CUserCmdBase", "upmove")
                                         : testing::Remove("CUserCmdButtonState", "buttonstate3"));
        const auto command = variant.New(moving);
        ASSERT_NE(command, nullptr);
        std::string error;
        // Steering needs neither of the dropped fields, so it succeeds in every round, while the
        // override is refused in the odd rounds, where buttonstate3 is gone.
        ASSERT_TRUE(writer.WriteSteering(command.get(), -1.0f, 0.25f, error)) << error;
        UserCmdSnapshot snapshot;
        snapshot.message = command.get();
        EXPECT_EQ(writer.OverrideButtons(snapshot, 0, error), withoutUp);
        EXPECT_EQ(error, withoutUp ? "" : "UserCmd protobuf field is missing: buttonstate3");

        // The wire format identifies fields by number, so the variant's bytes can be parsed into
        // the generated type and checked with its typed getters.
        CUserCmdMessage written;
        ASSERT_TRUE(written.ParseFromString(command->SerializeAsString()));
        EXPECT_EQ(written.base().forwardmove(), -1.0f);
        EXPECT_EQ(written.base().leftmove(), 0.25f);
        // Crouch released no more in the words and gone from the sub-tick entries; a refused
        // override changed nothing.
        if (withoutUp) {
            EXPECT_EQ(written.base().buttons_pb().buttonstate3(), 0x400U | 0x800);
        }
        // Entry 0 starts as 0x5. An accepted override leaves 0x1, while a refused one must not
        // have reached the entries, so 0x5 remains.
        EXPECT_EQ(written.base().subtick_moves(0).button(), withoutUp ? 0x1U : 0x4U | 0x1);
    }
}

}  // namespace
}  // namespace vorelix::movement
