// Bot path movement on the simulated server: its refusals and their warning line, a velocity path
// steering and arriving, arrival by stall, the time-out, the take-off point's jump and its
// fallback, the early completion in both modes, the moves and buttons of a steering command,
// restarts, stops and aborts, and the developer lines and stage records. The test places the bot
// itself before each tick (the server's frames do not run) and moves a manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/module_resource_scope.h"
#include "runtime/tick_scheduler.h"
#include "runtime/training_developer_diagnostics.h"
#include "training/services/bot_path_movement_service.h"
#include "unit/players/sim/player_motion_sim_fixture.h"
#include "unit/runtime/log_capture.h"
#include "user_command.pb.h"

namespace vorelix::training {
namespace {

using players::PlayerVector;
using Lines = std::vector<std::string>;

// Drives the movement service through its tick task on a simulated server and reads back the bot's
// velocity, the movement's state, the completions and the log. The usual round is Start, then
// Place to put the bot where the game would have left it, then Tick. Since nothing else moves the
// bot, a velocity read after Tick is the service's answer to the one just placed. One tick is
// 15,625,000 ns, and the clock stands still in between.
constexpr std::int64_t kTickNs = 1'000'000'000 / 64;

// Builds the whole printed line with its line break, so it can be compared for equality. The owner
// is the name the fixture gives to Prepare.
std::string Event(std::string_view level, std::string_view event, std::string_view path,
                  std::string_view reason) {
    return "[VORELIX] " + std::string(level) + " bot path movement event=" + std::string(event) +
           " owner=spray path=" + std::string(path) + " reason=" + std::string(reason) + "\n";
}

// Holds everything the service works with, plus one bot and one human as its owner. Both players
// have to be live for a start to be accepted.
class PathTest : public players::sim_fixture::ServerPlayerSimTest {
  protected:
    void SetUp() override {
        ServerPlayerSimTest::SetUp();
        bot_ = Join("Walker", 2, true);
        owner_ = Join("Owner", 3, false);
        diagnostics_.enabled = true;
        // A tick on the manual clock lasts 0 us, so a threshold of 1 keeps slow-operation records
        // out of the log in the other tests.
        diagnostics_.slowThresholdUs = 1;
        service_.Prepare(&players_, &scope_, "spray", &diagnostics_);
    }
    void TearDown() override {
        // Ends a movement still running while the server and its players exist.
        service_.Reset();
        ServerPlayerSimTest::TearDown();
    }

    BotPathMovementStartRequest Request(const std::vector<PlayerVector>& points,
                                        float speed = 250.0F) {
        BotPathMovementStartRequest request;
        request.bot = &bot_.ref;
        request.owner = &owner_.ref;
        // The request points at the stored copy, not at the caller's list, which may be a
        // temporary. A deque does not move its elements when it grows, so earlier requests stay
        // valid.
        request.points = paths_.emplace_back(points);
        request.pathName = "demo";
        request.speed = speed;
        // The two numbers come back in the completion and are handed to the liveness check; no two
        // values being equal shows up a swap.
        request.contextValue1 = 11;
        request.contextValue2 = 22;
        // Flattens a completion to one string, such as "reached-destination demo 11 22", so a test
        // compares the outcome, path and both context values at once.
        request.completionCallback = [this](const BotPathMovementCompletion& completion) {
            completions_.push_back(std::string(BotPathMovementOutcomeName(completion.outcome)) +
                                   " " + completion.pathName + " " +
                                   std::to_string(completion.contextValue1) + " " +
                                   std::to_string(completion.contextValue2));
        };
        return request;
    }
    void Start(const BotPathMovementStartRequest& request) {
        std::string error;
        ASSERT_TRUE(service_.Start(request, error)) << error;
    }

    // The bot's position and velocity as the game left them before the next tick.
    void Place(const PlayerVector& position, const PlayerVector& velocity = {}) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(bot_.slot, position, nullptr, error)) << error;
        // Written on every call, zero unless given, so the velocity the service set on an earlier
        // tick does not carry over by accident.
        ASSERT_TRUE(players_.SetVelocity(bot_.identity, velocity, error)) << error;
    }
    PlayerVector Velocity() {
        PlayerVector velocity{};
        std::string error;
        EXPECT_TRUE(players_.GetVelocity(bot_.ref, velocity, error)) << error;
        return velocity;
    }
    // One game tick: the clock moves on, then the tick tasks run.
    void Tick(std::size_t count = 1) {
        for (std::size_t i = 0; i < count; ++i) {
            // The clock has to move first, as the tick tasks measure the time-out against the new
            // time.
            clock_.Advance(kTickNs);
            ticks_.Run(ticks_.CurrentTick() + 1, runtime::TickScheduler::kMaxCallbacksPerFrame);
        }
    }
    // Counts lines, not occurrences: a line holding the text twice counts once.
    std::size_t Count(std::string_view text) const {
        return static_cast<std::size_t>(std::count_if(
            log_.lines().begin(), log_.lines().end(),
            [text](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    os::ManualClock clock_{1'000'000'000'000};
    // Declared after the clock and before its users, so the override is lifted after they are gone
    // and before the clock itself is.
    os::ScopedClockOverride clockOverride_{clock_};
    runtime::testing::LogCapture log_;
    runtime::MainScheduler main_;
    runtime::TickScheduler ticks_;
    hooks::HookRegistry hooks_;
    runtime::ModuleResourceScope scope_{main_, ticks_, hooks_, "business.spray"};
    TrainingDeveloperDiagnostics diagnostics_;
    players::sim_fixture::ServerPlayer bot_;
    players::sim_fixture::ServerPlayer owner_;
    Lines completions_;
    // Every request's points, kept for the test's length.
    std::deque<std::vector<PlayerVector>> paths_;
    // Declared last and so destroyed first, while the scope, schedulers and diagnostics it was
    // prepared with still exist.
    BotPathMovementService service_;
};

// Each refusal has to give the same sentence in three places, the error, LastError and the warning
// line, and leave the service idle with no start counted.
TEST_F(PathTest, RefusedStartsSayWhyOnTheWarningLine) {
    const std::vector<PlayerVector> two = {{0, 0, 0}, {100, 0, 0}};
    const std::vector<PlayerVector> one = {{0, 0, 0}};
    const std::vector<PlayerVector> four = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    const std::vector<PlayerVector> three = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}};
    const std::vector<PlayerVector> nan = {{0, 0, 0}, {100, players::sim_fixture::kNan, 0}};
    // The bot's own slot with another session: the slot alone must not be enough to find the
    // player.
    const players::PlayerRef stale{bot_.slot, bot_.ref.sessionId + 7};
    BotPathMovementService unprepared;
    const struct {
        const char* label;
        BotPathMovementService* service;
        const players::PlayerRef* bot;
        const players::PlayerRef* owner;
        const std::vector<PlayerVector>* points;
        bool userCmd;
        float speed;
        const char* error;
    } cases[] = {
        {"unprepared", &unprepared, &bot_.ref, &owner_.ref, &two, false, 250,
         "Bot path movement service is not prepared."},
        {"no bot", &service_, nullptr, &owner_.ref, &two, false, 250,
         "Bot path movement requires a live bot and owner."},
        {"human as bot", &service_, &owner_.ref, &owner_.ref, &two, false, 250,
         "Bot path movement requires a live bot and owner."},
        {"bot as owner", &service_, &bot_.ref, &bot_.ref, &two, false, 250,
         "Bot path movement requires a live bot and owner."},
        {"stale bot", &service_, &stale, &owner_.ref, &two, false, 250,
         "Bot path movement requires a live bot and owner."},
        {"one point", &service_, &bot_.ref, &owner_.ref, &one, false, 250,
         "Bot path movement supports 2-point and 3-point paths."},
        {"four points", &service_, &bot_.ref, &owner_.ref, &four, false, 250,
         "Bot path movement supports 2-point and 3-point paths."},
        {"commands on three points", &service_, &bot_.ref, &owner_.ref, &three, true, 250,
         "UserCmd bot path movement currently supports 2-point paths."},
        {"speed 0", &service_, &bot_.ref, &owner_.ref, &two, false, 0,
         "Bot path movement requires a positive movement speed."},
        {"speed infinite", &service_, &bot_.ref, &owner_.ref, &two, false,
         players::sim_fixture::kInf, "Bot path movement requires a positive movement speed."},
        {"speed NaN", &service_, &bot_.ref, &owner_.ref, &two, false, players::sim_fixture::kNan,
         "Bot path movement requires a positive movement speed."},
        {"non-finite point", &service_, &bot_.ref, &owner_.ref, &nan, false, 250,
         "Bot path movement contains a non-finite point."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BotPathMovementStartRequest request = Request(*c.points, c.speed);
        request.bot = c.bot;
        request.owner = c.owner;
        request.userCmdMode = c.userCmd;
        const std::size_t before = log_.lines().size();
        // Filled beforehand, so a refusal that leaves the error untouched would show.
        std::string error = "stale";
        EXPECT_FALSE(c.service->Start(request, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(c.service->LastError(), c.error);
        EXPECT_FALSE(c.service->IsActive());
        EXPECT_EQ(c.service->Counters().starts, 0U);
        ASSERT_EQ(log_.lines().size(), before + 1);
        // A service never prepared has no name to print as owner.
        const std::string owner = c.service == &unprepared ? "" : "spray";
        EXPECT_EQ(log_.lines().back(),
                  "[VORELIX] warning bot path movement event=path-movement-start-failed owner=" +
                      owner + " path=demo reason=" + c.error + "\n");
    }
    // The speed is not asked of a command-driven path.
    BotPathMovementStartRequest commands = Request(two, 0.0F);
    commands.userCmdMode = true;
    Start(commands);
    EXPECT_TRUE(service_.IsActive());
    // An accepted start also clears the sentence of the refusal before it.
    EXPECT_TRUE(service_.LastError().empty());
}

TEST_F(PathTest, AVelocityPathSteersEveryTickAndCompletesWithinFourUnits) {
    const std::vector<PlayerVector> path = {{0, 0, 0}, {100, 0, 0}};
    BotPathMovementStartRequest request = Request(path);
    Lines observed;
    // The observer's numbers are cut to whole units, so 107.70 becomes 107 and 3.5 becomes 3.
    request.progressObserver = [&observed](const BotPathMovementState& movement, float remaining,
                                           float speed) {
        observed.push_back(movement.pathName + " " + std::to_string(static_cast<int>(remaining)) +
                           " " + std::to_string(static_cast<int>(speed)));
    };
    // 40 units off the line and rising at 35. The observer later reports speed 0, as the vertical
    // part does not count.
    Place({0, 40, 0}, {0, 0, 35});
    Start(request);
    EXPECT_EQ(log_.lines().back(), Event("debug", "path-movement-started", "demo", ""));
    const std::uint64_t generation = service_.Generation();
    EXPECT_EQ(service_.Movement()->generation, generation);

    Tick();
    // Toward the target at the path's speed, its vertical velocity cleared.
    const PlayerVector steering = Velocity();
    // From (0, 40) to (100, 0) is 107.70 units; 100 / 107.70 = 0.9285 and 40 / 107.70 = 0.3714,
    // each times the speed of 250.
    EXPECT_NEAR(steering[0], 250.0F * 0.9284767F, 0.01F);
    EXPECT_NEAR(steering[1], -250.0F * 0.3713907F, 0.01F);
    EXPECT_EQ(steering[2], 0.0F);
    EXPECT_TRUE(completions_.empty());

    // 3.5 units short, inside the arrival distance of four.
    Place({96.5F, 0, 0}, {200, 0, 0});
    Tick();
    EXPECT_FALSE(service_.IsActive());
    EXPECT_EQ(completions_, (Lines{"reached-destination demo 11 22"}));
    // The arriving tick is observed too, before the movement ends.
    EXPECT_EQ(observed, (Lines{"demo 107 0", "demo 3 200"}));
    EXPECT_EQ(Velocity(), (PlayerVector{0, 0, 0}));
    EXPECT_EQ(service_.Counters().completions, 1U);
    // Ending a movement moves the generation on, so work tied to the old number can be told apart.
    EXPECT_EQ(service_.Generation(), generation + 1);
    EXPECT_TRUE(service_.ActivePathName().empty());
    EXPECT_EQ(log_.lines().back(),
              Event("debug", "path-movement-completed", "demo", "reached-destination"));
    // Further ticks must not report the same arrival again.
    Tick(3);
    EXPECT_EQ(completions_.size(), 1U);
}

TEST_F(PathTest, APinnedBotArrivesAfterTwentyTicksWithoutProgressWhenLevelAndSteady) {
    // The height limit of 18 and the vertical speed limit of 48 both still pass; half a unit more
    // on either keeps the bot from arriving.
    const struct {
        const char* label;
        float height;
        float vertical;
        bool arrives;
    } cases[] = {
        {"level", 18.0F, 48.0F, true},
        {"too high", 18.5F, 0.0F, false},
        {"still rising", 0.0F, 48.5F, false},
    };
    const std::vector<PlayerVector> path = {{0, 0, 0}, {100, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        completions_.clear();
        Start(Request(path));
        // Ten units short, never getting closer than half a unit.
        for (int tick = 1; tick <= 21; ++tick) {
            // Odd ticks stand at 90.5 and even ones at 90. Only the first gets closer to the
            // target; tick 20 is the nineteenth without progress and tick 21 the twentieth.
            Place({90.0F + (tick % 2) * 0.5F, 0, c.height}, {0, 0, c.vertical});
            Tick();
            if (tick == 20) {
                EXPECT_TRUE(completions_.empty());
            }
        }
        EXPECT_EQ(completions_.size(), c.arrives ? 1U : 0U);
        // The two cases that do not arrive leave a movement running, which has to end before the
        // next start.
        service_.Stop("next-case");
    }
}

TEST_F(PathTest, ABotThatNeverMovesTimesOutAtItsLimit) {
    Place({0, 0, 0});
    const std::int64_t start = clock_.SteadyNanoseconds();
    Start(Request({{0, 0, 0}, {100, 0, 0}}));
    EXPECT_FLOAT_EQ(service_.Movement()->timeoutSeconds, 4.0F);
    // Two ticks short of the limit. The first Tick reaches 3.984 seconds and goes on; the second
    // reaches exactly 4 and times out.
    ASSERT_TRUE(clock_.SetSteady(start + 4'000'000'000 - 2 * kTickNs));
    Tick();
    EXPECT_TRUE(service_.IsActive());
    Tick();
    EXPECT_FALSE(service_.IsActive());
    EXPECT_EQ(completions_, (Lines{"timed-out demo 11 22"}));
    // A time-out uses the same callback and log event as an arrival, and differs in its outcome
    // and its counter.
    EXPECT_EQ(service_.Counters().timeouts, 1U);
    EXPECT_EQ(service_.Counters().completions, 0U);
    EXPECT_EQ(log_.lines().back(), Event("debug", "path-movement-completed", "demo", "timed-out"));
}

TEST_F(PathTest, TheTakeOffPointArmsTheJumpAndAStandingBotJumpsOnce) {
    const std::vector<PlayerVector> path = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}};
    Start(Request(path));
    EXPECT_EQ(service_.Movement()->stage, BotPathMovementStage::kToTakeOff);
    // The take-off point at 100 counts as reached from 20 units away: 79.9 is just outside and
    // 80.0 inside.
    Place({79.9F, 0, 0});
    Tick();
    EXPECT_EQ(service_.Movement()->targetIndex, 1U);

    Place({80.0F, 0, 0});
    Tick();
    // The target moves on to the landing point in the same tick that arms the jump.
    EXPECT_EQ(service_.Movement()->targetIndex, 2U);
    EXPECT_EQ(service_.Movement()->stage, BotPathMovementStage::kJumpArmed);
    EXPECT_EQ(Count("event=path-movement-jump-armed owner=spray path=demo reason=jump-armed"), 1U);

    // Still on the take-off level on the second tick: the fallback jump toward the landing.
    Place({85.0F, 0, 0});
    Tick();
    EXPECT_TRUE(service_.Movement()->jumpFallbackUsed);
    EXPECT_EQ(service_.Movement()->stage, BotPathMovementStage::kJumped);
    // Full path speed toward the landing point plus an upward 280, written in one go.
    EXPECT_EQ(Velocity(), (PlayerVector{250, 0, 280}));
    EXPECT_EQ(Count("event=path-movement-jump-fallback owner=spray path=demo reason=jump-fallback"),
              1U);

    // Back on the floor: steered on, never made to jump again.
    for (int tick = 0; tick < 4; ++tick) {
        // Standing level again for four ticks would meet the fallback's condition if the stage did
        // not already say jumped.
        Place({90.0F, 0, 0});
        Tick();
    }
    EXPECT_EQ(Velocity(), (PlayerVector{250, 0, 0}));
    EXPECT_EQ(Count("path-movement-jump-fallback"), 1U);

    // Near the landing point only once down.
    Place({198.0F, 0, 5.0F}, {0, 0, -30});
    Tick();
    EXPECT_TRUE(service_.IsActive());
    Place({198.0F, 0, 1.0F}, {0, 0, -20});
    Tick();
    EXPECT_EQ(completions_, (Lines{"reached-destination demo 11 22"}));
}

TEST_F(PathTest, ABotLeavingTheGroundAfterArmingNeedsNoFallback) {
    Start(Request({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}));
    Place({90.0F, 0, 0});
    Tick();
    ASSERT_EQ(service_.Movement()->stage, BotPathMovementStage::kJumpArmed);
    // 3.5 units above the take-off level counts as having left the ground, so the stage changes
    // without the service writing an upward speed.
    Place({95.0F, 0, 3.5F}, {250, 0, 100});
    Tick();
    EXPECT_EQ(service_.Movement()->stage, BotPathMovementStage::kJumped);
    EXPECT_FALSE(service_.Movement()->jumpFallbackUsed);
    // In the air its vertical velocity is its own.
    EXPECT_EQ(Velocity(), (PlayerVector{250, 0, 100}));
    // Back at ground level, the usual sign of a jump that failed, but the jump is already behind
    // it.
    Place({120.0F, 0, 0});
    Tick(3);
    EXPECT_EQ(Count("path-movement-jump-fallback"), 0U);
}

TEST_F(PathTest, EarlyCompletionFreezesAVelocityBotAndCompletesOnItsThirdSlowTick) {
    BotPathMovementStartRequest request = Request({{0, 0, 0}, {1000, 0, 0}});
    int asked = 0;
    request.earlyCompletionPredicate = [&asked](const players::PlayerRef&,
                                                const players::PlayerRef&, std::string& note) {
        ++asked;
        // The first answer leaves its note empty, which the service replaces with
        // "predicate-false"; a note that is given ends up as the reason in the log.
        note = asked == 1 ? "" : "distance=120";
        return asked >= 2;
    };
    Start(request);
    Place({100, 0, 0}, {0, 0, 30});
    Tick();  // rising: the predicate waits
    // A rising bot is not asked about at all; the skip is counted and its vertical speed noted
    // instead.
    EXPECT_EQ(service_.Movement()->verticalSkips, 1U);
    EXPECT_EQ(service_.Movement()->lastPredicateNote, "vertical-velocity=30.00");
    EXPECT_EQ(asked, 0);
    Place({100, 0, 0}, {250, 0, 0});
    Tick();
    EXPECT_EQ(service_.Movement()->lastPredicateNote, "predicate-false");
    EXPECT_EQ(Velocity(), (PlayerVector{250, 0, 0}));
    // The second question is answered yes, and the velocity is cleared within that same tick.
    Tick();
    EXPECT_TRUE(service_.Movement()->earlyStop);
    EXPECT_EQ(Velocity(), (PlayerVector{0, 0, 0}));
    EXPECT_EQ(Count("[VORELIX] debug path early-stop-started owner=spray path=demo "
                    "reason=distance=120 target=2/2 remaining=900.00 traveled=100.00/1000.00 "
                    "percent=10.00 speed=250.00 velocityZ=0.00 position=100.00 0.00 0.00 "
                    "targetPosition=1000.00 0.00 0.00\n"),
              1U);
    // Still running fast: the count starts again.
    Place({110, 0, 0}, {250, 0, 0});
    // This tick sees speed 250 and starts the count of slow ticks again. The next two are the
    // first and second slow ones, and the one after them completes.
    Tick();
    Tick(2);
    EXPECT_TRUE(completions_.empty());
    Tick();
    EXPECT_EQ(completions_, (Lines{"reached-destination demo 11 22"}));
    // Once the stop has begun the predicate is not asked again, however many ticks it takes.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(service_.Movement(), std::nullopt);
    EXPECT_EQ(Count("event=path-movement-early-counter-stop-completed owner=spray path=demo "
                    "reason=early-completion"),
              1U);
    EXPECT_EQ(Count("early-completion-not-triggered"), 0U);
}

TEST_F(PathTest, ACompletionTheEarlyPredicateNeverTriggeredIsReported) {
    BotPathMovementStartRequest request = Request({{0, 0, 0}, {100, 0, 0}});
    request.earlyCompletionPredicate = [](const players::PlayerRef&, const players::PlayerRef&,
                                          std::string&) { return false; };
    Start(request);
    // 3 units short, so the bot arrives on this tick, and 120 by 160 gives the speed of 200 in the
    // line below. The predicate is still asked first, hence checks=1.
    Place({97, 0, 0}, {120, 160, 0});
    Tick();
    EXPECT_EQ(Count("[VORELIX] debug path early-completion-not-triggered owner=spray path=demo "
                    "completion=reached-destination detail=destination-reached "
                    "lastReason=predicate-false checks=1 verticalSkips=0 target=2/2 "
                    "remaining=3.00 traveled=97.00/100.00 percent=97.00 speed=200.00 "
                    "velocityZ=0.00 position=97.00 0.00 0.00 targetPosition=100.00 0.00 0.00\n"),
              1U);
}

TEST_F(PathTest, ACommandDrivenBotCounterStrafesToAStop) {
    // A stop needs three slow ticks in a row: with two moving ticks they are 3, 4 and 5. A bot
    // that stays fast is completed on the eighth tick anyway, so the stop cannot go on for ever.
    const struct {
        const char* label;
        int movingTicks;  // ticks at speed 200 before it stops
        int completesOn;
    } cases[] = {
        {"stops soon", 2, 5},
        {"never slows", 20, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        completions_.clear();
        BotPathMovementStartRequest request = Request({{0, 0, 0}, {0, 500, 0}}, 0.0F);
        request.userCmdMode = true;
        // Says yes at once, so the stop begins on the first tick.
        request.earlyCompletionPredicate = [](const players::PlayerRef&, const players::PlayerRef&,
                                              std::string&) { return true; };
        Start(request);
        for (int tick = 1; tick <= c.completesOn; ++tick) {
            ASSERT_TRUE(completions_.empty()) << tick;
            Place({0, 100, 0}, tick <= c.movingTicks ? PlayerVector{0, 200, 0} : PlayerVector{});
            Tick();
            // On the eighth tick the movement has completed and there is no state left to read.
            if (tick <= c.movingTicks && tick < 8) {
                // The bot moves along +y, so the steering points along -y, against its velocity
                // and not toward the target.
                EXPECT_EQ(service_.Movement()->steeringDirection, (PlayerVector{0, -1, 0}));
            }
        }
        EXPECT_EQ(completions_, (Lines{"reached-destination demo 11 22"}));
    }
}

TEST_F(PathTest, ACommandCarriesTheSteeringAsMovesAndButtons) {
    void* services = nullptr;
    std::string error;
    // This pointer is how the service tells the bot's own commands from those of other pawns.
    ASSERT_TRUE(players_.GetMovementServices(bot_.ref, services, error)) << error;
    BotPathMovementStartRequest request = Request({{0, 0, 0}, {0, 500, 0}}, 0.0F);
    request.userCmdMode = true;
    Start(request);
    EXPECT_EQ(service_.Movement()->movementServices, services);
    // Set by Start itself, so a command that arrives before the first tick is steered already.
    EXPECT_EQ(service_.Movement()->steeringDirection, (PlayerVector{0, 1, 0}));

    CUserCmdMessage message;
    // Every snapshot shares the one message, and each call resets its moves and yaw, so only the
    // latest snapshot matches what the message holds.
    const auto command = [&message](float yaw, std::array<std::uint64_t, 3> words) {
        message.mutable_base()->mutable_viewangles()->set_x(5.0F);
        message.mutable_base()->mutable_viewangles()->set_y(yaw);
        message.mutable_base()->set_forwardmove(0.0F);
        message.mutable_base()->set_leftmove(0.0F);
        movement::UserCmdSnapshot snapshot;
        snapshot.message = &message;
        snapshot.buttons = words;
        return snapshot;
    };
    // The middle word marks what changed since the steering of the row before, so the rows depend
    // on their order. Going from forward to left marks 0x8 | 0x200 = 0x208, and from left to right
    // 0x200 | 0x400 = 0x600. In the first row there is no earlier steering, so only 0x8 is marked;
    // 0x618 covers the four movement buttons, and 0x20 beside it stays.
    const struct {
        float yaw;
        std::array<std::uint64_t, 3> words;
        float forward, left;
        std::array<std::uint64_t, 3> expected;
    } cases[] = {
        // Held jump and attack stay; any movement button the bot pressed itself goes.
        {90, {0x1 | 0x2 | 0x400, 0x10, 0x618 | 0x20}, 1, 0, {0x1 | 0x2 | 0x8, 0x8, 0x20}},
        // Still forward: nothing newly pressed.
        {90, {0x8, 0, 0}, 1, 0, {0x8, 0, 0}},
        // Facing east the target is to the left: forward released, left pressed, both marked.
        {0, {0x8, 0, 0}, 0, 1, {0x200, 0x208, 0}},
        {180, {0, 0, 0}, 0, -1, {0x400, 0x600, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaw);
        movement::UserCmdSnapshot snapshot = command(c.yaw, c.words);
        EXPECT_TRUE(service_.ApplyBotUserCmd(services, snapshot, error)) << error;
        EXPECT_NEAR(message.base().forwardmove(), c.forward, 1e-5F);
        EXPECT_NEAR(message.base().leftmove(), c.left, 1e-5F);
        // The steering is fitted to the view; the view itself must not turn.
        EXPECT_EQ(message.base().viewangles().y(), c.yaw);
        EXPECT_EQ(message.base().viewangles().x(), 5.0F);
        EXPECT_EQ(snapshot.buttons, c.expected);
    }
    // A command already carrying the steering is not changed.
    movement::UserCmdSnapshot again;
    // The message still holds the moves of the last row, and 0x400 is the button that goes with
    // them.
    again.message = &message;
    again.buttons = {0x400, 0, 0};
    EXPECT_FALSE(service_.ApplyBotUserCmd(services, again, error));
    // False with no error means there was nothing to change; a snapshot without a message, further
    // down, gives false with an error.
    EXPECT_TRUE(error.empty());

    // Another pawn's command, or no command message, is left alone.
    int other = 0;
    movement::UserCmdSnapshot foreign = command(90, {0, 0, 0});
    // Any address but the bot's services will do, as a foreign pointer is only compared.
    EXPECT_FALSE(service_.ApplyBotUserCmd(&other, foreign, error));
    EXPECT_FALSE(service_.ApplyBotUserCmd(nullptr, foreign, error));
    EXPECT_EQ(foreign.buttons, (std::array<std::uint64_t, 3>{0, 0, 0}));
    movement::UserCmdSnapshot empty;
    EXPECT_FALSE(service_.ApplyBotUserCmd(services, empty, error));
    EXPECT_FALSE(error.empty());

    // A velocity path steers no command.
    Start(Request({{0, 0, 0}, {0, 500, 0}}));
    movement::UserCmdSnapshot velocity = command(90, {0, 0, 0});
    EXPECT_FALSE(service_.ApplyBotUserCmd(services, velocity, error));
    EXPECT_EQ(message.base().forwardmove(), 0.0F);
}

TEST_F(PathTest, ACommandDrivenBotSteersUntilNearThenSettles) {
    BotPathMovementStartRequest request = Request({{0, 0, 0}, {0, 500, 0}}, 0.0F);
    request.userCmdMode = true;
    Start(request);
    Place({100, 0, 0}, {0, 200, 0});
    Tick();
    // From (100, 0) to (0, 500) is 509.90 units: -100 / 509.90 = -0.1961 and 500 / 509.90 =
    // 0.9806.
    EXPECT_NEAR(service_.Movement()->steeringDirection[0], -0.19611613F, 1e-5F);
    EXPECT_NEAR(service_.Movement()->steeringDirection[1], 0.98058068F, 1e-5F);
    // Ten units short and standing still, which is near enough for a command-driven path to
    // settle. It completes on the third such tick, not the first.
    Place({0, 490, 0});
    Tick(2);
    EXPECT_TRUE(service_.Movement()->userCmdSettled);
    EXPECT_TRUE(completions_.empty());
    Tick();
    EXPECT_EQ(completions_, (Lines{"reached-destination demo 11 22"}));
}

TEST_F(PathTest, RestartsStopsAndAbortsCallNoCompletion) {
    const std::vector<PlayerVector> path = {{0, 0, 0}, {500, 0, 0}};
    Start(Request(path));
    BotPathMovementStartRequest next = Request(path);
    next.pathName = "second";
    // The reason appears in both lines, the old path's stop and the new one's start. Without one
    // the stop says "path-restart".
    next.restartReason = "sniper-next";
    Start(next);
    EXPECT_EQ(Count(Event("debug", "path-movement-stopped", "demo", "sniper-next")), 1U);
    EXPECT_EQ(log_.lines().back(),
              Event("debug", "path-movement-started", "second", "sniper-next"));
    EXPECT_EQ(service_.ActivePathName(), "second");
    Start(Request(path));
    EXPECT_EQ(Count(Event("debug", "path-movement-stopped", "second", "path-restart")), 1U);

    Place({10, 0, 0}, {250, 0, 0});
    service_.Stop("owner-left");
    // An explicit stop also takes away the speed the bot had.
    EXPECT_EQ(Velocity(), (PlayerVector{0, 0, 0}));
    // Two restarts and the explicit stop: replacing a running movement counts as a stop.
    EXPECT_EQ(service_.Counters().stops, 3U);
    EXPECT_EQ(service_.Counters().starts, 3U);

    bool live = true;
    BotPathMovementStartRequest watched = Request(path);
    // Checks that the request's two context values arrive in their order, so a swapped pair would
    // abort the movement on the first tick.
    watched.livenessCheck = [&live](std::uint64_t first, std::uint64_t second) {
        return live && first == 11 && second == 22;
    };
    Start(watched);
    Tick();
    EXPECT_TRUE(service_.IsActive());
    live = false;
    Tick();
    EXPECT_FALSE(service_.IsActive());
    EXPECT_EQ(service_.LastError(), "generation-inactive");
    EXPECT_EQ(log_.lines().back(),
              Event("warning", "path-movement-aborted", "demo", "generation-inactive"));

    Start(Request(path));
    std::string error;
    ASSERT_TRUE(players_.ForceDeadState(owner_.identity, error)) << error;
    Tick();
    EXPECT_EQ(service_.LastError(), "owner-invalid");
    // Revived before the next start, which needs a live owner, and so that the abort that follows
    // can only be the bot's.
    ASSERT_TRUE(players_.ForceAliveState(owner_.identity, error)) << error;

    Start(Request(path));
    ASSERT_TRUE(players_.ForceDeadState(bot_.identity, error)) << error;
    Tick();
    EXPECT_EQ(service_.LastError(), "bot-invalid");
    // The failed liveness check, the dead owner and the dead bot; none of them reaches the
    // completion callback.
    EXPECT_EQ(service_.Counters().aborts, 3U);
    EXPECT_TRUE(completions_.empty());
}

TEST_F(PathTest, CallablesMayRestartOrStopTheService) {
    const std::vector<PlayerVector> path = {{0, 0, 0}, {100, 0, 0}};
    BotPathMovementStartRequest request = Request(path);
    // Runs while the service is finishing the old movement, so the end of that work must not clear
    // the one started here.
    request.completionCallback = [this, &path](const BotPathMovementCompletion&) {
        BotPathMovementStartRequest next = Request(path);
        next.pathName = "next";
        std::string error;
        EXPECT_TRUE(service_.Start(next, error)) << error;
    };
    Start(request);
    Place({99, 0, 0});
    Tick();
    EXPECT_EQ(service_.ActivePathName(), "next");
    Place({50, 0, 0});
    // A further tick shows that the new movement is really being driven, not just named.
    Tick();
    EXPECT_EQ(Velocity(), (PlayerVector{250, 0, 0}));

    // The observer and the predicate end the movement they belong to.
    BotPathMovementStartRequest observed = Request(path);
    observed.progressObserver = [this](const BotPathMovementState&, float, float) {
        // After this returns the rest of the tick has to notice that its movement is gone.
        service_.Stop("observer");
    };
    Start(observed);
    Tick();
    EXPECT_FALSE(service_.IsActive());
    BotPathMovementStartRequest asked = Request(path);
    asked.earlyCompletionPredicate = [this, &path](const players::PlayerRef&,
                                                   const players::PlayerRef&, std::string&) {
        std::string error;
        EXPECT_TRUE(service_.Start(Request(path), error)) << error;
        // The yes belongs to the movement just replaced and must not start an early stop on the
        // new one.
        return true;
    };
    Start(asked);
    Tick();
    ASSERT_TRUE(service_.Movement().has_value());
    EXPECT_FALSE(service_.Movement()->earlyStop);
    // The observed path replacing "next", the observer's own stop, and the predicate's restart.
    // The first path completed, which is not a stop.
    EXPECT_EQ(service_.Counters().stops, 3U);
}

TEST_F(PathTest, DebugLinesAndStageRecordsNeedTheDiagnostics) {
    BotPathMovementStartRequest request = Request({{0, 0, 0}, {100, 0, 0}});
    request.earlyCompletionPredicate = [](const players::PlayerRef&, const players::PlayerRef&,
                                          std::string&) { return false; };
    Place({20, 0, 0}, {30, 40, 0});
    // The manual clock stands still within a tick: every tick and call lasts 0 us.
    diagnostics_.slowThresholdUs = 0;
    Start(request);
    Tick();
    // Cut off before the generation, whose value the test does not fix.
    EXPECT_EQ(Count("[VORELIX] debug slow-operation module=spray "
                    "operation=bot-path-movement.tick durationUs=0 thresholdUs=0 "
                    "trainingPath=demo active=true serviceGeneration="),
              1U);
    // At x = 20 there are 80 units left, and 30 by 40 gives the speed of 50. An empty note is
    // printed as "none".
    EXPECT_EQ(Count("operation=bot-path-movement.early-completion-predicate durationUs=0 "
                    "thresholdUs=0 trainingPath=demo targetPoint=2/2 checks=1 triggered=false "
                    "predicateDetail=none remainingDistance=80.00 horizontalSpeed=50.00"),
              1U);

    diagnostics_.slowThresholdUs = 1;
    Tick();
    // Still the two records from before: 0 us does not reach a threshold of 1.
    EXPECT_EQ(Count("slow-operation"), 2U);

    diagnostics_.enabled = false;
    // A threshold that would record everything, so silence can only come from the diagnostics
    // being off.
    diagnostics_.slowThresholdUs = 0;
    const std::size_t before = log_.lines().size();
    // Within arrival distance, so the movement completes on this tick, and even that prints no
    // line.
    Place({98, 0, 0});
    Tick();
    std::string error;
    // A refused start warns whether or not the diagnostics are on.
    EXPECT_FALSE(service_.Start(Request({{0, 0, 0}, {100, 0, 0}}, 0.0F), error));
    EXPECT_FALSE(service_.IsActive());
    // Only the warning is printed.
    ASSERT_EQ(log_.lines().size(), before + 1);
    EXPECT_NE(log_.lines().back().find("[VORELIX] warning"), std::string::npos);
}

}  // namespace
}  // namespace vorelix::training
