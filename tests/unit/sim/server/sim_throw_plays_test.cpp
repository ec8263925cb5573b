// A client throwing through its own commands: the generated throw's samples arrive at the game's
// RunCommand one command each (plain and batched), with their buttons, sub-tick moves, moves,
// view and command numbers, the pawn walking by them; the grenade weapon's pin, throw time and
// strength follow the commands; the throw happens at the creation tick (the projectile at once
// or later); the client then goes back to its held buttons; and what a play refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/entity_system.h"
#include "sim/engine/sim_engine.h"
#include "sim/throws/throw_generator.h"
#include "sim/throws/throw_play_script.h"
#include "tests/unit/sim/server/sim_entity_field.h"

namespace vorelix::sim::server {
namespace {

// The tests watch this bit to tell when the grenade is held: pin pulled while it is set, released
// when it clears.
constexpr std::uint64_t kAttack = 0x1;
// A bit other than attack, so that the client's own held buttons can be told from those of a play.
constexpr std::uint64_t kUse = 0x20;

// Each test gets a new engine with one living player who holds a smoke grenade and a knife and
// stands at the world's origin with a zero view. The tests then drive that player by commands and
// frames alone.
class SimThrowPlaysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // The order matters: Connect yields the slot the next calls need, and the pawn is read
        // only after Spawn. A failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(engine_.Server().Connect("alice", false, &slot_, error)) << error;
        ASSERT_TRUE(engine_.Server().SetTeam(slot_, 3, error)) << error;
        ASSERT_TRUE(engine_.Server().Spawn(slot_, error)) << error;
        pawn_ = engine_.Server().Players().Entities(slot_).pawn;
        smoke_ = engine_.Server().Weapons().Give(pawn_, "weapon_smokegrenade");
        ASSERT_NE(smoke_, sdk::kInvalidEntityHandle);
        // The knife serves the refusal test as a weapon that is held but is no grenade.
        ASSERT_NE(engine_.Server().Weapons().Give(pawn_, "weapon_knife"),
                  sdk::kInvalidEntityHandle);
        const std::array<float, 3> origin{0.0F, 0.0F, 0.0F};
        const std::array<float, 3> angles{0.0F, 0.0F, 0.0F};
        // Starting at zero makes the pawn's later position equal to the way it walked, which the
        // run-up test relies on.
        ASSERT_TRUE(engine_.Server().SetPosition(slot_, origin, &angles, error)) << error;
    }

    SimUserCommands& Commands() { return engine_.Server().UserCommands(); }

    // T must be the type the field is stored in, which is why the pin is read as a std::uint8_t
    // and not as a bool.
    template <class T>
    T Read(std::uint32_t handle, std::string_view class_name, std::string_view field_name) {
        return ReadEntityField<T>(engine_, handle, class_name, field_name);
    }

    struct Grenade {
        bool pin = false;
        float throwTime = 0.0F;
        float strength = 0.0F;
    };
    // Reads the weapon anew on each call, so a result is a snapshot of the last frame; the same
    // handle is still read after the throw.
    Grenade SmokeFields() {
        return {Read<std::uint8_t>(smoke_, "CBaseCSGrenade", "m_bPinPulled") != 0,
                Read<float>(smoke_, "CBaseCSGrenade", "m_fThrowTime"),
                Read<float>(smoke_, "CBaseCSGrenade", "m_flThrowStrength")};
    }

    // Counts over the whole record, so a test that expects 1 on each later tick also shows that no
    // second event was fired.
    std::size_t EventCount(std::string_view name) {
        std::size_t count = 0;
        for (const RecordedGameEvent& event : engine_.GameEvents().Fired()) {
            count += event.name == name ? 1 : 0;
        }
        return count;
    }

    engine::SimEngine engine_;
    // Stays -1 until Connect writes the real slot through the pointer SetUp hands it.
    std::int32_t slot_ = -1;
    std::uint32_t pawn_ = sdk::kInvalidEntityHandle;
    std::uint32_t smoke_ = sdk::kInvalidEntityHandle;
};

// Every sample reaches RunCommand as one command, in the frame of its tick, as the game reads it.
TEST_F(SimThrowPlaysTest, EachSampleArrivesAsOneCommandAsTheGameReadsIt) {
    // Both rounds use the same engine and player, so the second begins with the position and
    // command numbers the first left behind. Expected numbers are therefore taken relative to each
    // round's start.
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "plain");
        const throws::GeneratedThrow generated =
            throws::GenerateThrow(throws::ThrowKind::kJump, {.batched = batched});
        const SimThrowScript script = throws::MakeThrowPlayScript(generated);
        std::vector<RunCommandRecord> received;
        std::vector<std::int32_t> frames;
        std::int32_t frame = 0;
        std::string error;
        ASSERT_TRUE(Commands().Play(
            slot_, script.ticks,
            [&](std::size_t index) {
                // The callback must come once per command and in order: index 0 while nothing is
                // stored, then 1, then 2.
                EXPECT_EQ(index, received.size());
                // The record is copied inside the callback, since a later command replaces what
                // Received shows.
                received.push_back(Commands().Received(slot_));
                // The counter goes up only after RunFrame returns, so commands of the first frame
                // are stored with 0.
                frames.push_back(frame);
            },
            error))
            << error;
        // Read after Play but before any frame, so it still shows the command before the play: if
        // that was number 41, the play must begin at 42.
        const std::int32_t firstNumber = Commands().Received(slot_).commandNumber + 1;
        while (Commands().Playing(slot_)) {
            engine_.Server().RunFrame();
            ++frame;
        }
        // The loop below uses one index for both lists, so their sizes must agree first.
        ASSERT_EQ(received.size(), generated.samples.size());
        // Ticks are compared as distances from the first one: with a first tick of 1000, a sample
        // of tick 1003 belongs to frame 3. Samples that share a tick must share a frame.
        const std::int64_t firstTick = *generated.samples.front().serverTick;
        for (std::size_t i = 0; i < received.size(); ++i) {
            SCOPED_TRACE("sample " + std::to_string(i));
            const nades::NadesThrowSample& sample = generated.samples[i];
            const RunCommandRecord& command = received[i];
            EXPECT_EQ(frames[i], *sample.serverTick - firstTick) << "one tick a frame";
            // Adding the distance between sample numbers keeps any gap in the numbering, which
            // counting by i would hide.
            EXPECT_EQ(
                command.commandNumber,
                firstNumber + static_cast<std::int32_t>(sample.commandNumber -
                                                        generated.samples.front().commandNumber));
            EXPECT_EQ(command.messageButtons[0], sample.buttons0);
            EXPECT_EQ(command.buttons[0], sample.buttons0);
            // The cast matters for an exact comparison: a double 0.1 does not equal the float
            // 0.1F.
            EXPECT_EQ(command.forwardMove, static_cast<float>(sample.forwardMove));
            EXPECT_EQ(command.leftMove, static_cast<float>(sample.leftMove));
            EXPECT_EQ(command.viewAngles,
                      (std::array<float, 3>{static_cast<float>(sample.viewAngles.pitch),
                                            static_cast<float>(sample.viewAngles.yaw),
                                            static_cast<float>(sample.viewAngles.roll)}));
            // Guards the index m into the sample's list in the loop below.
            ASSERT_EQ(command.subtickMoves.size(), sample.subtickMoves.size());
            for (std::size_t m = 0; m < command.subtickMoves.size(); ++m) {
                const PlayedSubtickMove& got = command.subtickMoves[m];
                const nades::NadesSubtickMove& want = sample.subtickMoves[m];
                EXPECT_EQ(got.button, want.button);
                EXPECT_EQ(got.pressed, want.pressed);
                EXPECT_EQ(got.when, static_cast<float>(want.when));
                EXPECT_EQ(got.forwardDelta, static_cast<float>(want.forwardDelta));
            }
        }
        // The client aimed where its commands look.
        const std::optional<SimPawnView> pawn = engine_.Server().Players().LivingPawn(slot_);
        ASSERT_TRUE(pawn.has_value());
        EXPECT_EQ(pawn->angles, received.back().viewAngles);
    }
}

// The weapon's fields follow the commands that ran; the throw comes after the creation tick's
// last command, its time the one the release promised; then the client's held buttons return.
TEST_F(SimThrowPlaysTest, PinThrowTimeAndStrengthFollowTheCommandsAndTheThrowComesAtCreation) {
    std::string error;
    // Held before the play starts, so that the end of the test can show the button coming back.
    ASSERT_TRUE(Commands().SetHeldButtons(slot_, kUse, error)) << error;
    engine_.Server().RunFrame();
    const SimThrowScript script =
        throws::MakeThrowPlayScript(throws::GenerateThrow(throws::ThrowKind::kStanding));
    std::vector<SimThrowPlayed> throws;
    engine_.Game().ThrowPlays().SetObserver(
        [&](const SimThrowPlayed& played) { throws.push_back(played); });
    ASSERT_TRUE(engine_.Game().ThrowPlays().Start(slot_, "weapon_smokegrenade", script, 0, error))
        << error;
    // Checked before any frame has run, so making the smoke grenade the active weapon is part of
    // Start and not of the first command.
    EXPECT_EQ(engine_.Server().Weapons().ActiveWeapon(pawn_), smoke_);

    std::optional<std::size_t> release;
    float promised = 0.0F;
    // Runs exactly one frame for each tick of the script, so tick is both the script's index and
    // the number of frames run before.
    for (std::size_t tick = 0; tick < script.ticks.size(); ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        engine_.Server().RunFrame();
        // The fields are read after the whole frame, so only the last command of the tick decides.
        // This needs every tick to hold at least one command.
        const bool held = (script.ticks[tick].back().buttons & kAttack) != 0;
        // Finds the first falling edge of attack: held on tick 5 and not on tick 6 gives release
        // 6. The check for tick > 0 protects the index tick - 1.
        if (!release && !held && tick > 0 && (script.ticks[tick - 1].back().buttons & kAttack)) {
            release = tick;
            promised = SmokeFields().throwTime;
        }
        const Grenade fields = SmokeFields();
        // This holds between release and creation as well: the pin field goes back as soon as
        // attack does, before the throw happens.
        EXPECT_EQ(fields.pin, held);
        EXPECT_EQ(fields.strength, 1.0F);
        if (!release) {
            EXPECT_EQ(fields.throwTime, 0.0F);
        }
        // With a creation tick of 10, ticks 0 to 9 must show no event and all later ones exactly
        // one.
        EXPECT_EQ(EventCount("grenade_thrown"), tick >= script.creationTick ? 1U : 0U);
        if (tick == script.creationTick) {
            ASSERT_EQ(throws.size(), 1U);
            EXPECT_TRUE(throws[0].thrown) << throws[0].refusal;
            EXPECT_EQ(throws[0].slot, slot_);
            EXPECT_EQ(throws[0].weapon, "weapon_smokegrenade");
            const std::uint32_t projectile = throws[0].result.projectile;
            ASSERT_NE(projectile, sdk::kInvalidEntityHandle);
            // The delay given to Start was 0, so the projectile must be created in this very
            // frame.
            EXPECT_EQ(Read<float>(projectile, "CBaseEntity", "m_flCreateTime"),
                      engine_.GameServer().time);
            // Exact equality is meant: the time written at the release has to be the server's time
            // at the creation tick, not one near it.
            EXPECT_EQ(promised, engine_.GameServer().time) << "the release's throw time";
        }
    }
    ASSERT_TRUE(release.has_value());
    EXPECT_LT(*release, script.creationTick);
    EXPECT_EQ(SmokeFields().throwTime, 0.0F) << "the thrown grenade leaves a fresh one";
    EXPECT_FALSE(Commands().Playing(slot_));
    // The play is over, so this extra frame is the first whose command comes from the held
    // buttons.
    engine_.Server().RunFrame();
    EXPECT_EQ(Commands().Received(slot_).messageButtons[0], kUse);
    EXPECT_EQ(throws.size(), 1U);
    // The observer refers to the local vector, which is gone once the test body ends, while the
    // engine lives on in the fixture.
    engine_.Game().ThrowPlays().SetObserver(nullptr);
}

// A busy server's batches and a late projectile: the throw's event at the creation tick, the
// projectile N ticks later, flying along the aim the commands carried; the run-up moved the pawn
// along the view's yaw.
TEST_F(SimThrowPlaysTest, ABatchedRunStepWithADelayedProjectile) {
    const SimThrowScript script = throws::MakeThrowPlayScript(
        throws::GenerateThrow(throws::ThrowKind::kRunStep, {.batched = true}));
    std::string error;
    ASSERT_TRUE(engine_.Game().ThrowPlays().Start(slot_, "weapon_smokegrenade", script, 3, error))
        << error;
    // The bound is inclusive so that the creation tick itself runs: creationTick + 1 frames in
    // all.
    for (std::size_t tick = 0; tick <= script.creationTick; ++tick) {
        engine_.Server().RunFrame();
    }
    EXPECT_EQ(EventCount("grenade_thrown"), 1U);
    // At this point the throw has been announced but its projectile is only queued, so Newest
    // still has no handle to give.
    EXPECT_EQ(engine_.Game().Projectiles().Waiting(), 1U);
    EXPECT_EQ(engine_.Game().Projectiles().Newest(), sdk::kInvalidEntityHandle);
    // Matches the delay of 3 passed to Start; the count begins after the creation tick.
    for (int tick = 0; tick < 3; ++tick) {
        engine_.Server().RunFrame();
    }
    EXPECT_EQ(engine_.Game().Projectiles().Waiting(), 0U);
    const SimProjectile* projectile =
        engine_.Game().Projectiles().Find(engine_.Game().Projectiles().Newest());
    ASSERT_NE(projectile, nullptr);
    constexpr double kDegrees = 180.0 / std::numbers::pi;
    EXPECT_GT(projectile->velocity[2], 0.0F) << "thrown upwards at pitch -12.5";
    // The yaw is recovered from the horizontal velocity: components in the ratio 0.819 to 0.574
    // give 35 degrees. The tolerance leaves room for float rounding.
    EXPECT_NEAR(std::atan2(projectile->velocity[1], projectile->velocity[0]) * kDegrees, 35.0,
                0.01);

    const std::optional<SimPawnView> pawn = engine_.Server().Players().LivingPawn(slot_);
    ASSERT_TRUE(pawn.has_value());
    // Only a lower bound, so the exact run speed is left open. It also keeps the angle below from
    // being taken from a pawn that hardly moved.
    EXPECT_GT(pawn->origin[0], 50.0F) << "a run-up of 20 ticks";
    EXPECT_NEAR(std::atan2(pawn->origin[1], pawn->origin[0]) * kDegrees, 35.0, 0.01);
}

// Every case must fail with its exact message and leave no play running, so a refusal in one case
// does not disturb the next.
TEST_F(SimThrowPlaysTest, RefusesWithoutStartingAPlay) {
    const SimThrowScript good =
        throws::MakeThrowPlayScript(throws::GenerateThrow(throws::ThrowKind::kStanding));
    SimThrowScript lateCreation = good;
    // The smallest value out of range, since valid creation ticks run from 0 to size - 1.
    lateCreation.creationTick = good.ticks.size();
    const struct {
        std::string_view what;
        std::string_view weapon;
        // A reference, so good and lateCreation must outlive the table of cases.
        const SimThrowScript& script;
        // The killing case has to stay last: the cases share one player, and nothing spawns the
        // pawn again.
        bool killFirst;
        std::string_view error;
    } cases[] = {
        {"not held", "weapon_flashbang", good, false,
         "The player in slot 0 holds no weapon_flashbang."},
        {"no grenade", "weapon_knife", good, false, "weapon_knife is no grenade."},
        {"creation outside the play", "weapon_smokegrenade", lateCreation, false,
         "The throw's creation tick holds no command of the play."},
        {"a dead pawn", "weapon_smokegrenade", good, true,
         "The player in slot 0 has no living pawn to throw with."},
    };
    // Two of the expected messages spell out slot 0, so another slot would make them fail for the
    // wrong reason.
    ASSERT_EQ(slot_, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        if (c.killFirst) {
            ASSERT_TRUE(engine_.Server().Kill(slot_, error)) << error;
        }
        EXPECT_FALSE(engine_.Game().ThrowPlays().Start(slot_, c.weapon, c.script, 0, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(Commands().Playing(slot_));
    }
}

}  // namespace
}  // namespace vorelix::sim::server
