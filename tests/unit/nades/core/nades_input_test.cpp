// The training player's keys and commands on the simulated server: the command slots that latch
// his E, Ctrl and R edges, count his commands and sample them into the live window (its ring of
// samples, its caps and its throw tail), and the input drain that acts on the edges.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/usercmd/user_cmd_snapshot.h"
#include "nades/core/throws/live_throw_capture.h"
#include "players/player_service.h"
#include "unit/nades/core/nades_data_flow_fixture.h"
#include "user_command.pb.h"

namespace vorelix::nades::data_flow {
namespace {

// Each key is a single bit of the first button word, so keys held together are joined with `|`: E
// and Ctrl give 0x20 | 0x4 = 0x24.
constexpr std::uint64_t kKeyUse = 0x20;
constexpr std::uint64_t kKeyDuck = 0x4;
constexpr std::uint64_t kKeyReload = 0x2000;
constexpr std::uint64_t kKeyAttack = 0x1;
constexpr std::uint64_t kKeyAttack2 = 0x800;

// One sub-tick move of a command.
struct InputSubtick {
    std::uint64_t button = 0;
    // False stands for a release at that moment within the command, which must not count as a
    // press.
    bool pressed = true;
};

// A running session with one living human bound as the training player, his movement services
// being the pawn the command slots pass.
class NadesInputSimTest : public NadesDataFlowSimTest {
  protected:
    // The session starts before the player joins, and the pawn address is read last because it
    // exists only once he has a living pawn.
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        StartSession();
        player_ = JoinBoundTrainee();
        void* services = nullptr;
        std::string error;
        ASSERT_TRUE(players_.GetMovementServices(player_, services, error)) << error;
        pawn_ = reinterpret_cast<std::uintptr_t>(services);
        // The command slots compare the address they are handed with this value, so it must be the
        // movement services address, the same one `Command` passes.
        Access::Context(*module_).trainingPlayer.pawn = pawn_;
    }

    // The command `number` holding `buttons` in its first word, run at server tick `tick` and
    // server time `time`, through both command slots as the hook hands it over.
    void Command(std::int32_t number, std::uint64_t buttons, std::int32_t tick, float time,
                 const std::vector<InputSubtick>& subticks = {}) {
        // The message carries no tick or time. A sample takes both from the game server, so they
        // must be set before the command is handed over.
        engine_->GameServer().tick = tick;
        engine_->GameServer().time = time;
        // The message is reused between calls. Without clearing it, the sub-tick moves added for
        // the command before would still be there.
        message_.Clear();
        message_.mutable_base()->mutable_buttons_pb()->set_buttonstate1(buttons);
        // The view angles and the forward move are the same for every command, so tests can expect
        // pitch 5, yaw 90 and a move of 1 in any sample.
        message_.mutable_base()->mutable_viewangles()->set_x(5.0F);
        message_.mutable_base()->mutable_viewangles()->set_y(90.0F);
        message_.mutable_base()->set_forwardmove(1.0F);
        for (const InputSubtick& subtick : subticks) {
            CUserCmdSubtickMove* move = message_.mutable_base()->add_subtick_moves();
            move->set_button(subtick.button);
            move->set_pressed(subtick.pressed);
            move->set_when(0.5F);
        }
        movement::UserCmdSnapshot snapshot;
        // The snapshot only points at the message, which is therefore a member that outlives the
        // call and not a local built along the way.
        snapshot.message = &message_;
        snapshot.commandNumber = number;
        snapshot.buttons = {buttons, 0, 0};
        // The first slot decides whether the second is called at all. When it declines, the
        // command leaves no edge, count or sample.
        if (module_->WantsUserCmdSnapshot(pawn_)) {
            module_->ObserveUserCmdSnapshot(pawn_, snapshot);
        }
    }
    // The command `number` at tick `number`, 64 ticks a second.
    void Command(std::int32_t number, std::uint64_t buttons) {
        // Number 64 runs at tick 64 and 1.0 seconds. Going up by one each time keeps the number,
        // tick and time rising together.
        Command(number, buttons, number, static_cast<float>(number) / 64.0F);
    }

    const std::optional<NadesLiveThrowWindow>& Window() {
        return Access::LiveCapture(*module_).Window();
    }
    // Dereferences the window without checking it, so a command must have opened one first.
    const NadesThrowSampleHistory& History() { return Window()->history; }

    // The edges latched since the last look, consumed as the drain consumes them.
    struct TakenEdges {
        bool use = false;
        std::int32_t ducks = 0;
        bool reloadPressed = false;
        bool reloadReleased = false;

        // Lets a whole set of edges be compared at once, so an unexpected edge fails a test just
        // as a missing one does.
        bool operator==(const TakenEdges&) const = default;
    };
    TakenEdges TakeEdges() {
        NadesInputEdges& edges = Access::Context(*module_).inputEdges;
        // `exchange` returns the latched value and clears it in one step, so a second call with no
        // command in between gives an empty result.
        return {edges.usePressed.exchange(false), edges.duckPressCount.exchange(0),
                edges.reloadPressed.exchange(false), edges.reloadReleased.exchange(false)};
    }

    players::PlayerRef player_;
    // The address of the movement services as an integer, not an entity handle. The tests that
    // need the entity look up its handle separately.
    std::uint64_t pawn_ = 0;
    CUserCmdMessage message_;
};

// ---- The history ring ---------------------------------------------------------------------

// The ring against a double-ended queue: appends that grow it and then overwrite its oldest,
// drops at the oldest end in between (while it grows and once it wrapped), read from both ends
// and by index.
TEST(NadesThrowSampleHistoryTest, KeepsTheNewestInOrderThroughGrowthDropsAndWrapping) {
    // Only the command number identifies a sample here, which is enough to show an order that was
    // broken or an element that was lost.
    NadesThrowSampleHistory history;
    std::deque<std::uint32_t> model;
    const auto same = [&] {
        if (history.size() != model.size()) {
            return false;
        }
        for (std::size_t i = 0; i < model.size(); ++i) {
            if (history[i].commandNumber != model[i]) {
                return false;
            }
        }
        // The empty check comes first because neither `front()` nor `back()` may be asked of an
        // empty deque.
        return model.empty() || (history.front().commandNumber == model.front() &&
                                 history.back().commandNumber == model.back());
    };
    for (std::uint32_t number = 1; number <= 2500; ++number) {
        NadesThrowSample sample;
        sample.commandNumber = number;
        history.push_back(sample);
        model.push_back(number);
        // The ring overwrites its oldest sample by itself when full. The model has no bound, so it
        // drops its front by hand to stay equal.
        if (model.size() > NadesThrowSampleHistory::kCapacity) {
            model.pop_front();
        }
        // Drops now and then: three of every 7 while it grows, two of every 11 later on.
        const std::uint32_t drops =
            number < 900 ? (number % 7 == 0 ? 3 : 0) : (number % 11 == 0 ? 2 : 0);
        // Up to 899 the 128 multiples of 7 drop three each, leaving 899 - 384 = 515 samples. From
        // 900 on every 11 appends lose only two, so the ring goes on filling until its capacity
        // takes over.
        for (std::uint32_t d = 0; d < drops; ++d) {
            history.pop_front();
            // Dropping from an empty deque is undefined, while the ring accepts it, so only the
            // model needs the guard.
            if (!model.empty()) {
                model.pop_front();
            }
        }
        ASSERT_TRUE(same()) << number;
    }
    // Empties the ring from whatever position it wrapped to, checking index and both ends after
    // each drop.
    while (!history.empty()) {
        history.pop_front();
        model.pop_front();
        ASSERT_TRUE(same());
    }
    history.pop_front();  // nothing to drop
    EXPECT_TRUE(history.empty());
}

// ---- The command slots --------------------------------------------------------------------

TEST_F(NadesInputSimTest, OnlyTheBoundTrainingPawnIsObservedAndCounted) {
    EXPECT_FALSE(module_->WantsUserCmdSnapshot(0));
    // An address close to the real one but not equal to it: only an exact match counts as the
    // training pawn.
    EXPECT_FALSE(module_->WantsUserCmdSnapshot(pawn_ + 8));
    movement::UserCmdSnapshot snapshot;
    snapshot.buttons = {kKeyUse, 0, 0};
    // Calls the second slot without asking the first, so it must reject a foreign pawn by itself.
    // The snapshot holds E, so a missing check would show up as an edge.
    module_->ObserveUserCmdSnapshot(pawn_ + 8, snapshot);
    EXPECT_EQ(module_->BuildStatusSnapshot().observedCommands, 0U);
    EXPECT_EQ(TakeEdges(), TakenEdges{});

    Command(1, 0);
    Command(2, 0);
    // Commands without any button count too; the counter follows commands, not key presses.
    EXPECT_EQ(module_->BuildStatusSnapshot().observedCommands, 2U);

    // Unbound input: nothing is the training pawn any more.
    Access::Context(*module_).trainingPlayer.ResetInput();
    EXPECT_FALSE(module_->WantsUserCmdSnapshot(pawn_));
}

TEST_F(NadesInputSimTest, KeyEdgesAreLatchedOncePerPressWithTheReloadReArm) {
    // An empty list still counts as loaded lineup data. Without it E, Ctrl and R would not all be
    // latched.
    Access::LoadClusters(*module_, {});
    struct Step {
        const char* name;
        std::uint64_t buttons;
        bool rearm;
        TakenEdges expected;
    };
    // The rows run in order and build on each other, since an edge is the difference from the row
    // before. E and Ctrl together after a release give both edges, and Ctrl alone after that gives
    // none because it was already down. A re-arm makes R report its present state once more, as a
    // press while held and as a release while up.
    const Step steps[] = {
        {"E pressed", kKeyUse, false, {.use = true}},
        {"E held", kKeyUse, false, {}},
        {"E released", 0, false, {}},
        {"E and Ctrl pressed together", kKeyUse | kKeyDuck, false, {.use = true, .ducks = 1}},
        {"Ctrl held", kKeyDuck, false, {}},
        {"R pressed", kKeyReload, false, {.reloadPressed = true}},
        {"R held", kKeyReload, false, {}},
        {"R held with a re-arm reports a press", kKeyReload, true, {.reloadPressed = true}},
        {"R released", 0, false, {.reloadReleased = true}},
        {"R up", 0, false, {}},
        {"R up with a re-arm reports a release", 0, true, {.reloadReleased = true}},
        {"the re-arm is used once", 0, false, {}},
    };
    std::int32_t number = 0;
    for (const Step& step : steps) {
        Access::Context(*module_).inputEdges.reloadRearm.store(step.rearm);
        Command(++number, step.buttons);
        // Taking the edges clears them, so each row sees just what its own command latched.
        EXPECT_EQ(TakeEdges(), step.expected) << step.name;
    }

    // Presses not yet consumed add up.
    Command(++number, kKeyDuck);
    // The release in between is needed: two commands in a row with Ctrl down would be one press.
    Command(++number, 0);
    Command(++number, kKeyDuck);
    EXPECT_EQ(TakeEdges().ducks, 2);
}

TEST_F(NadesInputSimTest, WithoutLineupDataOnlyTheDebugModeLatchesAndOnlyE) {
    // The three cases cover the debug mode, the loaded data and the running session as conditions.
    // Debug mode stands in for the data for E alone, and an inactive session latches nothing even
    // in debug mode.
    const struct {
        const char* name;
        bool debug;
        bool active;
        TakenEdges expected;
    } cases[] = {
        {"debug mode alone: E only", true, true, {.use = true}},
        {"neither data nor debug mode", false, true, {}},
        {"no session", true, false, {}},
    };
    std::int32_t number = 0;
    for (const auto& c : cases) {
        Access::SetDebugMode(*module_, c.debug);
        Access::MutableStatus(*module_).active = c.active;
        // A command with nothing held comes first, so the keys in the next one are fresh presses
        // and not held over from the case before.
        Command(++number, 0);
        Command(++number, kKeyUse | kKeyDuck | kKeyReload);
        EXPECT_EQ(TakeEdges(), c.expected) << c.name;
    }
}

// ---- The live window ------------------------------------------------------------------------

TEST_F(NadesInputSimTest, TheWindowOpensOnlyWhileThrowsAreAnalysed) {
    Command(1, 0);
    // The command was an ordinary one of the bound player, so what kept the window closed is that
    // neither debug mode nor anything else asked for throws.
    EXPECT_FALSE(Window().has_value());

    Access::SetDebugMode(*module_, true);
    Command(2, kKeyAttack, 2, 2.0F / 64.0F, {{kKeyAttack, true}});
    ASSERT_TRUE(Window().has_value());
    ASSERT_EQ(History().size(), 1U);
    const NadesThrowSample& sample = History().back();
    EXPECT_EQ(sample.commandNumber, 2U);
    EXPECT_EQ(sample.serverTick, 2);
    // Exact comparison is sound here: 2/64 is 0.03125, which float and double both hold without
    // rounding.
    EXPECT_EQ(sample.serverTime, 2.0 / 64.0);
    EXPECT_TRUE(sample.inputKnown);
    EXPECT_EQ(sample.buttons0, kKeyAttack);
    EXPECT_EQ(sample.forwardMove, 1.0);
    ASSERT_EQ(sample.subtickMoves.size(), 1U);
    EXPECT_EQ(sample.subtickMoves[0].button, kKeyAttack);
    EXPECT_EQ(sample.subtickMoves[0].when, 0.5);
    EXPECT_TRUE(sample.viewKnown);
    EXPECT_EQ(sample.viewAngles.yaw, 90.0);
    players::PlayerVector position{};
    std::string error;
    // The expected position is read back from the player service, so the test does not depend on
    // where the player spawned.
    ASSERT_TRUE(players_.GetPosition(player_, position, error)) << error;
    EXPECT_TRUE(sample.positionKnown);
    EXPECT_EQ(sample.position.x, position[0]);
    EXPECT_EQ(sample.position.z, position[2]);

    // A dead player's commands add nothing.
    std::string kill_error;
    ASSERT_TRUE(engine_->Server().Kill(player_.slot, kill_error)) << kill_error;
    Command(3, 0);
    // The window itself stays open with the sample taken while he lived; only the adding stops.
    EXPECT_EQ(History().size(), 1U);
}

// Each sample holds its own command and what the player service reads of the pawn at that
// command: nothing of the sample before it stays behind.
TEST_F(NadesInputSimTest, ASampleHoldsItsCommandAndPawnAndNothingOfTheOneBefore) {
    // Two samples are taken with as much as possible changed in between. The first has values that
    // differ from the defaults, so anything carried over into the second would be seen.
    Access::SetDebugMode(*module_, true);
    const std::uint32_t pawn = engine_->Server().Players().Entities(player_.slot).pawn;
    sim::server::SimWeapons& weapons = engine_->Server().Weapons();
    const auto in_hand = [&](std::uint32_t weapon) {
        // Selects the weapon only when it is not in hand already, so the result is true whichever
        // way it got there.
        return weapons.ActiveWeapon(pawn) == weapon || weapons.Select(pawn, weapon);
    };
    const std::uint32_t smoke = weapons.Give(pawn, "weapon_smokegrenade");
    ASSERT_TRUE(in_hand(smoke));
    Write(Memory(smoke), "CBaseCSGrenade", "m_bPinPulled", std::uint8_t{1});
    Write(Memory(smoke), "CBaseCSGrenade", "m_fThrowTime", 3.25F);
    Write(Memory(smoke), "CBaseCSGrenade", "m_flThrowStrength", 0.5F);
    // The flags 0x21 here and 0x1 further down differ only in the bit 0x20, and only the sample
    // with that bit set is expected to be frozen.
    SetField(pawn, "CBaseEntity", "m_fFlags", std::int32_t{0x21});
    // Handle 0 is expected to count as static ground and still be stored as a value. The second
    // sample uses 0x8005, which must be stored as not static.
    SetField(pawn, "CBaseEntity", "m_hGroundEntity", std::int32_t{0});
    std::string error;
    ASSERT_TRUE(players_.SetVelocity(players::IdentityOf(player_), {100.0F, -50.0F, 10.0F}, error))
        << error;
    ASSERT_TRUE(players_.SetBaseVelocity(players::IdentityOf(player_), {1.0F, 2.0F, 3.0F}, error))
        << error;

    Command(1, kKeyAttack, 1, 1.0F / 64.0F, {{kKeyAttack, true}, {kKeyDuck, false}});
    ASSERT_TRUE(Window().has_value());
    // A copy, not a reference: the next command appends to the ring, and this one is compared with
    // the kept sample at the end.
    const NadesThrowSample first = History().back();
    EXPECT_TRUE(first.velocityKnown);
    EXPECT_EQ(first.absVelocity.x, 100.0);
    EXPECT_EQ(first.absVelocity.y, -50.0);
    EXPECT_TRUE(first.baseVelocityKnown);
    EXPECT_EQ(first.baseVelocity.z, 3.0);
    EXPECT_EQ(first.viewAngles.pitch, 5.0);
    ASSERT_EQ(first.subtickMoves.size(), 2U);
    EXPECT_EQ(first.subtickMoves[1].button, kKeyDuck);
    EXPECT_FALSE(first.subtickMoves[1].pressed);
    EXPECT_EQ(first.pawnFlags, 0x21U);
    EXPECT_TRUE(first.frozen);
    EXPECT_EQ(first.groundEntityHandle, 0U);
    EXPECT_EQ(first.groundIsStatic, true);
    EXPECT_EQ(first.grenadePinPulled, true);
    EXPECT_EQ(first.grenadeThrowTime, 3.25);
    EXPECT_EQ(first.grenadeThrowStrength, 0.5);
    // The movement snapshot the sample took is the player service's.
    players::MovementObservation movement;
    // No command or frame has run since the sample was taken, so the service still reads the same
    // pawn state.
    ASSERT_TRUE(players_.ObserveMovement(player_, movement, error)) << error;
    EXPECT_EQ(first.duckAmount.has_value(), movement.duckAmount.has_value());
    EXPECT_EQ(first.isWalking.has_value(), movement.isWalking.has_value());

    // The knife in hand, standing still on another entity, a command without sub-tick moves.
    ASSERT_TRUE(in_hand(weapons.Give(pawn, "weapon_knife")));
    SetField(pawn, "CBaseEntity", "m_fFlags", std::int32_t{0x1});
    SetField(pawn, "CBaseEntity", "m_hGroundEntity", std::int32_t{0x8005});
    // Only the velocity is set back to zero. The base velocity is left alone, which is why the
    // second sample must still show 3 for its z.
    ASSERT_TRUE(players_.SetVelocity(players::IdentityOf(player_), {}, error)) << error;
    Command(2, 0, 2, 2.0F / 64.0F);
    ASSERT_EQ(History().size(), 2U);
    const NadesThrowSample& second = History().back();
    EXPECT_EQ(second.commandNumber, 2U);
    EXPECT_EQ(second.buttons0, 0U);
    EXPECT_TRUE(second.subtickMoves.empty());
    EXPECT_EQ(second.absVelocity.x, 0.0);
    EXPECT_EQ(second.baseVelocity.z, 3.0);
    EXPECT_EQ(second.pawnFlags, 0x1U);
    EXPECT_FALSE(second.frozen);
    EXPECT_EQ(second.groundIsStatic, false);
    // The knife has no pin, throw time or strength, so these must be empty and not 0, and above
    // all not the grenade's 3.25 and 0.5.
    EXPECT_FALSE(second.grenadePinPulled.has_value());
    EXPECT_FALSE(second.grenadeThrowTime.has_value());
    EXPECT_FALSE(second.grenadeThrowStrength.has_value());
    // The first sample is kept as it was taken.
    EXPECT_EQ(History().front(), first);
}

// A command is a repeat only if both its number and its tick equal those of the newest sample. In
// the last case (5, 10) comes back after (6, 11), is compared with that one alone, and is stored
// again, giving three samples.
TEST_F(NadesInputSimTest, EachCommandIsSampledOnce) {
    Access::SetDebugMode(*module_, true);
    struct Seen {
        std::int32_t number;
        std::int32_t tick;
    };
    const struct {
        const char* name;
        std::vector<Seen> commands;
        std::size_t samples;
    } cases[] = {
        {"the same command twice", {{5, 10}, {5, 10}}, 1},
        {"two commands in one tick", {{5, 10}, {6, 10}}, 2},
        {"a command number repeated on a later tick", {{5, 10}, {5, 11}}, 2},
        {"only the newest sample is compared", {{5, 10}, {6, 11}, {5, 10}}, 3},
    };
    for (const auto& c : cases) {
        // Every case starts with command 5 at tick 10, so a sample left from the case before could
        // be taken for its repeat.
        Access::LiveCapture(*module_).ResetLiveThrowCapture();
        for (const Seen& seen : c.commands) {
            Command(seen.number, 0, seen.tick, static_cast<float>(seen.tick) / 64.0F);
        }
        ASSERT_TRUE(Window().has_value()) << c.name;
        EXPECT_EQ(History().size(), c.samples) << c.name;
    }
}

TEST_F(NadesInputSimTest, TheHistoryKeepsTheNewest800SamplesWithin12Seconds) {
    Access::SetDebugMode(*module_, true);
    // 805 commands a millisecond apart: the count bounds them.
    for (std::int32_t number = 1; number <= 805; ++number) {
        Command(number, 0, number, static_cast<float>(number) / 1000.0F);
    }
    // The 805 commands span only 0.804 seconds, so the time limit plays no part. The count drops
    // the first five, leaving numbers 6 to 805.
    ASSERT_EQ(History().size(), 800U);
    EXPECT_EQ(History().front().commandNumber, 6U);
    EXPECT_EQ(History().back().commandNumber, 805U);
    EXPECT_EQ(History()[1].commandNumber, 7U);

    // Age is measured back from the newest sample. With 12.5 as the newest, the sample at 0 is
    // 12.5 seconds old and goes, while the one at 6 is 6.5 seconds old and stays. Exactly 12
    // seconds is still inside the limit.
    const struct {
        const char* name;
        std::vector<float> times;
        std::size_t kept;
        double oldest;
    } cases[] = {
        {"exactly 12 s is kept", {0.0F, 6.0F, 12.0F}, 3, 0.0},
        {"more than 12 s drops the oldest", {0.0F, 6.0F, 12.5F}, 2, 6.0},
        {"the newest always stays", {0.0F, 20.0F}, 1, 20.0},
    };
    for (const auto& c : cases) {
        Access::LiveCapture(*module_).ResetLiveThrowCapture();
        std::int32_t number = 0;
        for (const float time : c.times) {
            ++number;
            Command(number, 0, number, time);
        }
        ASSERT_EQ(History().size(), c.kept) << c.name;
        // The times used are whole numbers and halves, which a float holds exactly, so the double
        // can be compared without a tolerance.
        EXPECT_EQ(History().front().serverTime, c.oldest) << c.name;
    }
}

// The throw is created at 1.0 second. The tail is still open at 1.25 and closed at 1.26, so it
// runs for a quarter of a second with its end included. An attack press closes it early, but a key
// that was merely held or is released does not.
TEST_F(NadesInputSimTest, TheThrowTailClosesOnAnAttackPressOrItsEnd) {
    Access::SetDebugMode(*module_, true);
    constexpr float kCreated = 1.0F;
    const struct {
        const char* name;
        std::uint64_t before;  // the first word of the command before
        std::uint64_t buttons;
        std::vector<InputSubtick> subticks;
        float time;
        // The last case fills the tail to one below its limit, so the sample of the command under
        // test is the one that reaches the limit and closes it.
        std::size_t prefilled;  // pending samples before the command
        bool closed;
    } cases[] = {
        {"attack pressed in a sub-tick move",
         kKeyAttack,
         kKeyAttack,
         {{kKeyAttack, true}},
         1.1F,
         0,
         true},
        {"attack2 pressed in a sub-tick move", 0, 0, {{kKeyAttack2, true}}, 1.1F, 0, true},
        {"attack as a new bit", 0, kKeyAttack, {}, 1.1F, 0, true},
        {"attack2 as a new bit beside a held attack",
         kKeyAttack,
         kKeyAttack | kKeyAttack2,
         {},
         1.1F,
         0,
         true},
        {"attack held from before", kKeyAttack, kKeyAttack, {}, 1.1F, 0, false},
        {"attack released in a sub-tick move",
         kKeyAttack,
         0,
         {{kKeyAttack, false}},
         1.1F,
         0,
         false},
        {"at the tail's end", 0, 0, {}, 1.25F, 0, false},
        {"after the tail's end", 0, 0, {}, 1.26F, 0, true},
        {"the tail's last sample", 0, 0, {}, 1.1F, LiveThrowCapture::kTailSampleLimit - 1, true},
    };
    std::int32_t number = 0;
    for (const auto& c : cases) {
        Access::LiveCapture(*module_).ResetLiveThrowCapture();
        ++number;
        // Opens the window and sets the buttons the next command is compared with. It runs before
        // the pending throw is put in, so its own sample does not land in the tail.
        Command(number, c.before, number, 1.0F);
        NadesPendingThrow pending;
        pending.throwSequence = 1;
        pending.event.createTime = kCreated;
        // Blank samples that only take up room; the test reads no more than their number.
        pending.samples.resize(c.prefilled);
        Access::PutPendingThrow(*module_, std::move(pending));
        ++number;
        Command(number, c.buttons, number, c.time, c.subticks);
        const NadesPendingThrow& after = *Window()->pending;
        EXPECT_EQ(after.tailClosed, c.closed) << c.name;
        // Closing the tail and asking for the finish go together, so the two flags must agree in
        // every case.
        EXPECT_EQ(after.finishQueued, c.closed) << c.name;
        // The command that closes the tail is still stored in it, even the one at 1.26 seconds
        // that came after its end.
        EXPECT_EQ(after.samples.size(), c.prefilled + 1) << c.name;
        EXPECT_EQ(after.samples.back().commandNumber, static_cast<std::uint32_t>(number)) << c.name;
    }

    // A closed tail takes no more samples, while the history goes on; the finish is asked once.
    const std::size_t tasks = Access::Context(*module_).scope.TickTasks().LiveCount();
    const std::size_t tail = Window()->pending->samples.size();
    ++number;
    // This press would close an open tail and queue a finish, so an unchanged task count shows
    // that a closed tail is not processed again.
    Command(number, kKeyAttack, number, 1.1F, {{kKeyAttack, true}});
    EXPECT_EQ(Window()->pending->samples.size(), tail);
    EXPECT_EQ(History().back().commandNumber, static_cast<std::uint32_t>(number));
    EXPECT_EQ(Access::Context(*module_).scope.TickTasks().LiveCount(), tasks);
}

// ---- The input drain ------------------------------------------------------------------------

// The drain's passes run by hand on the manual clock, with lineup data loaded.
class NadesInputDrainSimTest : public NadesInputSimTest {
  protected:
    void SetUp() override {
        NadesInputSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The spot is loaded after the base fixture has bound the player, because it writes the
        // module's navigation state directly.
        LoadSpot(1);
    }

    // One lineup spot of `items` lineups, the player standing at it.
    void LoadSpot(std::size_t items) {
        NadesCluster cluster;
        for (std::size_t i = 0; i < items; ++i) {
            NadesItem item;
            item.id = "lineup-" + std::to_string(i);
            cluster.items.push_back(std::move(item));
        }
        Access::LoadClusters(*module_, {cluster});
        // Marks the first and only cluster as the one he stands at, without a proximity pass. The
        // selection below needs one entry per cluster, here item 0.
        Nav().activeCluster = {0, true};
        Nav().clusterItemSelection = {0};
    }

    // The player stands on the selected professional lineup, or 500 units away from it.
    void SelectLineupHere(bool on_it = true) {
        // The pose is built from where the player stands at this moment, so it has to be taken
        // again after anything that may have moved him.
        players::PlayerVector position{};
        std::string error;
        ASSERT_TRUE(players_.GetPosition(player_, position, error)) << error;
        NadesSelectedLineupPose pose;
        pose.lineupId = "pro-1";
        pose.player = player_;
        // The player, the map generation and the session all match the present ones, so distance
        // is the only thing that can put the lineup out of play.
        pose.mapGeneration = Status().mapGeneration;
        pose.sessionId = Status().sessionId;
        // Only x is shifted when he is to be off the lineup; y and z stay equal.
        pose.position = {position[0] + (on_it ? 0.0F : 500.0F), position[1], position[2]};
        pose.hasReplay = true;
        Nav().selectedPose = pose;
    }

    // Sets the edge directly instead of sending a command, so a test decides exactly which drain
    // pass sees it.
    void PressUse() { Access::Context(*module_).inputEdges.usePressed.store(true); }
    void PressDuck(std::int32_t presses) {
        Access::Context(*module_).inputEdges.duckPressCount.store(presses);
    }
    void Drain() { Access::RunInputDrainPass(*module_); }
    void Advance(std::int64_t ms) { ASSERT_TRUE(clock_.Advance(ms * kMs)); }

    NadesNavigationState& Nav() { return Access::Navigation(*module_); }
    const ProDemonstration& Demonstration() { return Access::Demonstration(*module_); }
    // Tests compare this count before and after a step, since other tasks of the module may be
    // live as well.
    std::size_t TickTasks() { return Access::Context(*module_).scope.TickTasks().LiveCount(); }
};

TEST_F(NadesInputDrainSimTest, TheDrainRunsEveryTwoTicksForItsSessionOnly) {
    // Without a training pawn there is no input to drain, so scheduling must leave the handle at
    // 0.
    Access::Context(*module_).trainingPlayer.pawn = 0;
    module_->ScheduleInputDrain();
    EXPECT_EQ(module_->ScheduledHandles().inputDrain, 0U);

    Access::Context(*module_).trainingPlayer.pawn = pawn_;
    module_->ScheduleInputDrain();
    const std::uint64_t task = module_->ScheduledHandles().inputDrain;
    ASSERT_NE(task, 0U);
    // Scheduling twice keeps the first task. A second one would make the drain run more often and
    // would lose the first handle.
    module_->ScheduleInputDrain();
    EXPECT_EQ(module_->ScheduledHandles().inputDrain, task);

    // The E press is taken by the second tick's pass, not the first.
    Frame();
    // The press is set after the first frame of the period. It is still there after the next frame
    // and is gone after the one following, when the pass runs.
    PressUse();
    Frame();
    EXPECT_TRUE(Access::Context(*module_).inputEdges.usePressed.load());
    Frame();
    EXPECT_FALSE(Access::Context(*module_).inputEdges.usePressed.load());
    EXPECT_EQ(Status().usePressCount, 1U);

    // Another session's drain ends itself at its next pass.
    const std::size_t tasks = TickTasks();
    // The task remembers the session it was scheduled for, so changing the number makes it a
    // stranger without any stop being called.
    Access::MutableStatus(*module_).sessionId += 1;
    // Two frames cover one full period, so the drain has its next pass whichever tick it is on.
    Frame();
    Frame();
    EXPECT_EQ(module_->ScheduledHandles().inputDrain, 0U);
    EXPECT_EQ(TickTasks(), tasks - 1);
}

TEST_F(NadesInputDrainSimTest, APassWithNothingToDoEndsBeforeLookingForThePlayer) {
    // A pass that went on would bind the human present again.
    Access::Context(*module_).trainingPlayer.bound = false;
    // No edge is set and no Ctrl run is pending, so the pass must end early; a binding that came
    // back would show that it went further.
    Drain();
    EXPECT_FALSE(Access::Context(*module_).trainingPlayer.bound);

    // Without lineup data a pending Ctrl run is dropped, and nothing else happens.
    Nav().ctrlPressSequence = {"pro-1", clock_.SteadyNanoseconds(), 1};
    // The sequence above holds one press made just now, so it has not timed out. If it is gone
    // after the pass, the missing data is what dropped it.
    Access::MutableStatus(*module_).dataLoaded = false;
    PressUse();
    Drain();
    EXPECT_EQ(Nav().ctrlPressSequence.pressCount, 0);
    EXPECT_TRUE(Nav().ctrlPressSequence.lineupId.empty());
    EXPECT_FALSE(Access::Context(*module_).trainingPlayer.bound);
    EXPECT_EQ(Status().usePressCount, 0U);
}

// Both markers and an active spot are needed for a lineup. If either is missing, the press is
// still counted but goes to the spawn point, which does not count as a lineup teleport.
TEST_F(NadesInputDrainSimTest, UseTeleportsToTheSpotsLineupOrQueuesItsMenu) {
    const struct {
        const char* name;
        std::size_t items;
        bool markersShown;
        bool activeSpot;
        std::int64_t ignoredForMs;  // the E guard from now; 0 none
        std::uint64_t uses;
        std::uint64_t lineupTeleports;
        std::size_t queuedMenus;
    } cases[] = {
        {"a single-lineup spot teleports to its lineup", 1, true, true, 0, 1, 1, 0},
        {"markers hidden: the spawn point, even at a spot", 1, false, true, 0, 1, 0, 0},
        {"away from every spot: the spawn point", 1, true, false, 0, 1, 0, 0},
        {"a three-lineup spot queues its menu for the next tick", 3, true, true, 0, 1, 0, 1},
        {"within 250 ms of a menu choice E does nothing", 1, true, true, 250, 0, 0, 0},
        {"the guard's own moment no longer holds E back", 1, true, true, 0, 1, 1, 0},
    };
    for (const auto& c : cases) {
        LoadSpot(c.items);
        Access::Context(*module_).grenadeMarkersShown = c.markersShown;
        // Comes after `LoadSpot`, which marks the spot active each time.
        Nav().activeCluster.valid = c.activeSpot;
        // With 0 the guard ends exactly now, and E must already work again: the guard holds only
        // while the clock is before this moment. With 250 the clock is still short of it, and the
        // press is not even counted.
        Nav().useIgnoredUntilNs = clock_.SteadyNanoseconds() + c.ignoredForMs * kMs;
        NadesModuleStatus& status = Access::MutableStatus(*module_);
        status.usePressCount = 0;
        status.teleportAttempts = 0;
        // The baseline is taken for each case, and the frame at the end of the loop runs a queued
        // menu so that it does not spill over into the next count.
        const std::size_t tasks = TickTasks();
        PressUse();
        Drain();
        EXPECT_EQ(status.usePressCount, c.uses) << c.name;
        EXPECT_EQ(status.teleportAttempts, c.lineupTeleports) << c.name;
        EXPECT_EQ(TickTasks() - tasks, c.queuedMenus) << c.name;
        Frame();  // the queued menu task runs
    }
}

// A second press has to follow within 500 ms, and after it the run waits 300 ms for a third.
// Presses at 0 and 400 therefore start mode 1 at 700, while a third at 600 starts mode 2 at once.
// If the third comes only at 750, the wait has run out, so mode 1 starts and that press is used
// up.
TEST_F(NadesInputDrainSimTest, TwoOrThreeCtrlPressesOnTheSelectedLineupStartItsDemonstration) {
    struct Pass {
        // Time passed since the pass before, not since the start of the case: {0, 1}, {400, 1},
        // {299, 0} runs passes at 0, 400 and 699 ms.
        std::int64_t afterMs;
        std::int32_t ducks;
        // E and Ctrl can meet in one pass. E then clears the presses from earlier passes, but the
        // Ctrl press beside it counts as the first of a new run.
        bool use = false;
    };
    const struct {
        const char* name;
        bool onLineup;
        std::vector<Pass> passes;
        std::uint64_t starts;
        int mode;
        std::int32_t pending;  // presses of the run left
    } cases[] = {
        {"a double press waits for a third", true, {{0, 1}, {400, 1}, {299, 0}}, 0, 0, 2},
        {"a double press then 300 ms of quiet: mode 1",
         true,
         {{0, 1}, {400, 1}, {300, 0}},
         1,
         1,
         0},
        {"a third press 200 ms after the second: mode 2",
         true,
         {{0, 1}, {400, 1}, {200, 1}},
         1,
         2,
         0},
        {"a late third press no pass timed out: mode 1",
         true,
         {{0, 1}, {400, 1}, {350, 1}},
         1,
         1,
         0},
        {"three presses in one pass: mode 2", true, {{0, 3}}, 1, 2, 0},
        {"a second press 600 ms after the first starts over", true, {{0, 1}, {600, 1}}, 0, 0, 1},
        {"a single press is forgotten after 500 ms", true, {{0, 1}, {501, 0}}, 0, 0, 0},
        {"an E press drops the presses before it", true, {{0, 1}, {100, 1, true}}, 0, 0, 1},
        {"off the selected lineup nothing starts", false, {{0, 1}, {100, 1}, {300, 0}}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Done again for each case because an E press in an earlier one can teleport the player
        // away from the pose taken before.
        SelectLineupHere(c.onLineup);
        Nav().ctrlPressSequence.Reset();
        // The request counter runs on through all cases, so only the difference belongs to this
        // one.
        const std::uint64_t starts = Demonstration().StartRequests();
        for (const Pass& pass : c.passes) {
            // The clock moves before the keys are set, so the presses count as made at the time of
            // the pass that takes them.
            Advance(pass.afterMs);
            PressDuck(pass.ducks);
            if (pass.use) {
                PressUse();
            }
            Drain();
        }
        EXPECT_EQ(Demonstration().StartRequests() - starts, c.starts) << c.name;
        // The last mode stays from an earlier start, so it says something only when this case
        // started a demonstration.
        if (c.starts != 0) {
            EXPECT_EQ(Demonstration().LastStartMode(), c.mode) << c.name;
        }
        EXPECT_EQ(Nav().ctrlPressSequence.pressCount, c.pending) << c.name;
    }

    // In debug mode Ctrl starts nothing.
    SelectLineupHere();
    Nav().ctrlPressSequence.Reset();
    Access::SetDebugMode(*module_, true);
    const std::uint64_t starts = Demonstration().StartRequests();
    // Three presses in one pass would start mode 2 outside debug mode, so the missing start is due
    // to the mode alone.
    PressDuck(3);
    Drain();
    EXPECT_EQ(Demonstration().StartRequests(), starts);
    // The presses are dropped and not saved up, so leaving debug mode later cannot set off a
    // demonstration from them.
    EXPECT_EQ(Nav().ctrlPressSequence.pressCount, 0);
}

}  // namespace
}  // namespace vorelix::nades::data_flow
