// The near-throw ground probe on the simulated server: the player's box and foot lines traced
// against a world floor with the player's own body passed through and everyone else's in the
// way, its refusals when the traces or the player cannot serve, and a loaded lineup whose
// interaction point waits for the ground validated by it when the data arrive.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/trace/trace_service.h"
#include "nades/analysis/interaction_point.h"
#include "nades/core/throws/near_throw_ground_probe.h"
#include "nades/tools/interaction_preparation.h"
#include "players/player_identity.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

using Reasons = std::vector<std::string>;

// Drives the near-throw ground probe directly against boxes the test places itself. A test first
// lays the floor and the bodies, then builds a selection with only a near pose, and then calls
// `Probe`, which fills in the point and the reasons on that same selection.
class NadesGroundProbeTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        // A fatal assertion inside the base `SetUp` returns only from that function, so without
        // this check the preparation would go on with a half-built server.
        if (HasFatalFailure()) {
            return;
        }
        PrepareTracesAndModule();
    }

    // The map's floor: a world box whose top is z 0.
    void AddFloor() {
        // The null owner marks the box as belonging to no entity, which is why a point found on it
        // must come back without a ground entity handle.
        engine_->Traces().AddBox({nullptr, {-4096.0F, -4096.0F, -64.0F}, {4096.0F, 4096.0F, 0.0F}});
    }

    // `player` standing at `feet`, his body in the trace world.
    void StandAt(const players::PlayerRef& player, std::array<float, 3> feet) {
        std::string error;
        const std::array<float, 3> angles{0.0F, 0.0F, 0.0F};
        // The position and the trace body are separate: this moves the pawn, and the box added
        // below is what the traces meet. Both are built from the same `feet`, so they agree.
        ASSERT_TRUE(engine_->Server().SetPosition(player.slot, feet, &angles, error)) << error;
        void* pawn =
            engine_->Entities().Find(engine_->Server().Players().Entities(player.slot).pawn);
        ASSERT_NE(pawn, nullptr);
        // The box carries the pawn's pointer as its owner, which lets a trace tell the player's
        // own body from another's. It is 32 units wide and 72 high: feet at (300, 200, 0) give x
        // 284 to 316, y 184 to 216 and z 0 to 72.
        engine_->Traces().AddBox({pawn,
                                  {feet[0] - 16.0F, feet[1] - 16.0F, feet[2]},
                                  {feet[0] + 16.0F, feet[1] + 16.0F, feet[2] + 72.0F}});
    }

    // Only the near pose is set. The point and the reasons stay at their defaults, so whatever a
    // test finds there afterwards came from the probe.
    static NadesDebugPointSelection NearPoseAt(const NadesVector3& position) {
        NadesDebugPointSelection selection;
        NadesNearThrowPose pose;
        pose.nearPosition = position;
        pose.viewAngles = {5.0, 45.0, 0.0};
        pose.sourceKind = "raw-sample";
        selection.nearPose = pose;
        return selection;
    }

    // `selection` is both input and output. The result is also true when the selection already
    // held a point, so true does not prove that a trace ran.
    bool Probe(NadesDebugPointSelection& selection, const players::PlayerRef& player,
               std::string& error) {
        return Access::GroundProbe(*module_).ProbeNearThrowGround(selection, player, error);
    }
};

// The third case shows where 268 comes from. The other body at x 320 covers 304 to 336, so a
// 32-unit-wide body at 300 (284 to 316) would overlap it. At 268 it covers 252 to 284 and is
// clear, and the result is the centre moved by 32 units with a second reason added.
TEST_F(NadesGroundProbeTest, FindsTheFloorPastThePlayersOwnBodyButNotPastAnothers) {
    struct Case {
        const char* name;
        NadesVector3 near;
        bool other;  // another player stands 20 units along x
        NadesVector3 feet;
        // Compared as a whole list, so an extra, missing or reordered reason fails the case.
        Reasons reasons;
    };
    const Case cases[] = {
        {"standing on the floor",
         {300.0, 200.0, 0.0},
         false,
         {300.0, 200.0, 0.0},
         {"standing-reference-from-bounded-near-throw-ground-trace"}},
        {"40 units above it",
         {300.0, 200.0, 40.0},
         false,
         {300.0, 200.0, 0.0},
         {"standing-reference-from-bounded-near-throw-ground-trace"}},
        {"another player in the centre column",
         {300.0, 200.0, 0.0},
         true,
         {268.0, 200.0, 0.0},
         {"standing-reference-from-bounded-near-throw-ground-trace",
          "near-throw-ground-reference-offset-with-clear-connection"}},
    };
    const players::PlayerRef trainee = JoinBoundTrainee();
    const players::PlayerRef other = JoinSpawned("other", false, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes pile up until cleared. Without this the bodies of the case before would still
        // stand at their old places.
        engine_->Traces().ClearBoxes();
        AddFloor();
        // The body stays on the floor even when the near position is 40 units up, so in that case
        // the search starts inside the trainee's own box and must pass through it to reach z 0.
        StandAt(trainee, {static_cast<float>(c.near.x), static_cast<float>(c.near.y), 0.0F});
        StandAt(other, c.other ? std::array<float, 3>{320.0F, 200.0F, 0.0F}
                               : std::array<float, 3>{900.0F, 900.0F, 0.0F});
        NadesDebugPointSelection selection = NearPoseAt(c.near);
        std::string error;
        // This has to be fatal, since the point is dereferenced below and is set only when the
        // probe succeeds.
        ASSERT_TRUE(Probe(selection, trainee, error)) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(selection.reasons, c.reasons);
        const NadesInteractionPoint& point = *selection.point;
        EXPECT_NEAR(point.feetPosition.x, c.feet.x, 1e-3);
        EXPECT_NEAR(point.feetPosition.y, c.feet.y, 1e-3);
        EXPECT_NEAR(point.feetPosition.z, c.feet.z, 1e-3);
        EXPECT_EQ(point.method, "trace-ground-near-throw");
        // The world floor is no entity.
        EXPECT_FALSE(point.groundEntityHandle.has_value());
    }
}

// The steps share one selection and one error string, and the trace world stays as it is set up
// here. Each step therefore resets just what it depends on, and their order matters.
TEST_F(NadesGroundProbeTest, RefusesWithoutTracesAPawnOrAnyGround) {
    const players::PlayerRef trainee = JoinBoundTrainee();
    AddFloor();
    StandAt(trainee, {0.0F, 0.0F, 0.0F});
    std::string error;

    // No ground within reach: the search's own sentence.
    NadesDebugPointSelection selection = NearPoseAt({0.0, 0.0, 200.0});
    // The floor lies 200 units below the near position, so it exists but is out of the search's
    // reach.
    EXPECT_FALSE(Probe(selection, trainee, error));
    EXPECT_EQ(error, "No nearby static ground with standing space was found.");
    EXPECT_EQ(selection.reasons, Reasons{"no-nearby-static-ground-with-standing-space"});

    // A player whose session is gone has no pawn to pass through.
    selection = NearPoseAt({0.0, 0.0, 0.0});
    players::PlayerRef stale = trainee;
    // The slot is still that of a joined player and only the session differs, so a probe that
    // looked him up by slot alone would wrongly succeed here.
    stale.sessionId += 100;
    EXPECT_FALSE(Probe(selection, stale, error));
    EXPECT_NE(error, "");
    EXPECT_FALSE(selection.point.has_value());

    // Without a near pose nothing is asked; with a point nothing is traced.
    selection = NadesDebugPointSelection{};
    // A marker value: if the probe wrote to the error without having a near pose, the text would
    // change.
    error = "kept";
    EXPECT_FALSE(Probe(selection, trainee, error));
    EXPECT_EQ(error, "kept");
    // The selection still has no near pose, so the true result below can come only from the point
    // being present.
    selection.point.emplace();
    EXPECT_TRUE(Probe(selection, trainee, error));

    // The traces off the map.
    others_.trace.SetMapGeneration(0);
    selection = NearPoseAt({0.0, 0.0, 0.0});
    EXPECT_FALSE(Probe(selection, trainee, error));
    EXPECT_EQ(error, "Ground trace service is unavailable.");
    // This refusal comes before any search and leaves no reason behind, unlike the search that ran
    // and found no ground.
    EXPECT_TRUE(selection.reasons.empty());
    // The same selection is used again without being rebuilt, which shows that the refusal left
    // its near pose intact.
    others_.trace.SetMapGeneration(1);
    EXPECT_TRUE(Probe(selection, trainee, error)) << error;
}

// One cluster holding lineup "l-0-0" whose interaction waits for the ground under (x, y, z).
std::string PendingLineupAnswer(double x, double y, double z) {
    // One position serves as both the cluster's centre and the probe's near position.
    // `std::to_string` prints six decimals, so 500.0 becomes 500.000000, which is still a valid
    // JSON number.
    const std::string near = R"({"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) +
                             R"(,"z":)" + std::to_string(z) + "}";
    return R"({"success":true,"map":"de_dust2","data":{"clusters":[{"center":)" + near +
           R"(,"items":[{"id":"l-0-0","interaction":{"version":"single-interaction-point-v3",)"
           R"("status":"needs-ground-probe","reference":true,"reasons":[],)"
           R"("groundProbe":{"nearPosition":)" +
           near + R"(,"viewAngles":{"pitch":-20,"yaw":90,"roll":0}}}}]}]}})";
}

// Runs the whole path twice, from the request through the answer to the probe. The passes differ
// only in whether there is a floor, so the outcome depends on the ground alone.
TEST_F(NadesGroundProbeTest, ALoadedLineupWaitingForItsGroundIsValidatedWhenTheDataArrive) {
    for (const bool floor : {true, false}) {
        SCOPED_TRACE(floor ? "over the floor" : "over nothing");
        engine_->Traces().ClearBoxes();
        if (floor) {
            AddFloor();
        }
        PrepareModule();
        const players::PlayerRef trainee = JoinBoundTrainee();
        // The trainee stands at the origin while the lineup is at (500, -300), so a point at his
        // own feet would not pass the checks below.
        StandAt(trainee, {0.0F, 0.0F, 0.0F});
        StartSession();
        // The request leaves once the player is ready.
        for (int i = 0; i < 8 && !Status().awaitingResponse; ++i) {
            AdvanceMs(16);
        }
        ASSERT_TRUE(Status().awaitingResponse);
        // The near position is 30 units above the floor, so the expected feet height of 0 has to
        // come from a trace and not from the answer's own z.
        Respond(PendingLineupAnswer(500.0, -300.0, 30.0));
        for (int i = 0; i < 4; ++i) {
            AdvanceMs(16);
        }
        ASSERT_TRUE(Status().dataLoaded) << Status().lastError;
        const std::vector<NadesCluster>& clusters = Access::Clusters(*module_);
        ASSERT_EQ(clusters.size(), 1U);
        ASSERT_EQ(clusters[0].items.size(), 1U);
        const NadesItem& item = clusters[0].items[0];
        ASSERT_TRUE(item.interaction.has_value());
        EXPECT_EQ(item.interactionReady, floor);
        // The single lineup is counted on exactly one side: prepared 1 and pending 0 over the
        // floor, prepared 0 and pending 1 over nothing.
        EXPECT_EQ(Status().interactionPointsPrepared, floor ? 1U : 0U);
        EXPECT_EQ(Status().interactionPointsPending, floor ? 0U : 1U);
        if (floor) {
            ASSERT_TRUE(item.interaction->point.has_value());
            EXPECT_NEAR(item.interaction->point->feetPosition.x, 500.0, 1e-3);
            EXPECT_NEAR(item.interaction->point->feetPosition.y, -300.0, 1e-3);
            EXPECT_NEAR(item.interaction->point->feetPosition.z, 0.0, 1e-3);
            EXPECT_EQ(item.interaction->point->method, "trace-ground-near-throw");
        } else {
            EXPECT_FALSE(item.interaction->point.has_value());
            // A substring search, because the pending reason may carry more text around the
            // probe's own sentence.
            EXPECT_NE(item.interactionPendingReason.find(
                          "No nearby static ground with standing space was found."),
                      std::string::npos)
                << item.interactionPendingReason;
        }
        // Ends this pass's session before the loop prepares the module again. `clusters` and
        // `item` refer into the module and are not used past this point.
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

}  // namespace
}  // namespace vorelix::nades::data_flow
