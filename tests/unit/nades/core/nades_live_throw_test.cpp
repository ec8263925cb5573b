// The training player's live throws on the simulated server: the throw event takes the history
// and the pose at the event, the projectile search takes his own projectile made near the event
// (at the event or on one of the next three ticks, later only by the finish's own search) and
// after the previous throw's, and the throw finishes when its tail closes, at its deadline or at
// the next throw, into the window's last result; a throw without a creation time empties the
// history. The pose seen at the event standing in for a near pose, as a table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/usercmd/user_cmd_snapshot.h"
#include "nades/core/throws/live_throw_capture.h"
#include "players/player_service.h"
#include "sim/engine/sim_engine.h"
#include "unit/nades/core/nades_data_flow_fixture.h"
#include "user_command.pb.h"

namespace vorelix::nades::data_flow {
namespace {

constexpr std::uint64_t kKeyAttack = 0x1;
constexpr std::string_view kMissingCreation = "missing-projectile-creation-time";

bool Holds(const std::vector<std::string>& reasons, std::string_view reason) {
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

// A running session with a living human on CT bound as the training player, holding the
// grenades, his throws analysed (the debug mode on); his commands reach the command slots once
// a tick, as the server runs them.
class NadesLiveThrowSimTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        StartSession();
        player_ = JoinBoundTrainee();
        Arm(player_);
        void* services = nullptr;
        std::string error;
        ASSERT_TRUE(players_.GetMovementServices(player_, services, error)) << error;
        pawn_ = reinterpret_cast<std::uintptr_t>(services);
        Access::Context(*module_).trainingPlayer.pawn = pawn_;
        Access::SetDebugMode(*module_, true);
    }

    void Arm(const players::PlayerRef& player) {
        const std::uint32_t pawn = engine_->Server().Players().Entities(player.slot).pawn;
        for (const char* grenade : {"weapon_smokegrenade", "weapon_flashbang"}) {
            ASSERT_NE(engine_->Server().Weapons().Give(pawn, grenade), entities::kNoEntityHandle);
        }
    }

    sim::server::SimProjectiles& Projectiles() { return engine_->Game().Projectiles(); }
    LiveThrowCapture& Capture() { return Access::LiveCapture(*module_); }
    const std::optional<NadesLiveThrowWindow>& Window() { return Capture().Window(); }
    double Now() { return engine_->GameServer().time; }
    std::int64_t NowTick() { return engine_->GameServer().tick; }

    // The player throws: grenade_thrown reaches the module at once, before the projectile
    // appears (`delay` ticks later).
    void Throw(const players::PlayerRef& player, std::string_view weapon, std::uint32_t delay) {
        sim::server::SimThrow thrown;
        std::string error;
        EXPECT_TRUE(Projectiles().Throw(player.slot, weapon, delay, thrown, error)) << error;
    }
    void Throw(std::uint32_t delay) { Throw(player_, "weapon_smokegrenade", delay); }

    // The trainee's next command, run at the current server tick.
    void Command(std::uint64_t buttons) {
        message_.Clear();
        message_.mutable_base()->mutable_buttons_pb()->set_buttonstate1(buttons);
        message_.mutable_base()->mutable_viewangles()->set_y(90.0F);
        movement::UserCmdSnapshot snapshot;
        snapshot.message = &message_;
        snapshot.commandNumber = ++commandNumber_;
        snapshot.buttons = {buttons, 0, 0};
        if (module_->WantsUserCmdSnapshot(pawn_)) {
            module_->ObserveUserCmdSnapshot(pawn_, snapshot);
        }
    }

    // One server tick: the game's frame (time moves on, waiting projectiles appear), then the
    // trainee's command unless `command` is false, then, after `between`, the module's tasks.
    template <class Between>
    void Tick(bool command, std::uint64_t buttons, Between between) {
        engine_->Server().RunFrame();
        if (command) {
            Command(buttons);
        }
        between();
        Frame();
    }
    void Tick(bool command = true, std::uint64_t buttons = 0) {
        Tick(command, buttons, [] {});
    }

    // The newest projectile's creation and spawn times moved to `time`, as a projectile the game
    // made at `time` and that the search could not see before.
    void Backdate(double time) {
        const std::uint32_t newest = Projectiles().Newest();
        SetField<float>(newest, "CBaseEntity", "m_flCreateTime", static_cast<float>(time));
        SetField<float>(newest, "CBaseCSGrenadeProjectile", "m_flSpawnTime",
                        static_cast<float>(time));
    }

    // Ticks (with commands) until the window holds no pending throw, at most `limit`; how many.
    int TicksUntilFinished(int limit = 40) {
        int ticks = 0;
        while (Window().has_value() && Window()->pending.has_value() && ticks < limit) {
            Tick();
            ++ticks;
        }
        return ticks;
    }

    void ClearProjectiles() {
        Projectiles().Kill("smokegrenade_projectile");
        Projectiles().Kill("flashbang_projectile");
    }

    players::PlayerRef player_;
    std::uint64_t pawn_ = 0;
    std::int32_t commandNumber_ = 0;
    CUserCmdMessage message_;
};

// ---- The projectile search ------------------------------------------------------------------

// The projectile appearing 0 to 4 ticks after the event: taken on the attempt of its tick while
// its creation lies within two ticks and 1 ms of the event (a projectile the search could not
// see before may carry an earlier creation); after the third retry only the finish's own search
// takes it, and one made 3 ticks after the event is never taken.
TEST_F(NadesLiveThrowSimTest, TheProjectileIsTakenWithinTheToleranceOnItsAttemptOrAtTheFinish) {
    constexpr int kAtFinish = -1;
    constexpr int kNever = -2;
    const struct {
        std::uint32_t delay;
        bool backdated;  // its creation moved to the event's time when it appears
        int takenOnTick;
    } cases[] = {
        {0, false, 1}, {1, false, 1},        {2, false, 2},
        {3, true, 3},  {4, true, kAtFinish}, {3, false, kNever},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay) + (c.backdated ? " backdated" : ""));
        Capture().ResetLiveThrowCapture();
        ClearProjectiles();
        for (int i = 0; i < 4; ++i) {
            Tick();
        }
        Throw(c.delay);
        const double event_time = Now();
        const std::int64_t event_tick = NowTick();
        ASSERT_TRUE(Window().has_value() && Window()->pending.has_value());
        EXPECT_FALSE(Window()->pending->event.projectileHandle.has_value());

        int taken_on = kNever;
        for (int tick = 1; tick <= 40 && Window()->pending.has_value(); ++tick) {
            Tick(true, 0, [&] {
                if (c.backdated && tick == static_cast<int>(c.delay)) {
                    Backdate(event_time);
                }
            });
            if (taken_on == kNever && Window()->pending.has_value() &&
                Window()->pending->event.projectileHandle.has_value()) {
                taken_on = tick;
            }
        }
        ASSERT_FALSE(Window()->pending.has_value());
        ASSERT_TRUE(Window()->lastResult.has_value());
        const NadesThrowDebugRecord& record = *Window()->lastResult;
        const bool taken = c.takenOnTick != kNever;
        if (taken_on == kNever && taken) {
            taken_on = kAtFinish;
        }
        EXPECT_EQ(taken_on, c.takenOnTick);
        EXPECT_EQ(record.event.resolutionStatus, taken ? "resolved" : "notObserved");
        EXPECT_EQ(record.creationTime.has_value(), taken);
        if (taken) {
            EXPECT_EQ(*record.event.projectileHandle, Projectiles().Newest());
            const double created = c.backdated ? event_time : event_time + c.delay / 64.0;
            EXPECT_DOUBLE_EQ(*record.creationTime, created);
            EXPECT_DOUBLE_EQ(*record.event.createTime, created);
            EXPECT_DOUBLE_EQ(*record.event.spawnTime, created);
            if (c.takenOnTick != kAtFinish) {
                EXPECT_EQ(*record.event.observedTick, event_tick + c.takenOnTick);
            }
            EXPECT_DOUBLE_EQ(*Window()->lastCreationTime, created);
        } else {
            EXPECT_FALSE(record.event.projectileHandle.has_value());
            EXPECT_FALSE(record.event.createTime.has_value());
            EXPECT_FALSE(Window()->lastCreationTime.has_value());
        }
        EXPECT_EQ(Holds(record.analysis.reasons, kMissingCreation), !taken);
        EXPECT_EQ(Holds(record.analysis.anchorReasons, kMissingCreation), !taken);
    }
}

// Another player's projectile, made at the trainee's throw, is not his; another player's throw
// event neither takes a throw nor ends the trainee's.
TEST_F(NadesLiveThrowSimTest, AnotherPlayersProjectileAndThrowAreNotTheTrainees) {
    const players::PlayerRef other = JoinSpawned("other", false, 2);
    Arm(other);
    Tick();
    Throw(40);  // his own comes after the finish
    Throw(other, "weapon_smokegrenade", 0);
    ASSERT_TRUE(Window()->pending.has_value());
    EXPECT_EQ(Window()->pending->throwSequence, 1U);
    EXPECT_EQ(Window()->pending->event.playerSlot, player_.slot);
    EXPECT_LT(TicksUntilFinished(), 40);
    ASSERT_TRUE(Window()->lastResult.has_value());
    EXPECT_EQ(Window()->lastResult->throwSequence, 1U);
    EXPECT_EQ(Window()->lastResult->event.resolutionStatus, "notObserved");
    EXPECT_FALSE(Window()->lastResult->event.projectileHandle.has_value());
    EXPECT_NE(Projectiles().Newest(), sdk::kInvalidEntityHandle);  // the other's, still flying
}

// A map or session other than the window's when the search runs drops the window with its
// throw.
TEST_F(NadesLiveThrowSimTest, TheSearchResetsTheCaptureWhenTheMapOrSessionChanged) {
    const struct {
        const char* what;
        void (*change)(NadesModuleStatus&);
    } cases[] = {
        {"map", [](NadesModuleStatus& status) { ++status.mapGeneration; }},
        {"session", [](NadesModuleStatus& status) { ++status.sessionId; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Capture().ResetLiveThrowCapture();
        Tick();
        Throw(0);  // the search at the event comes before the projectile
        ASSERT_TRUE(Window().has_value() && Window()->pending.has_value());
        ASSERT_FALSE(Window()->pending->event.projectileHandle.has_value());
        const std::uint64_t generation = Capture().LiveThrowGeneration();
        NadesModuleStatus& status = Access::MutableStatus(*module_);
        const NadesModuleStatus before = status;
        c.change(status);
        Tick(false);

        EXPECT_FALSE(Window().has_value());
        EXPECT_GT(Capture().LiveThrowGeneration(), generation);
        status.mapGeneration = before.mapGeneration;
        status.sessionId = before.sessionId;
        ClearProjectiles();
    }
}

// ---- The finish -----------------------------------------------------------------------------

// The finish comes with the tail's close (an attack press) or at the deadline 18 ticks after
// the event when no command closes it; a later finish task of the same throw finds nothing.
// The record holds the event, the history and the tail, the confirmed creation time, the
// options and the analysis of the samples.
TEST_F(NadesLiveThrowSimTest, TheThrowFinishesAtItsTailsCloseOrItsDeadlineIntoTheRecord) {
    const struct {
        const char* path;
        bool commands;
        int attackOnTick;  // 0: none
        int finishedOnTick;
    } cases[] = {
        {"tail closed by an attack press", true, 3, 3},
        {"deadline without commands", false, 0, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Capture().ResetLiveThrowCapture();
        ClearProjectiles();
        for (int i = 0; i < 5; ++i) {
            Tick();
        }
        const std::size_t history = Window()->history.size();
        const std::uint32_t last_command = Window()->history.back().commandNumber;
        players::PlayerVector position{};
        std::string error;
        ASSERT_TRUE(players_.GetPosition(player_, position, error)) << error;
        Throw(0);
        const double event_time = Now();
        const std::int64_t event_tick = NowTick();

        // The event as taken: the history, the pose seen then, the window's pawn.
        ASSERT_TRUE(Window()->pending.has_value());
        const NadesPendingThrow& pending = *Window()->pending;
        EXPECT_EQ(pending.samples.size(), history);
        ASSERT_TRUE(pending.nearPose.has_value());
        EXPECT_EQ(pending.nearPose->sourceKind, "grenade-event-observation");
        EXPECT_DOUBLE_EQ(*pending.nearPose->sourceTime, event_time);
        EXPECT_EQ(*pending.nearPose->sourceTick, event_tick);
        EXPECT_DOUBLE_EQ(pending.nearPose->nearPosition.z, position[2]);
        EXPECT_FALSE(pending.nearPose->sourceCommandNumber.has_value());

        int tick = 0;
        while (Window()->pending.has_value() && tick < 40) {
            ++tick;
            Tick(c.commands, tick == c.attackOnTick ? kKeyAttack : 0);
        }
        EXPECT_EQ(tick, c.finishedOnTick);
        ASSERT_TRUE(Window()->lastResult.has_value());
        const NadesThrowDebugRecord& record = *Window()->lastResult;
        const std::uint32_t projectile = Projectiles().Newest();

        EXPECT_EQ(record.windowGeneration, Window()->generation);
        EXPECT_EQ(record.throwSequence, 1U);
        const NadesThrowEvent& event = record.event;
        EXPECT_EQ(event.event, "grenade_thrown");
        EXPECT_EQ(*event.eventTick, event_tick);
        EXPECT_DOUBLE_EQ(*event.eventTime, event_time);
        EXPECT_EQ(event.playerSlot, player_.slot);
        EXPECT_EQ(event.ownerSessionId, player_.sessionId);
        EXPECT_EQ(*event.pawnHandle, Window()->pawnHandle);
        EXPECT_EQ(event.weapon, "smokegrenade");
        EXPECT_EQ(*event.lastCommandNumber, last_command);
        EXPECT_EQ(*event.projectileHandle, projectile);
        EXPECT_EQ(*event.observedTick, event_tick + 1);
        EXPECT_EQ(event.resolutionStatus, "resolved");

        const std::size_t tail = c.commands ? static_cast<std::size_t>(c.attackOnTick) : 0;
        ASSERT_EQ(record.samples.size(), history + tail);
        EXPECT_EQ(record.samples[history - 1].commandNumber, last_command);
        if (tail != 0) {
            EXPECT_EQ(record.samples.back().buttons0, kKeyAttack);
        }
        EXPECT_DOUBLE_EQ(*record.creationTime, event_time);
        EXPECT_EQ(record.options, ThrowAnalysisOptions{});
        EXPECT_EQ(record.analysis.sampling.rawSampleCount, record.samples.size());
        EXPECT_DOUBLE_EQ(record.analysis.evidence.creationTime, event_time);
        EXPECT_FALSE(Holds(record.analysis.reasons, kMissingCreation));
        EXPECT_DOUBLE_EQ(*Window()->lastCreationTime, event_time);

        // The deadline task of a throw finished by its tail, and the ticks after, change
        // nothing.
        for (int i = 0; i < 20; ++i) {
            Tick();
        }
        ASSERT_TRUE(Window()->lastResult.has_value());
        EXPECT_EQ(Window()->lastResult->throwSequence, 1U);
        EXPECT_EQ(Window()->lastResult->samples.size(), history + tail);
    }
}

// A throw still pending when the next is thrown finishes at once, bounded by the second event's
// time; the first throw's projectile, live and near the second event, is not the second's (its
// creation is not after the first throw's), which takes its own on the next tick.
TEST_F(NadesLiveThrowSimTest, TheNextThrowFinishesThePendingOneAndCannotTakeItsProjectile) {
    for (int i = 0; i < 3; ++i) {
        Tick();
    }
    Throw(0);
    const double first_time = Now();
    Tick();
    const std::uint32_t first = Projectiles().Newest();
    ASSERT_EQ(*Window()->pending->event.projectileHandle, first);
    Tick();
    Throw(0);
    const double second_time = Now();
    ASSERT_LE(second_time - first_time, 2.0 / 64.0);

    ASSERT_TRUE(Window()->lastResult.has_value());
    const NadesThrowDebugRecord& finished = *Window()->lastResult;
    EXPECT_EQ(finished.throwSequence, 1U);
    EXPECT_EQ(*finished.event.projectileHandle, first);
    EXPECT_DOUBLE_EQ(*finished.options.nextCreationTime, second_time);
    EXPECT_FALSE(finished.options.previousCreationTime.has_value());
    EXPECT_DOUBLE_EQ(*finished.creationTime, first_time);

    ASSERT_TRUE(Window()->pending.has_value());
    const NadesPendingThrow& second = *Window()->pending;
    EXPECT_EQ(second.throwSequence, 2U);
    EXPECT_DOUBLE_EQ(*second.previousCreationTime, first_time);
    EXPECT_EQ(second.event.resolutionStatus, "notObserved");
    EXPECT_FALSE(second.event.projectileHandle.has_value());
    Tick();
    ASSERT_TRUE(Window()->pending.has_value());
    EXPECT_EQ(*Window()->pending->event.projectileHandle, Projectiles().Newest());
    EXPECT_NE(Projectiles().Newest(), first);

    TicksUntilFinished();
    ASSERT_TRUE(Window()->lastResult.has_value());
    EXPECT_EQ(Window()->lastResult->throwSequence, 2U);
    EXPECT_DOUBLE_EQ(*Window()->lastResult->options.previousCreationTime, first_time);
    EXPECT_FALSE(Window()->lastResult->options.nextCreationTime.has_value());
}

// A throw finished without a creation time empties the history: the next throw holds only the
// samples after that finish and has no previous creation time.
TEST_F(NadesLiveThrowSimTest, AnUnconfirmedFinishEmptiesTheHistory) {
    for (int i = 0; i < 6; ++i) {
        Tick();
    }
    Throw(3);  // made 3 ticks after the event: never taken
    TicksUntilFinished();
    ASSERT_TRUE(Window()->lastResult.has_value());
    ASSERT_FALSE(Window()->lastResult->creationTime.has_value());
    EXPECT_TRUE(Window()->history.empty());
    EXPECT_FALSE(Window()->lastCreationTime.has_value());

    for (int i = 0; i < 2; ++i) {
        Tick();
    }
    Throw(0);
    ASSERT_TRUE(Window()->pending.has_value());
    EXPECT_EQ(Window()->pending->samples.size(), 2U);
    EXPECT_FALSE(Window()->pending->previousCreationTime.has_value());
}

// ---- The pose seen at the event -------------------------------------------------------------

TEST(NadesEventPoseFallbackTest, ThePoseAtTheEventStandsInOnlyNearTheReferenceAndInsideTheThrow) {
    NadesPendingThrow base_pending;
    NadesNearThrowPose& pose = base_pending.nearPose.emplace();
    pose.nearPosition = {1.0, 2.0, 3.0};
    pose.sourceTime = 10.0;
    pose.sourceKind = "grenade-event-observation";
    NadesDebugPointSelection base_selection;
    base_selection.referenceTime = 10.1;

    struct Case {
        const char* name;
        void (*change)(NadesDebugPointSelection&, NadesPendingThrow&);
        bool applied;
    };
    const Case cases[] = {
        {"near the reference", [](NadesDebugPointSelection&, NadesPendingThrow&) {}, true},
        {"0.125 s before it",
         [](NadesDebugPointSelection& s, NadesPendingThrow&) { s.referenceTime = 10.125; }, true},
        {"0.125 s after it",
         [](NadesDebugPointSelection& s, NadesPendingThrow&) { s.referenceTime = 9.875; }, true},
        {"further away",
         [](NadesDebugPointSelection& s, NadesPendingThrow&) { s.referenceTime = 10.126; }, false},
        {"a point found",
         [](NadesDebugPointSelection& s, NadesPendingThrow&) { s.point.emplace(); }, false},
        {"a near pose found",
         [](NadesDebugPointSelection& s, NadesPendingThrow&) { s.nearPose.emplace(); }, false},
        {"no reference time",
         [](NadesDebugPointSelection& s, NadesPendingThrow&) { s.referenceTime.reset(); }, false},
        {"no pose at the event",
         [](NadesDebugPointSelection&, NadesPendingThrow& p) { p.nearPose.reset(); }, false},
        {"a pose without its time",
         [](NadesDebugPointSelection&, NadesPendingThrow& p) { p.nearPose->sourceTime.reset(); },
         false},
        {"after the previous creation",
         [](NadesDebugPointSelection&, NadesPendingThrow& p) { p.previousCreationTime = 9.99; },
         true},
        {"at the previous creation",
         [](NadesDebugPointSelection&, NadesPendingThrow& p) { p.previousCreationTime = 10.0; },
         false},
        {"before the next throw",
         [](NadesDebugPointSelection&, NadesPendingThrow& p) { p.nextCreationTime = 10.01; }, true},
        {"at the next throw",
         [](NadesDebugPointSelection&, NadesPendingThrow& p) { p.nextCreationTime = 10.0; }, false},
    };
    for (const Case& c : cases) {
        NadesDebugPointSelection selection = base_selection;
        NadesPendingThrow pending = base_pending;
        c.change(selection, pending);
        const NadesDebugPointSelection before = selection;
        EXPECT_EQ(ApplyEventPoseFallback(selection, pending), c.applied) << c.name;
        if (c.applied) {
            EXPECT_EQ(selection.nearPose, pending.nearPose) << c.name;
            EXPECT_EQ(selection.reasons,
                      std::vector<std::string>{"ground-probe-from-grenade-event-observation"})
                << c.name;
        } else {
            EXPECT_EQ(selection, before) << c.name;
        }
    }
}

}  // namespace
}  // namespace vorelix::nades::data_flow
