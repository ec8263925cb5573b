// The PlayerService's view, observer and camera operations on the simulated server's own
// players: what each reads, what each write changes and notifies, and that a refusal changes
// nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "players/player_service.h"
#include "unit/players/sim/player_motion_sim_fixture.h"

namespace vorelix::players {
namespace {

using namespace sim_fixture;
using sim::server::ServerCall;
using sim::server::ServerCallKind;

// Puts the view, observer and camera calls of players_ through a simulated server. A test joins
// players, plants raw field values with Write, calls the service, then compares four things: the
// returned value, the error text, the fields read back from memory and the recorded notifications
// or server calls. Both logs keep growing until they are cleared, so a test clears them just
// before the step it measures. Output arguments usually start with junk, which shows that a
// refused call resets them.
class PlayerViewSimTest : public ServerPlayerSimTest {};

TEST_F(PlayerViewSimTest, ReadsGiveTheViewAndPositionTheGameHolds) {
    const ServerPlayer ann = Join("Ann");
    // Object turns an entity handle into the address of its simulated memory, so Write and Read
    // reach the fields without passing through the service under test.
    void* pawn = Object(ann.pawn);
    // The view angles and the eye angles are kept one degree apart, so a getter that reads the
    // other's field fails here.
    Write(pawn, "CBasePlayerPawn", "v_angle", PlayerVector{10.0F, 20.0F, 0.0F});
    Write(pawn, "CCSPlayerPawn", "m_angEyeAngles", PlayerVector{11.0F, 21.0F, 0.0F});
    Write(SceneNode(ann.pawn), "CGameSceneNode", "m_vecAbsOrigin",
          PlayerVector{100.0F, -200.0F, 64.0F});
    // The z entry of the view offset: its float first.
    void* viewOffset =
        static_cast<std::uint8_t*>(pawn) + Offset("CBaseModelEntity", "m_vecViewOffset");
    // The address is built in two steps: the pawn plus m_vecViewOffset gives the embedded vector
    // object, and Write then adds the offset of z within that object's own class.
    Write(viewOffset, "CNetworkViewOffsetVector", "z", 64.5F);

    // Starts non-empty to show that a successful read clears the text of an earlier failure.
    std::string error = "stale text";
    PlayerVector out{};
    ASSERT_TRUE(players_.GetViewAngles(ann.ref, out, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(out, (PlayerVector{10.0F, 20.0F, 0.0F}));
    ASSERT_TRUE(players_.GetEyeAngles(ann.ref, out, error)) << error;
    EXPECT_EQ(out, (PlayerVector{11.0F, 21.0F, 0.0F}));
    ASSERT_TRUE(players_.GetPosition(ann.ref, out, error)) << error;
    EXPECT_EQ(out, (PlayerVector{100.0F, -200.0F, 64.0F}));
    ASSERT_TRUE(players_.GetEyePosition(ann.ref, out, error)) << error;
    // The eye position is the origin with the view offset's z added: 64.0 + 64.5 = 128.5, while x
    // and y stay as they are. These floats are exact, so plain equality holds.
    EXPECT_EQ(out, (PlayerVector{100.0F, -200.0F, 128.5F}));

    // An origin the game should never hold is refused, never handed on.
    Write(SceneNode(ann.pawn), "CGameSceneNode", "m_vecAbsOrigin",
          PlayerVector{100.0F, kNan, 64.0F});
    // Non-zero on purpose: the refusal has to set the output to zero, not just leave it alone.
    out = {1.0F, 1.0F, 1.0F};
    EXPECT_FALSE(players_.GetPosition(ann.ref, out, error));
    EXPECT_EQ(error, "Player position read returned invalid coordinates.");
    EXPECT_EQ(out, (PlayerVector{}));
    // 10,000,000 is still accepted as a coordinate. The z offset of 64.5 planted above is still in
    // place, so the eye height lands about 64 past that limit and only the eye position is
    // refused.
    Write(SceneNode(ann.pawn), "CGameSceneNode", "m_vecAbsOrigin",
          PlayerVector{0.0F, 0.0F, 10'000'000.0F});
    EXPECT_TRUE(players_.GetPosition(ann.ref, out, error)) << "the limit itself is a position";
    EXPECT_FALSE(players_.GetEyePosition(ann.ref, out, error)) << "raised past the limit";
    EXPECT_EQ(error, "Player eye-position read returned invalid coordinates.");
    EXPECT_EQ(out, (PlayerVector{}));

    // A replaced session reads nothing, with the resolution's sentence.
    std::string ignored;
    // A new session for another Steam id takes over the slot, while ann.ref still names the old
    // session and so no longer resolves.
    players_.BeginSession(ann.slot, kHumanSteamBase + 99, false);
    out = {1.0F, 1.0F, 1.0F};
    EXPECT_FALSE(players_.GetViewAngles(ann.ref, out, error));
    EXPECT_EQ(error, "PlayerObject lookup rejected a stale or replaced player.");
    EXPECT_EQ(out, (PlayerVector{}));
}

TEST_F(PlayerViewSimTest, SetViewAnglesTurnsTheViewAndNotifiesOnlyTheEyeAngles) {
    const ServerPlayer ann = Join("Ann");
    void* pawn = Object(ann.pawn);
    // Differs from every vector tried below, so any write made by a refused call would show.
    const PlayerVector before{1.0F, 2.0F, 3.0F};
    Write(pawn, "CBasePlayerPawn", "v_angle", before);
    Write(pawn, "CCSPlayerPawn", "m_angEyeAngles", before);

    // Each row spoils a single component: NaN, infinity, half a degree above 3600, one degree
    // below -3600. One bad component refuses the whole vector.
    const PlayerVector refused[] = {
        {kNan, 0.0F, 0.0F}, {0.0F, kInf, 0.0F}, {0.0F, 0.0F, 3600.5F}, {-3601.0F, 0.0F, 0.0F}};
    for (const PlayerVector& angles : refused) {
        std::string error;
        EXPECT_FALSE(players_.SetViewAngles(ann.ref, angles, error));
        EXPECT_EQ(error,
                  "Player view-angle write requires a ready game-thread player and finite angles.");
    }
    // One check after the loop is enough: nothing restores the field or clears the log between the
    // rows, so a write or notification by any of them would still be visible.
    EXPECT_EQ((Read<PlayerVector>(pawn, "CBasePlayerPawn", "v_angle")), before);
    EXPECT_TRUE(Notifications().empty());

    // Both limits are inclusive, and the angles are stored as given: -3600 and 3600 are not
    // wrapped into a single turn.
    const PlayerVector angles{-3600.0F, 90.0F, 3600.0F};
    std::string error;
    ASSERT_TRUE(players_.SetViewAngles(ann.ref, angles, error)) << error;
    EXPECT_EQ((Read<PlayerVector>(pawn, "CBasePlayerPawn", "v_angle")), angles);
    EXPECT_EQ((Read<PlayerVector>(pawn, "CBasePlayerPawn", "v_anglePrevious")), angles);
    EXPECT_EQ((Read<PlayerVector>(pawn, "CCSPlayerPawn", "m_angEyeAngles")), angles);
    // Three fields changed, but a single notification is expected. It pairs the pawn's address
    // with the field's offset in its class.
    EXPECT_EQ(Notifications(),
              (std::vector<Notification>{{pawn, Offset("CCSPlayerPawn", "m_angEyeAngles")}}));

    // A spectator turns its observer pawn; the player pawn's eye angles stay as they were.
    ASSERT_TRUE(engine_->Server().SetTeam(ann.slot, 1, error)) << error;
    // Drops whatever the team change recorded, so the last check of this test measures
    // SetViewAngles alone.
    engine_->NetworkState().Clear();
    // The handles are looked up again after the team change, since this is where the observer pawn
    // is needed. The variable pawn still points at the player pawn.
    void* observer = Object(Handles(ann).observerPawn);
    ASSERT_NE(observer, nullptr);
    const PlayerVector turned{5.0F, 6.0F, 7.0F};
    ASSERT_TRUE(players_.SetViewAngles(ann.ref, turned, error)) << error;
    EXPECT_EQ((Read<PlayerVector>(observer, "CBasePlayerPawn", "v_angle")), turned);
    EXPECT_EQ((Read<PlayerVector>(pawn, "CCSPlayerPawn", "m_angEyeAngles")), angles);
    EXPECT_TRUE(Notifications().empty());
}

// SetViewEntity hands back the handle it replaced. RestoreViewEntity takes the handle the caller
// had set and the one to put back, and writes only while the field still holds the first. The
// steps below build on each other through this one field.
TEST_F(PlayerViewSimTest, TheViewEntityIsRestoredOnlyWhileNobodyElseChangedIt) {
    const ServerPlayer ann = Join("Ann");
    const ServerPlayer bob = Join("Bob", 2);
    // Camera services are an object of their own, reached through a pointer on the pawn, so the
    // view entity is read and written there and not in the pawn's memory.
    void* camera = Services(ann.pawn, "m_pCameraServices");
    ASSERT_NE(camera, nullptr);
    const std::int32_t viewEntity = Offset("CPlayer_CameraServices", "m_hViewEntity");
    const auto view = [&] {
        return Read<std::int32_t>(camera, "CPlayer_CameraServices", "m_hViewEntity");
    };
    // -1 stands for no entity. Planting it gives the first SetViewEntity a known previous value to
    // report.
    Write(camera, "CPlayer_CameraServices", "m_hViewEntity", std::int32_t{-1});
    // The fixture's handles are unsigned while the field is a signed 32-bit value, hence the
    // casts. Bob's pawn and controller serve as two different live entities.
    const auto target = static_cast<std::int32_t>(bob.pawn);
    const auto other = static_cast<std::int32_t>(bob.controller);

    std::string error;
    std::int32_t previous = 7;
    // -1 is refused as a new view target, although RestoreViewEntity accepts it below as a value
    // to put back.
    EXPECT_FALSE(players_.SetViewEntity(ann.ref, -1, previous, error));
    EXPECT_EQ(error, "Player ViewEntity update requires a ready player and target.");
    EXPECT_EQ(previous, -1);
    EXPECT_EQ(view(), -1);
    EXPECT_TRUE(Notifications().empty());

    ASSERT_TRUE(players_.SetViewEntity(ann.ref, target, previous, error)) << error;
    EXPECT_EQ(previous, -1);
    EXPECT_EQ(view(), target);
    // A services object's change reaches the network through the pawn that holds it.
    void* pawn = Object(ann.pawn);
    EXPECT_EQ(Notifications(), (std::vector<Notification>{{pawn, viewEntity}}));
    ASSERT_TRUE(players_.SetViewEntity(ann.ref, other, previous, error)) << error;
    // The previous value is what the first call wrote, not the -1 from before it: each call
    // reports only the step it replaced.
    EXPECT_EQ(previous, target);

    // Somebody else's change stands.
    engine_->NetworkState().Clear();
    Write(camera, "CPlayer_CameraServices", "m_hViewEntity", target);
    // The field holds target while the caller claims to have set other. The mismatch counts as
    // success with nothing written, so a caller need not treat it as an error.
    EXPECT_TRUE(players_.RestoreViewEntity(ann.ref, other, -1, error)) << error;
    EXPECT_EQ(view(), target);
    EXPECT_TRUE(Notifications().empty());

    // restore is the handle passed in and expected is what the field must hold afterwards. They
    // differ only for the gone entity, where writing the dead handle back would leave the view on
    // nothing live.
    struct Case {
        const char* what;
        std::int32_t restore;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"a live entity back", other, other},
        {"a gone entity becomes none", 0x7FFF0001, -1},
        {"none", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the expected handle back before each round. Without this, the second round would
        // find the first round's result and the guard would skip the write.
        Write(camera, "CPlayer_CameraServices", "m_hViewEntity", target);
        engine_->NetworkState().Clear();
        EXPECT_TRUE(players_.RestoreViewEntity(ann.ref, target, c.restore, error)) << error;
        EXPECT_EQ(view(), c.expected);
        EXPECT_EQ(Notifications(), (std::vector<Notification>{{pawn, viewEntity}}));
    }
    // The two handle arguments have different rules: a gone entity is tolerated as the value to
    // put back, but refused as the one the caller says it had set.
    EXPECT_FALSE(players_.RestoreViewEntity(ann.ref, 0x7FFF0001, -1, error));
    EXPECT_EQ(error, "Player ViewEntity restore requires a ready player and target.");
}

TEST_F(PlayerViewSimTest, ObserverStateAndViewNeedASpectatorOnItsObserverPawn) {
    const ServerPlayer ann = Join("Ann");
    const ServerPlayer bob = Join("Bob", 2);
    std::string error;
    // Junk in every member, with this as a non-null pointer, shows that the refusal resets the
    // state.
    ObserverState state{7, 7, 7, this};
    EXPECT_FALSE(players_.GetObserverState(ann.ref, state, error));
    EXPECT_EQ(error, "Player is not a spectator.");
    EXPECT_EQ(state.pawnHandle, -1);
    EXPECT_EQ(state.movementServices, nullptr);
    EXPECT_FALSE(players_.SetObserverView(ann.ref, ObserverMode::kRoaming, -1, error));
    EXPECT_EQ(error, "Observer view requires spectator team.");

    ASSERT_TRUE(engine_->Server().SetTeam(ann.slot, 1, error)) << error;
    // Read after the move to team 1, because the observer fields are checked on the observer pawn
    // and not on the player pawn.
    const std::uint32_t observerPawn = Handles(ann).observerPawn;
    void* observer = Object(observerPawn);
    void* services = Services(observerPawn, "m_pObserverServices");
    void* controller = Object(ann.controller);
    ASSERT_NE(services, nullptr);
    // The mode is a single byte in the game's object, so it is planted as uint8_t; the state
    // returns it as the plain number 4.
    Write(services, "CPlayer_ObserverServices", "m_iObserverMode", std::uint8_t{4});
    Write(services, "CPlayer_ObserverServices", "m_hObserverTarget", std::int32_t{-1});
    engine_->NetworkState().Clear();
    ASSERT_TRUE(players_.GetObserverState(ann.ref, state, error)) << error;
    EXPECT_EQ(state.pawnHandle, static_cast<std::int32_t>(observerPawn));
    EXPECT_EQ(state.targetHandle, -1);
    EXPECT_EQ(state.mode, 4);
    // The movement services must come from the observer pawn, as the pawn handle does, so that
    // both members describe the same entity.
    EXPECT_EQ(state.movementServices, Services(observerPawn, "m_pMovementServices"));

    const auto target = static_cast<std::int32_t>(bob.pawn);
    struct Case {
        const char* what;
        ObserverMode mode;
        std::int32_t target;
        bool ok;
    };
    // The first two rows have a usable mode but no live target, and the next three have a live
    // target but an unsupported mode, so each refusal has one cause. Roaming passes with -1
    // because only the following modes need an entity.
    const Case cases[] = {
        {"chase without a target", ObserverMode::kChase, -1, false},
        {"in-eye on a gone entity", ObserverMode::kInEye, 0x7FFF0001, false},
        {"fixed", ObserverMode::kFixed, target, false},
        {"none", ObserverMode::kNone, target, false},
        {"past the known modes", static_cast<ObserverMode>(5), target, false},
        {"in-eye", ObserverMode::kInEye, target, true},
        {"chase", ObserverMode::kChase, target, true},
        {"roaming needs no target", ObserverMode::kRoaming, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset values are ones no accepted row writes. The target starts at -2 and not -1,
        // since roaming writes -1 and would otherwise look like no write at all.
        Write(services, "CPlayer_ObserverServices", "m_iObserverMode", std::uint8_t{0});
        Write(services, "CPlayer_ObserverServices", "m_hObserverTarget", std::int32_t{-2});
        Write(services, "CPlayer_ObserverServices", "m_iObserverLastMode", std::int32_t{0});
        Write(services, "CPlayer_ObserverServices", "m_bForcedObserverMode", std::uint8_t{0});
        Write(controller, "CCSPlayerController", "m_iDesiredObserverMode", std::int32_t{0});
        Write(controller, "CCSPlayerController", "m_hDesiredObserverTarget", std::int32_t{-2});
        engine_->NetworkState().Clear();
        EXPECT_EQ(players_.SetObserverView(ann.ref, c.mode, c.target, error), c.ok);
        // An accepted row expects its own mode and target in every copy. A refused row expects the
        // planted 0 and -2, so a partial write fails too.
        const std::int32_t mode = c.ok ? static_cast<std::int32_t>(c.mode) : 0;
        const std::int32_t written = c.ok ? c.target : -2;
        EXPECT_EQ(Read<std::uint8_t>(services, "CPlayer_ObserverServices", "m_iObserverMode"),
                  mode);
        EXPECT_EQ(Read<std::int32_t>(services, "CPlayer_ObserverServices", "m_hObserverTarget"),
                  written);
        // The last mode is a 32-bit field while the current mode is one byte. The type given to
        // Read has to match the field's width.
        EXPECT_EQ(Read<std::int32_t>(services, "CPlayer_ObserverServices", "m_iObserverLastMode"),
                  mode);
        EXPECT_EQ(Read<std::uint8_t>(services, "CPlayer_ObserverServices", "m_bForcedObserverMode"),
                  c.ok ? 1 : 0);
        // The controller keeps its own desired mode and target, and these have to agree with the
        // observer services after an accepted call.
        EXPECT_EQ(Read<std::int32_t>(controller, "CCSPlayerController", "m_iDesiredObserverMode"),
                  mode);
        EXPECT_EQ(Read<std::int32_t>(controller, "CCSPlayerController", "m_hDesiredObserverTarget"),
                  written);
        if (c.ok) {
            EXPECT_EQ(error, "");
            // Six fields are written but two are notified, the target before the mode. Both reach
            // the network through the observer pawn, which holds the services object.
            EXPECT_EQ(Notifications(),
                      (std::vector<Notification>{
                          {observer, Offset("CPlayer_ObserverServices", "m_hObserverTarget")},
                          {observer, Offset("CPlayer_ObserverServices", "m_iObserverMode")}}));
        } else {
            EXPECT_EQ(error,
                      "Observer view requires a supported mode and a live target when following.");
            EXPECT_TRUE(Notifications().empty());
        }
    }
}

TEST_F(PlayerViewSimTest, TheCustomCameraFollowsThroughTheGamesFunctions) {
    const ServerPlayer ann = Join("Ann");
    const ServerPlayer bob = Join("Bob", 2);
    const auto follow = static_cast<std::int32_t>(bob.pawn);
    // The last two members are flags handed on to the follow call: 1 and 0 come back below as
    // value 1 and a false secondFlag.
    const CustomCameraFollow good{follow, {1.0F, 2.0F, 3.0F}, {4.0F, 5.0F, 6.0F}, 80.0F, 1, 0};

    struct Case {
        const char* what;
        CustomCameraFollow follow;
    };
    // Each row spoils one member. Zero vectors and a zero distance are acceptable in themselves,
    // as the next test enables a camera with them, so the refusal comes from the spoiled member.
    const Case refused[] = {
        {"no follow entity", {-1, {}, {}, 0.0F, 0, 0}},
        {"a gone follow entity", {0x7FFF0001, {}, {}, 0.0F, 0, 0}},
        {"first vector past the limit", {follow, {0.0F, 0.0F, 2e7F}, {}, 0.0F, 0, 0}},
        {"second vector NaN", {follow, {}, {kNan, 0.0F, 0.0F}, 0.0F, 0, 0}},
        {"negative distance", {follow, {}, {}, -1.0F, 0, 0}},
        {"infinite distance", {follow, {}, {}, kInf, 0, 0}},
    };
    std::string error;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        std::int32_t camera = 7;
        EXPECT_FALSE(players_.EnableCustomCamera(ann.ref, c.follow, camera, error));
        EXPECT_EQ(error, "Custom player camera follow configuration is invalid.");
        EXPECT_EQ(camera, -1);
    }
    // The log was not cleared between rows, so this covers them all: the configuration is checked
    // before the server is asked for a camera.
    EXPECT_TRUE(engine_->Server().Calls().empty()) << "no camera made, no mode set";

    std::int32_t camera = -1;
    ASSERT_TRUE(players_.EnableCustomCamera(ann.ref, good, camera, error)) << error;
    const std::uint32_t cameraHandle = Handles(ann).camera;
    EXPECT_EQ(camera, static_cast<std::int32_t>(cameraHandle));
    void* cameraEntity = Object(cameraHandle);
    // A reference to the live log, not a copy. After ClearCalls, the later checks see the new
    // calls through the same name.
    const std::vector<ServerCall>& calls = engine_->Server().Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, ServerCallKind::kGetCustomCamera);
    // The order matters: the camera is fetched, put into mode 0, given its follow settings, and
    // only then switched to mode 3.
    EXPECT_EQ(calls[1].kind, ServerCallKind::kSetCameraMode);
    EXPECT_EQ(calls[1].value, 0);
    EXPECT_EQ(calls[2].kind, ServerCallKind::kSetCameraFollow);
    EXPECT_EQ(calls[2].self, cameraEntity);
    EXPECT_EQ(calls[2].target, Object(bob.pawn));
    EXPECT_EQ(calls[2].value, 1);
    EXPECT_FALSE(calls[2].secondFlag);
    EXPECT_EQ(calls[2].distance, 80.0F);
    EXPECT_EQ(calls[3].kind, ServerCallKind::kSetCameraMode);
    EXPECT_EQ(calls[3].value, 3);
    EXPECT_TRUE(Notifications().empty()) << "no observer: the camera's input stays";

    engine_->Server().ClearCalls();
    // Disabling needs only the camera's handle, not the player, and comes down to one call that
    // sets mode 0.
    EXPECT_TRUE(players_.DisableCustomCamera(camera, error)) << error;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, ServerCallKind::kSetCameraMode);
    EXPECT_EQ(calls[0].value, 0);
    engine_->Server().ClearCalls();
    // No camera and a camera that is gone both count as already disabled: success, and no server
    // call.
    EXPECT_TRUE(players_.DisableCustomCamera(-1, error));
    EXPECT_TRUE(players_.DisableCustomCamera(0x7FFF0001, error));
    EXPECT_TRUE(calls.empty());
}

// Ann owns the camera, Bob is followed and Eve watches. Enabling swaps the camera's m_hPawn from
// Ann's pawn to Eve's observer pawn and records the old handles in the binding.
// RestoreCustomCameraInput later uses the binding to undo the swap.
TEST_F(PlayerViewSimTest, AnObserverWatchesThroughTheCameraAndGivesItsInputBack) {
    const ServerPlayer ann = Join("Ann");
    const ServerPlayer bob = Join("Bob", 2);
    const ServerPlayer eve = Join("Eve", 1);
    const CustomCameraFollow good{static_cast<std::int32_t>(bob.pawn), {}, {}, 0.0F, 0, 1};
    std::string error;
    std::int32_t camera = -1;
    CustomCameraBinding binding;

    // The observer must be a spectator, and a binding must be given.
    EXPECT_FALSE(players_.EnableCustomCamera(ann.ref, good, camera, error, &bob.ref, &binding));
    EXPECT_EQ(error, "Player is not a spectator.");
    // Eve qualifies as an observer, so the null binding is the only reason for this refusal.
    EXPECT_FALSE(players_.EnableCustomCamera(ann.ref, good, camera, error, &eve.ref, nullptr));
    EXPECT_EQ(error,
              "Custom player camera requires a current observer Pawn and a resolved camera input "
              "field.");
    EXPECT_TRUE(engine_->Server().Calls().empty());

    const std::uint32_t observerPawn = Handles(eve).observerPawn;
    void* eveCamera = Services(observerPawn, "m_pCameraServices");
    // Plants a recognisable view entity for Eve, so the handle recorded in the binding can be
    // checked below.
    Write(eveCamera, "CPlayer_CameraServices", "m_hViewEntity",
          static_cast<std::int32_t>(bob.pawn));
    ASSERT_TRUE(players_.EnableCustomCamera(ann.ref, good, camera, error, &eve.ref, &binding))
        << error;
    void* cameraEntity = Object(Handles(ann).camera);
    const std::int32_t input = Offset("CCSCustomPlayerCamera", "m_hPawn");
    EXPECT_EQ(binding.cameraHandle, camera);
    EXPECT_EQ(binding.previousInputPawnHandle, static_cast<std::int32_t>(ann.pawn));
    EXPECT_EQ(binding.observerPawnHandle, static_cast<std::int32_t>(observerPawn));
    EXPECT_EQ(binding.observerViewEntityHandle, static_cast<std::int32_t>(bob.pawn));
    EXPECT_EQ(Read<std::uint32_t>(cameraEntity, "CCSCustomPlayerCamera", "m_hPawn"), observerPawn);
    EXPECT_EQ(Notifications(), (std::vector<Notification>{{cameraEntity, input}}));

    // A second binding finds the camera held by another pawn than the player's.
    EXPECT_FALSE(players_.EnableCustomCamera(ann.ref, good, camera, error, &eve.ref, &binding));
    EXPECT_EQ(error, "Custom player camera does not belong to the expected Pawn.");

    engine_->Server().ClearCalls();
    engine_->NetworkState().Clear();
    // Uses the binding filled by the first call, so the refused second call must have left its
    // handles intact.
    ASSERT_TRUE(players_.RestoreCustomCameraInput(binding, error)) << error;
    EXPECT_EQ(Read<std::uint32_t>(cameraEntity, "CCSCustomPlayerCamera", "m_hPawn"), ann.pawn);
    EXPECT_EQ(Notifications(), (std::vector<Notification>{{cameraEntity, input}}));
    ASSERT_EQ(engine_->Server().Calls().size(), 1u);
    EXPECT_EQ(engine_->Server().Calls()[0].value, 0);

    // Once another pawn holds the camera, or the camera is gone, there is nothing to give back.
    engine_->Server().ClearCalls();
    engine_->NetworkState().Clear();
    // The field now holds Ann's pawn and not the binding's observer pawn, so a repeated restore
    // succeeds without writing. The default binding on the next line takes the same quiet path.
    EXPECT_TRUE(players_.RestoreCustomCameraInput(binding, error)) << error;
    EXPECT_TRUE(players_.RestoreCustomCameraInput(CustomCameraBinding{}, error)) << error;
    EXPECT_TRUE(engine_->Server().Calls().empty());
    EXPECT_TRUE(Notifications().empty());
    EXPECT_EQ(Read<std::uint32_t>(cameraEntity, "CCSCustomPlayerCamera", "m_hPawn"), ann.pawn);
}

TEST_F(PlayerViewSimTest, ThePlaceNameIsTheTerminatedTextOfTheGamesField) {
    const ServerPlayer ann = Join("Ann");
    std::string error;
    std::string name = "stale";
    ASSERT_TRUE(players_.GetLastPlaceName(ann.ref, name, error)) << error;
    EXPECT_EQ(name, "") << "a fresh pawn stands nowhere named";
    ASSERT_TRUE(engine_->Server().SetPlaceName(ann.slot, "BombsiteA", error)) << error;
    ASSERT_TRUE(players_.GetLastPlaceName(ann.ref, name, error)) << error;
    EXPECT_EQ(name, "BombsiteA");
    // The game's field keeps 17 bytes and the NUL.
    ASSERT_TRUE(engine_->Server().SetPlaceName(ann.slot, "ABCDEFGHIJKLMNOPQRSTU", error)) << error;
    ASSERT_TRUE(players_.GetLastPlaceName(ann.ref, name, error)) << error;
    // The 21 letters A to U are cut after the 17th, Q.
    EXPECT_EQ(name, "ABCDEFGHIJKLMNOPQ");

    // Without a name the field holds no terminator. The read has to stop at the field's end and
    // fail, returning neither the raw bytes nor the name from the previous read.
    ASSERT_TRUE(engine_->Server().SetPlaceName(ann.slot, std::nullopt, error)) << error;
    EXPECT_FALSE(players_.GetLastPlaceName(ann.ref, name, error));
    EXPECT_EQ(error, "Player Pawn LastPlaceName holds no terminated name.");
    EXPECT_EQ(name, "");

    std::string ignored;
    players_.BeginSession(ann.slot, kHumanSteamBase + 99, false);
    EXPECT_FALSE(players_.GetLastPlaceName(ann.ref, name, error));
    EXPECT_EQ(error, "PlayerObject lookup rejected a stale or replaced player.");
}

// The first round shrinks the field to 16 bytes and the second removes it. In both, the getter has
// to fail and empty the output.
TEST_F(PlayerViewSimTest, APlaceNameFieldOfAnotherSizeOrNoneIsNotRead) {
    for (const bool remove : {false, true}) {
        SimEngineOptions options;
        // The schema edit itself is asserted, because a mistyped name would otherwise leave the
        // schema unchanged and test nothing.
        ASSERT_TRUE(remove ? options.schema.RemoveField("CCSPlayerPawn", "m_szLastPlaceName")
                           : options.schema.SetFieldSize("CCSPlayerPawn", "m_szLastPlaceName", 16));
        Restart(std::move(options));
        // A fatal assertion inside a helper leaves only that helper, so the test has to ask for it
        // before it goes on with a half-started engine.
        ASSERT_FALSE(HasFatalFailure());
        const ServerPlayer ann = Join("Ann");
        std::string error;
        std::string name = "stale";
        EXPECT_FALSE(players_.GetLastPlaceName(ann.ref, name, error)) << remove;
        EXPECT_EQ(name, "");
    }
}
}  // namespace
}  // namespace vorelix::players
