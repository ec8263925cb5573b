// The coordinate capture on the simulated server, on a driven clock and driven ticks: the target
// chosen for an official lineup, the throw of that lineup's grenade claimed through its projectile
// and completed by the finished throw and the detonation, and the save exchange with the
// desktop: ".save", the resends, the answers and the revision they bring.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/envelope.h"
#include "commands/chat_message.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "nades/core/lineup/coordinate_capture.h"
#include "nades/core/throws/live_throw_capture.h"
#include "os/random_source.h"
#include "players/player_service.h"
#include "sim/engine/sim_engine.h"
#include "training/session/training_module_message.h"
#include "unit/nades/core/nades_data_flow_fixture.h"
#include "user_command.pb.h"

namespace vorelix::nades::data_flow {
namespace {

constexpr std::string_view kLineupId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kRevision = "2026-01-01T00:00:00.000Z";
constexpr std::string_view kArmed =
    " [Nades] Capture target selected. Throw this lineup, then send .save in chat to confirm.";
constexpr std::string_view kReady =
    " [Nades] Ground interaction point, aim and effect captured. Send .save to confirm; re-throw "
    "to recapture or select with E to discard.";
constexpr std::string_view kNoEffect =
    " [Nades] No exact effect point was captured. Select the lineup and throw again.";
constexpr std::string_view kAmbiguousFire =
    " [Nades] Another fire grenade is still active. Wait for it to finish, then throw again.";
constexpr std::string_view kCaptureBusy =
    " [Nades] Coordinate save is still pending. Please wait before throwing again.";
constexpr std::string_view kCaptureSubmitting =
    " [Nades] Submitting the captured coordinates. Wait for the save confirmation.";
constexpr std::string_view kAlreadySubmitted =
    " [Nades] This capture was already submitted. Wait for completion or retry from the App "
    "editor.";
constexpr std::string_view kSaved =
    " [Nades] Saved the ground interaction point, aim and effect point.";
constexpr std::string_view kCaptureFailed =
    " [Nades] Coordinate save failed. Retry it from the editor.";
constexpr std::string_view kNoCandidate =
    " [Nades] Nothing to save. Select a lineup with E, throw it and wait for its effect, then send "
    ".save in chat.";
constexpr std::string_view kNoPointChinese =
    " [Nades] 未找到可用的地面交互点，本次不会生成保存候选。请重新投掷。";

NadesItem Lineup(std::string_view type = "smoke", std::string_view id = kLineupId) {
    NadesItem item;
    item.id = std::string(id);
    item.mapId = "de_dust2";
    item.type = std::string(type);
    item.updatedAt = std::string(kRevision);
    return item;
}

// A running official session with a living human on CT bound as the training player, holding
// every grenade, the lineup data loaded and the capture switched on (generation 7); his commands
// reach the command slots once a tick, and every desktop message the module sends is kept.
class NadesCoordinateCaptureSimTest : public NadesDataFlowSimTest {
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
        NadesCluster cluster;
        cluster.items = {Lineup()};
        Access::LoadClusters(*module_, {cluster});
        module_->SetBridgeMessageSender(
            [this](std::string_view name, std::string_view payload, std::string&) {
                sent_.push_back(std::string(name) + " " + std::string(payload));
                return true;
            });
        Capture().HandleCoordinateCaptureConfig(R"({"enabled":true,"generation":7})");
        ASSERT_TRUE(Capture().Enabled());
    }

    void Arm(const players::PlayerRef& player) {
        const std::uint32_t pawn = engine_->Server().Players().Entities(player.slot).pawn;
        for (const char* grenade :
             {"weapon_smokegrenade", "weapon_flashbang", "weapon_molotov", "weapon_hegrenade"}) {
            ASSERT_NE(engine_->Server().Weapons().Give(pawn, grenade), entities::kNoEntityHandle);
        }
    }

    CoordinateCapture& Capture() { return Access::CoordinateCapture(*module_); }
    sim::server::SimProjectiles& Projectiles() { return engine_->Game().Projectiles(); }
    double Now() { return engine_->GameServer().time; }

    void Select(const NadesItem& item = Lineup()) { Capture().SelectCaptureTarget(player_, item); }

    // The trainee's next command, run at the current server tick.
    void Command() {
        message_.Clear();
        message_.mutable_base()->mutable_viewangles()->set_x(-10.0F);
        message_.mutable_base()->mutable_viewangles()->set_y(90.0F);
        movement::UserCmdSnapshot snapshot;
        snapshot.message = &message_;
        snapshot.commandNumber = ++commandNumber_;
        if (module_->WantsUserCmdSnapshot(pawn_)) {
            module_->ObserveUserCmdSnapshot(pawn_, snapshot);
        }
    }
    // One server tick: the game's frame, the trainee's command, then the module's tasks.
    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            engine_->Server().RunFrame();
            Command();
            Frame();
        }
    }

    // `player` throws `weapon`; its projectile appears `delay` ticks later.
    void Throw(const players::PlayerRef& player, std::string_view weapon, std::uint32_t delay = 0) {
        sim::server::SimThrow thrown;
        std::string error;
        ASSERT_TRUE(Projectiles().Throw(player.slot, weapon, delay, thrown, error)) << error;
    }
    void Throw(std::string_view weapon = "weapon_smokegrenade", std::uint32_t delay = 0) {
        Throw(player_, weapon, delay);
    }
    std::string Detonate(std::uint32_t handle) {
        std::string event;
        std::string error;
        EXPECT_TRUE(Projectiles().Detonate(handle, event, error)) << error;
        return event;
    }

    // Warm-up commands for the window, then a smoke throw claimed and finished.
    void ThrowClaimed(std::string_view weapon = "weapon_smokegrenade") {
        Tick(4);
        Throw(weapon);
        Tick(24);
    }

    // Sets the finished throw's interaction point when the analysis found none, and offers the
    // record again (as the finish does) to a candidate that has not taken it yet.
    void GivePoint() {
        std::optional<CoordinateCaptureCandidate>& candidate = Access::CaptureCandidate(*module_);
        ASSERT_TRUE(candidate.has_value());
        const std::optional<NadesLiveThrowWindow>& window = Access::LiveCapture(*module_).Window();
        ASSERT_TRUE(window.has_value() && window->lastResult.has_value());
        NadesThrowDebugRecord record = *window->lastResult;
        NadesInteractionPoint& point = record.interaction.point.emplace();
        point.feetPosition = {100.5, -20.25, 64.0};
        point.viewAngles = {-10.0, 90.0, 0.0};
        candidate->interactionResolved = false;
        Capture().BuildCaptureSaveCandidate(record);
    }

    // The capture's chat lines to the trainee since `mark` (the flight statistics left out).
    Lines Said(std::size_t mark) const {
        Lines found;
        for (std::string& line : ChatTo(player_, mark)) {
            if (line.find(" flew for ") == std::string::npos) {
                found.push_back(std::move(line));
            }
        }
        return found;
    }

    Lines Sent(std::string_view name) const {
        Lines found;
        for (const std::string& line : sent_) {
            if (line.starts_with(std::string(name) + " ")) {
                found.push_back(line.substr(name.size() + 1));
            }
        }
        return found;
    }

    players::PlayerRef player_;
    std::uint64_t pawn_ = 0;
    std::int32_t commandNumber_ = 0;
    CUserCmdMessage message_;
    Lines sent_;
};

// ---- Target, throw and claim ------------------------------------------------------------------

// The whole road of a smoke: the target armed, the throw claimed through its projectile and its
// finished throw, the burst giving the effect point, ".save" sending the request once and the
// desktop's success answer closing it and moving the lineup's revision on.
TEST_F(NadesCoordinateCaptureSimTest, ASmokeThrownFromTheTargetIsSavedWithItsPointAimAndEffect) {
    std::size_t mark = ChatMark();
    Select();
    ASSERT_TRUE(Capture().IsCaptureArmed());
    EXPECT_EQ(Said(mark), (Lines{std::string(kArmed)}));

    ThrowClaimed();
    const std::uint32_t projectile = Projectiles().Newest();
    ASSERT_TRUE(Capture().Candidate().has_value());
    const CoordinateCaptureCandidate& candidate = *Capture().Candidate();
    EXPECT_EQ(candidate.projectileHandle, static_cast<std::int32_t>(projectile));
    EXPECT_TRUE(candidate.interactionResolved);
    ASSERT_TRUE(candidate.interactionPoint.has_value());
    EXPECT_EQ(Capture().ClaimedProjectiles().size(), 1U);
    const std::string capture_id = candidate.captureId;
    EXPECT_TRUE(capture_id.starts_with("coord-") && capture_id.ends_with("-1")) << capture_id;
    EXPECT_EQ(capture_id.size(), std::string("coord-").size() + 32 + 2);

    mark = ChatMark();
    EXPECT_EQ(Detonate(projectile), "smokegrenade_detonate");
    EXPECT_EQ(Said(mark), (Lines{std::string(kReady)}));
    ASSERT_FALSE(Capture().Candidate().has_value());
    ASSERT_TRUE(Capture().PendingSave().has_value());
    const PendingCoordinateSave& save = *Capture().PendingSave();
    EXPECT_EQ(save.requestId, capture_id + "-save");
    EXPECT_FALSE(save.inFlight);
    EXPECT_EQ(Capture().WatchTaskId(), 0U);
    for (const std::string& member :
         {"\"requestId\":\"" + capture_id + "-save\"", "\"positionId\":\"" + std::string(kLineupId),
          std::string("\"mapId\":\"de_dust2\",\"generation\":7,\"grenadeType\":\"smoke\""),
          std::string("\"effectKind\":\"smoke_detonation\""),
          "\"projectileHandle\":" + std::to_string(static_cast<std::int32_t>(projectile)),
          "\"expectedUpdatedAt\":\"" + std::string(kRevision) + "\"}"}) {
        EXPECT_NE(save.payload.find(member), std::string::npos) << member << "\n" << save.payload;
    }
    EXPECT_TRUE(Sent("nades-coordinate-capture-save-request").empty());

    // ".save" through the chat route.
    mark = ChatMark();
    EXPECT_EQ(Access::HandleChatCommand(
                  *module_, commands::ChatMessage{players::IdentityOf(player_), false, ".save"}),
              commands::ChatDecision::Consume);
    EXPECT_EQ(Said(mark), (Lines{std::string(kCaptureSubmitting)}));
    const std::string payload = Capture().PendingSave()->payload;
    EXPECT_EQ(Sent("nades-coordinate-capture-save-request"), (Lines{payload}));

    mark = ChatMark();
    const std::string stamp = "2026-02-03T04:05:06.000Z";
    // The answer through the module's message row, as the plug-in delivers it.
    const std::vector<training::TrainingModuleMessageRow> rows = module_->MessageRows();
    const training::TrainingModuleMessageRow* row =
        training::FindModuleMessageRow(rows, "nades-coordinate-capture-save-response");
    ASSERT_NE(row, nullptr);
    bridge::Envelope envelope;
    envelope.name = "nades-coordinate-capture-save-response";
    envelope.hasPayload = true;
    envelope.payload = R"({"generation":7,"success":true,"requestId":")" + capture_id +
                       R"(-save","captureId":")" + capture_id + R"(","positionId":")" +
                       std::string(kLineupId) + R"(","updatedAt":")" + stamp + R"("})";
    EXPECT_EQ(row->handle(envelope), "");
    EXPECT_EQ(Said(mark), (Lines{std::string(kSaved)}));
    EXPECT_FALSE(Capture().PendingSave().has_value());
    ASSERT_TRUE(Capture().Target().has_value());
    EXPECT_EQ(Capture().Target()->expectedUpdatedAt, stamp);
    EXPECT_EQ(Access::Clusters(*module_)[0].items[0].updatedAt, stamp);
    Tick(2);
    EXPECT_EQ(Capture().WatchTaskId(), 0U);
}

// Each check of the target, failed alone, leaves the capture without a target (the previous one
// dropped all the same); a switched-off capture selects nothing and keeps what it had.
TEST_F(NadesCoordinateCaptureSimTest, ATargetNeedsAnOfficialUuidLineupOfAGrenadeAndTheLivePawn) {
    const struct {
        const char* name;
        NadesItem item;
        std::string source;
        bool kill_pawn;
    } cases[] = {
        {"short id", Lineup("smoke", kLineupId.substr(1)), "official", false},
        {"no hex digit", Lineup("smoke", "0f8fad5b-d9cb-469f-a165-70867728950g"), "official",
         false},
        {"dash moved", Lineup("smoke", "0f8fad5bd-9cb-469f-a165-70867728950e"), "official", false},
        {"decoy", Lineup("decoy"), "official", false},
        {"pro lineup",
         [] {
             NadesItem item = Lineup();
             item.sourceType = "pro";
             return item;
         }(),
         "official", false},
        {"mine source", Lineup(), "mine", false},
        {"old connection", Lineup(), "official", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Access::MutableStatus(*module_).source = "official";
        Select();
        ASSERT_TRUE(Capture().IsCaptureArmed());
        Access::MutableStatus(*module_).source = c.source;
        const std::size_t mark = ChatMark();
        // A reference of an older connection resolves no pawn.
        const players::PlayerRef player =
            c.kill_pawn ? players::PlayerRef{player_.slot, player_.sessionId + 100} : player_;
        Capture().SelectCaptureTarget(player, c.item);
        EXPECT_FALSE(Capture().Target().has_value());
        EXPECT_TRUE(Said(mark).empty());
    }
    Access::MutableStatus(*module_).source = "official";
    // Accepted forms: upper-case hex, an "official" source type, a weapon name as the type.
    NadesItem upper = Lineup("weapon_flashbang", "0F8FAD5B-D9CB-469F-A165-70867728950E");
    upper.sourceType = "official";
    Select(upper);
    ASSERT_TRUE(Capture().Target().has_value());
    EXPECT_EQ(Capture().Target()->grenadeKind, "flash");

    Capture().HandleCoordinateCaptureConfig(R"({"enabled":false,"generation":8})");
    Select();
    EXPECT_FALSE(Capture().Target().has_value());
}

// Throws that are not the target's: another grenade, another player's, one after the map moved
// on; none builds a candidate. A fire grenade thrown drops the candidate in progress.
TEST_F(NadesCoordinateCaptureSimTest, OnlyTheTargetsGrenadeThrownByItsPlayerBuildsACandidate) {
    const players::PlayerRef other = JoinSpawned("other", false, 3);
    Arm(other);
    Select();
    Tick(4);
    Throw("weapon_flashbang");
    EXPECT_FALSE(Capture().Candidate().has_value());
    Throw(other, "weapon_smokegrenade");
    EXPECT_FALSE(Capture().Candidate().has_value());

    Throw("weapon_smokegrenade", 30);
    ASSERT_TRUE(Capture().Candidate().has_value());
    Throw("weapon_molotov", 30);
    EXPECT_FALSE(Capture().Candidate().has_value());

    ++Access::MutableStatus(*module_).mapGeneration;
    Tick(30);
    Throw();
    EXPECT_FALSE(Capture().Candidate().has_value());
}

// The claim takes the player's projectile made from 0.04 s before to 0.125 s after the throw;
// one made outside leaves the candidate waiting, and 250 ms later it is given up.
TEST_F(NadesCoordinateCaptureSimTest, TheClaimWindowRunsFromJustBeforeTheThrowToJustAfter) {
    const struct {
        double offset;
        bool claimed;
    } cases[] = {{-0.05, false}, {-0.03, true}, {0.12, true}, {0.13, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Select();
        Tick(4);
        Throw("weapon_smokegrenade", 1);
        const double thrown_at = Now();
        ASSERT_TRUE(Capture().Candidate().has_value());
        engine_->Server().RunFrame();
        const std::uint32_t newest = Projectiles().Newest();
        SetField<float>(newest, "CBaseEntity", "m_flCreateTime",
                        static_cast<float>(thrown_at + c.offset));
        SetField<float>(newest, "CBaseCSGrenadeProjectile", "m_flSpawnTime",
                        static_cast<float>(thrown_at + c.offset));
        Command();
        Frame();
        Tick();
        if (c.claimed) {
            ASSERT_TRUE(Capture().Candidate().has_value());
            EXPECT_EQ(Capture().Candidate()->projectileHandle, static_cast<std::int32_t>(newest));
            // The finished throw takes the claimed projectile, outside its own tolerance too.
            Tick(24);
            const std::optional<NadesLiveThrowWindow>& window =
                Access::LiveCapture(*module_).Window();
            ASSERT_TRUE(window.has_value() && window->lastResult.has_value());
            EXPECT_EQ(window->lastResult->event.projectileHandle,
                      std::optional<std::uint32_t>(newest));
            ASSERT_TRUE(Capture().Candidate().has_value());
            EXPECT_TRUE(Capture().Candidate()->interactionResolved);
        } else {
            ASSERT_TRUE(Capture().Candidate().has_value());
            EXPECT_EQ(Capture().Candidate()->projectileHandle, -1);
            const std::size_t mark = ChatMark();
            AdvanceMs(260);
            Tick(2);
            EXPECT_FALSE(Capture().Candidate().has_value());
            EXPECT_EQ(Said(mark), (Lines{std::string(kNoEffect)}));
        }
        Projectiles().Kill("smokegrenade_projectile");
        Tick(30);
    }
}

// A projectile once claimed is not claimed again for a later throw, even made in that throw's
// window; a new target forgets the claims.
TEST_F(NadesCoordinateCaptureSimTest, AClaimedProjectileIsNotClaimedAgainUntilANewTarget) {
    Select();
    ThrowClaimed();
    const std::uint32_t first = Projectiles().Newest();
    ASSERT_EQ(Capture().ClaimedProjectiles(),
              (std::deque<std::int32_t>{static_cast<std::int32_t>(first)}));
    AdvanceMs(20'100);  // never burst: given up, the smoke still resting
    Tick(2);
    ASSERT_FALSE(Capture().Candidate().has_value());

    // A throw whose own smoke comes late, with the resting one remade at its time.
    const auto rethrow = [&] {
        Throw("weapon_smokegrenade", 100);
        const auto at = static_cast<float>(Now());
        SetField<float>(first, "CBaseEntity", "m_flCreateTime", at);
        SetField<float>(first, "CBaseCSGrenadeProjectile", "m_flSpawnTime", at);
        Tick(2);
        EXPECT_TRUE(Capture().Candidate().has_value());
    };
    rethrow();
    EXPECT_EQ(Capture().Candidate()->projectileHandle, -1);
    const std::size_t mark = ChatMark();
    AdvanceMs(260);
    Tick(2);
    EXPECT_FALSE(Capture().Candidate().has_value());
    EXPECT_EQ(Said(mark), (Lines{std::string(kNoEffect)}));
    Tick(110);
    std::string error;
    ASSERT_TRUE(Projectiles().Remove(Projectiles().Newest(), error)) << error;
    ASSERT_EQ(Projectiles().Newest(), first);

    Select();
    EXPECT_TRUE(Capture().ClaimedProjectiles().empty());
    rethrow();
    EXPECT_EQ(Capture().Candidate()->projectileHandle, static_cast<std::int32_t>(first));
}

// A random source that fails leaves the capture without an id prefix: no candidate, and the
// counter does not move, so the first candidate made afterwards is still number 1.
TEST_F(NadesCoordinateCaptureSimTest, NoCandidateWithoutARandomIdPrefix) {
    struct FailingSource final : os::RandomSource {
        bool Fill(std::span<std::uint8_t>) noexcept override { return false; }
    } failing;
    Select();
    Tick(4);
    {
        os::ScopedRandomOverride override_source(failing);
        Throw("weapon_smokegrenade", 30);
        EXPECT_FALSE(Capture().Candidate().has_value());
    }
    Projectiles().Kill("smokegrenade_projectile");
    Tick(40);
    Throw("weapon_smokegrenade", 30);
    ASSERT_TRUE(Capture().Candidate().has_value());
    EXPECT_TRUE(Capture().Candidate()->captureId.ends_with("-1"))
        << Capture().Candidate()->captureId;
}

// ---- Detonation ----------------------------------------------------------------------------

// A flash whose projectile was removed before its burst still gives the effect point; one still
// there but thrown by someone else gives nothing, and a burst at another index neither.
TEST_F(NadesCoordinateCaptureSimTest, TheBurstOfTheClaimedProjectileGivesTheEffectPoint) {
    const struct {
        const char* name;
        bool remove;
        bool foreign_thrower;
        int index_shift;
        bool ready;
    } cases[] = {
        {"removed", true, false, 0, true},
        {"foreign thrower", false, true, 0, false},
        {"other index", false, false, 1, false},
        {"still there", false, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Capture().ResetCoordinateCapture(false);
        Select(Lineup("flashbang"));
        ThrowClaimed("weapon_flashbang");
        ASSERT_TRUE(Capture().Candidate().has_value());
        const std::uint32_t projectile = Projectiles().Newest();
        ASSERT_EQ(Capture().Candidate()->projectileHandle, static_cast<std::int32_t>(projectile));
        if (c.remove) {
            std::string error;
            ASSERT_TRUE(Projectiles().Remove(projectile, error)) << error;
        }
        if (c.foreign_thrower) {
            SetField<std::uint32_t>(projectile, "CBaseGrenade", "m_hThrower", 12345U);
            SetField<std::uint32_t>(projectile, "CBaseGrenade", "m_hOriginalThrower", 12345U);
        }
        const std::size_t mark = ChatMark();
        Capture().OnCaptureGrenadeDetonated(
            player_.slot, static_cast<std::int32_t>(projectile & 0x7fff) + c.index_shift, 10.0F,
            20.0F, 30.0F, "flash", "flash_detonation");
        EXPECT_EQ(Capture().PendingSave().has_value(), c.ready);
        EXPECT_EQ(Said(mark), c.ready ? Lines{std::string(kReady)} : Lines{});
        Projectiles().Kill("flashbang_projectile");
    }
}

// The same burst heard twice prepares again (nothing new: the save is there); another position
// for the same effect before the point arrived is ignored.
TEST_F(NadesCoordinateCaptureSimTest, OnlyTheFirstBurstPositionCounts) {
    Select(Lineup("hegrenade"));
    Tick(4);
    Throw("weapon_hegrenade");
    Tick(2);
    ASSERT_TRUE(Capture().Candidate().has_value());
    const auto index = static_cast<std::int32_t>(Projectiles().Newest() & 0x7fff);
    Capture().OnCaptureGrenadeDetonated(player_.slot, index, 1.0F, 2.0F, 3.0F, "grenade",
                                        "he_detonation");
    Capture().OnCaptureGrenadeDetonated(player_.slot, index, 9.0F, 2.0F, 3.0F, "grenade",
                                        "he_detonation");
    ASSERT_TRUE(Capture().Candidate().has_value());
    EXPECT_EQ(Capture().Candidate()->effectPosition, (std::array<double, 3>{1.0, 2.0, 3.0}));
    Tick(24);
    ASSERT_TRUE(Capture().PendingSave().has_value());
    EXPECT_EQ(Capture().PendingSave()->capture.effectKind, "he_detonation");
    EXPECT_EQ(Capture().PendingSave()->capture.effectPosition,
              (std::array<double, 3>{1.0, 2.0, 3.0}));
}

// A molotov is claimed only as the player's sole fire grenade: a second one in flight makes the
// claim ambiguous; alone, its molotov_detonate gives the effect point.
TEST_F(NadesCoordinateCaptureSimTest, AMolotovCountsOnlyAsThePlayersSoleFireGrenade) {
    Tick(4);
    Throw("weapon_molotov");  // before any target: not captured, still in flight
    Select(Lineup("molotov"));
    Tick(4);
    std::size_t mark = ChatMark();
    Throw("weapon_molotov");
    Tick(2);
    EXPECT_FALSE(Capture().Candidate().has_value());
    EXPECT_EQ(Said(mark), (Lines{std::string(kAmbiguousFire)}));

    Projectiles().Kill("molotov_projectile");
    Tick(30);
    Throw("weapon_molotov");
    Tick(2);
    ASSERT_TRUE(Capture().Candidate().has_value());
    EXPECT_TRUE(Capture().Candidate()->fireCheckPassed);
    Tick(24);
    mark = ChatMark();
    EXPECT_EQ(Detonate(Projectiles().Newest()), "molotov_detonate");
    ASSERT_TRUE(Capture().PendingSave().has_value());
    EXPECT_EQ(Capture().PendingSave()->capture.effectKind, "molotov_detonation");
    EXPECT_EQ(Said(mark), (Lines{std::string(kReady)}));
}

// A claimed throw that never bursts is given up after 20 s; a finished throw without a ground
// point drops the candidate with its line.
TEST_F(NadesCoordinateCaptureSimTest, ACaptureEndsAfterTwentySecondsOrWithoutAGroundPoint) {
    Select();
    ThrowClaimed();
    ASSERT_TRUE(Capture().Candidate().has_value());
    std::size_t mark = ChatMark();
    AdvanceMs(19'900);
    Tick(2);
    EXPECT_TRUE(Capture().Candidate().has_value());
    AdvanceMs(200);
    Tick(2);
    EXPECT_FALSE(Capture().Candidate().has_value());
    EXPECT_EQ(Said(mark), (Lines{std::string(kNoEffect)}));
    Tick(2);
    EXPECT_EQ(Capture().WatchTaskId(), 0U);

    Projectiles().Kill("smokegrenade_projectile");
    Tick(4);
    Throw();
    Tick(2);
    ASSERT_TRUE(Capture().Candidate().has_value());
    const std::optional<NadesLiveThrowWindow>& window = Access::LiveCapture(*module_).Window();
    ASSERT_TRUE(window.has_value() && window->pending.has_value());
    NadesThrowDebugRecord record;
    record.windowGeneration = window->generation;
    record.throwSequence = window->pending->throwSequence;
    record.event = window->pending->event;
    mark = ChatMark();
    Access::MutableStatus(*module_).locale = "zh-CN";
    Capture().BuildCaptureSaveCandidate(record);
    EXPECT_FALSE(Capture().Candidate().has_value());
    EXPECT_EQ(Said(mark), (Lines{std::string(kNoPointChinese)}));
}

// ---- Config and resets ---------------------------------------------------------------------

// The same config keeps the capture in progress, a new generation drops it, and a config that
// cannot be read switches the capture off with its generation kept.
TEST_F(NadesCoordinateCaptureSimTest, TheConfigKeepsResetsOrSwitchesOffTheCapture) {
    Select();
    Tick(4);
    Throw("weapon_smokegrenade", 30);
    ASSERT_TRUE(Capture().Candidate().has_value());
    Capture().HandleCoordinateCaptureConfig(R"({"enabled":true,"generation":7,"enabled":false})");
    EXPECT_TRUE(Capture().Candidate().has_value());
    EXPECT_TRUE(Capture().Target().has_value());
    Capture().HandleCoordinateCaptureConfig(R"({"enabled":true,"generation":8})");
    EXPECT_FALSE(Capture().Candidate().has_value());
    EXPECT_FALSE(Capture().Target().has_value());
    EXPECT_TRUE(Capture().Enabled());
    EXPECT_EQ(Capture().Generation(), 8);
    for (const char* payload :
         {R"({"enabled":true,"generation":1.5})", R"({"enabled":true,"generation":-1})",
          R"({"enabled":true,"generation":"9"})", R"({"enabled":1,"generation":9})", "not json"}) {
        SCOPED_TRACE(payload);
        Capture().HandleCoordinateCaptureConfig(R"({"enabled":true,"generation":8})");
        Select();
        ASSERT_TRUE(Capture().IsCaptureArmed());
        Capture().HandleCoordinateCaptureConfig(payload);
        EXPECT_FALSE(Capture().Enabled());
        EXPECT_FALSE(Capture().Target().has_value());
        EXPECT_EQ(Capture().Generation(), 8);
    }
}

// A new connection of the desktop link turns the capture off through the module set.
TEST_F(NadesCoordinateCaptureSimTest, TheModuleSetsResetSwitchesTheCaptureOff) {
    Select();
    ASSERT_TRUE(Capture().IsCaptureArmed());
    module_->ResetCoordinateCapture(true);
    EXPECT_FALSE(Capture().Enabled());
    EXPECT_FALSE(Capture().Target().has_value());
}

// ---- The save exchange ----------------------------------------------------------------------

class NadesCoordinateSaveSimTest : public NadesCoordinateCaptureSimTest {
  protected:
    // A smoke captured and waiting for ".save".
    void Prepare() {
        Select();
        ThrowClaimed();
        ASSERT_TRUE(Capture().Candidate().has_value());
        Detonate(Projectiles().Newest());
        ASSERT_TRUE(Capture().PendingSave().has_value());
        captureId_ = Capture().PendingSave()->capture.captureId;
    }
    void Save() { Capture().HandleSaveCommand(player_); }
    std::string Answer(bool success, std::string_view request_suffix = "-save",
                       std::string_view generation = "7", std::string_view position = kLineupId,
                       std::string_view capture_suffix = "") {
        return std::string(R"({"generation":)") + std::string(generation) + R"(,"success":)" +
               (success ? "true" : "false") + R"(,"requestId":")" + captureId_ +
               std::string(request_suffix) + R"(","captureId":")" + captureId_ +
               std::string(capture_suffix) + R"(","positionId":")" + std::string(position) +
               R"(","updatedAt":"2026-03-01T00:00:00.000Z"})";
    }
    std::size_t Requests() { return Sent("nades-coordinate-capture-save-request").size(); }

    std::string captureId_;
};

// Without an answer the request goes out three times, 15 s apart, and 15 s after the third the
// player is told it failed; nothing is sent after that and the watch stops.
TEST_F(NadesCoordinateSaveSimTest, AnUnansweredSaveIsSentThreeTimesThenFails) {
    Prepare();
    Save();
    EXPECT_EQ(Requests(), 1U);
    const std::size_t mark = ChatMark();
    AdvanceMs(15'000);
    Tick(2);
    EXPECT_EQ(Requests(), 1U);
    AdvanceMs(10);
    Tick(2);
    EXPECT_EQ(Requests(), 2U);
    AdvanceMs(15'010);
    Tick(2);
    EXPECT_EQ(Requests(), 3U);
    EXPECT_TRUE(Said(mark).empty());
    AdvanceMs(15'010);
    Tick(2);
    EXPECT_EQ(Requests(), 3U);
    EXPECT_EQ(Said(mark), (Lines{std::string(kCaptureFailed)}));
    EXPECT_EQ(Capture().PendingSave()->attempts, 4);
    AdvanceMs(30'000);
    Tick(4);
    EXPECT_EQ(Requests(), 3U);
    EXPECT_EQ(Capture().WatchTaskId(), 0U);
    // Failed, the save still blocks the next throw and a later ".save".
    std::size_t later = ChatMark();
    Save();
    EXPECT_EQ(Said(later), (Lines{std::string(kAlreadySubmitted)}));
    Projectiles().Kill("smokegrenade_projectile");
    later = ChatMark();
    Throw();
    EXPECT_EQ(Said(later), (Lines{std::string(kCaptureBusy)}));
    EXPECT_FALSE(Capture().Candidate().has_value());
}

// An answer counts only for the pending save it names, in its generation, once sent; the others
// leave the save waiting. A failure answer fails it at once.
TEST_F(NadesCoordinateSaveSimTest, AnAnswerMustNameThePendingSave) {
    Prepare();
    std::size_t mark = ChatMark();
    Capture().HandleCoordinateSaveResponse(Answer(true));  // not sent yet
    EXPECT_TRUE(Capture().PendingSave().has_value());
    Save();
    Save();  // twice: already submitted
    EXPECT_EQ(Said(mark), (Lines{std::string(kCaptureSubmitting), std::string(kAlreadySubmitted)}));
    EXPECT_EQ(Requests(), 1U);
    for (const std::string& answer :
         {Answer(true, "-other"), Answer(true, "-save", "6"), Answer(true, "-save", "7.5"),
          Answer(true, "-save", "7", "1f8fad5b-d9cb-469f-a165-70867728950e"),
          Answer(true, "-save", "7", kLineupId, "x"), std::string(R"({"generation":7})")}) {
        SCOPED_TRACE(answer);
        mark = ChatMark();
        Capture().HandleCoordinateSaveResponse(answer);
        ASSERT_TRUE(Capture().PendingSave().has_value());
        EXPECT_EQ(Capture().PendingSave()->attempts, 1);
        EXPECT_TRUE(Said(mark).empty());
    }
    mark = ChatMark();
    Capture().HandleCoordinateSaveResponse(Answer(false));
    EXPECT_EQ(Said(mark), (Lines{std::string(kCaptureFailed)}));
    ASSERT_TRUE(Capture().PendingSave().has_value());
    EXPECT_EQ(Capture().PendingSave()->attempts, 4);
}

// A success answer of the current generation moves the lineup's revision on even without a
// pending save, but never back; a non-UUID id or a stamp that is no revision moves nothing.
TEST_F(NadesCoordinateSaveSimTest, ASuccessAnswerMovesTheRevisionForwardOnly) {
    Select();
    const auto answer = [](std::string_view id, std::string_view stamp) {
        return std::string(R"({"generation":7,"success":true,"positionId":")") + std::string(id) +
               R"(","updatedAt":")" + std::string(stamp) + R"("})";
    };
    const auto revision = [this] { return Access::Clusters(*module_)[0].items[0].updatedAt; };
    Capture().HandleCoordinateSaveResponse(answer(kLineupId, "2025-01-01T00:00:00.000Z"));
    EXPECT_EQ(revision(), kRevision);
    Capture().HandleCoordinateSaveResponse(answer(kLineupId, "2026-05-01"));
    EXPECT_EQ(revision(), kRevision);
    Capture().HandleCoordinateSaveResponse(answer(kLineupId.substr(1), "2026-05-01T00:00:00Z"));
    EXPECT_EQ(revision(), kRevision);
    Capture().HandleCoordinateSaveResponse(answer(kLineupId, "2026-05-01T00:00:00Z"));
    EXPECT_EQ(revision(), "2026-05-01T00:00:00Z");
    EXPECT_EQ(Capture().Target()->expectedUpdatedAt, "2026-05-01T00:00:00Z");
}

// ".save" before anything is ready, while the throw is still assembled, and from a pending save
// gone stale; a throw before ".save" recaptures.
TEST_F(NadesCoordinateSaveSimTest, SaveAnswersWhatIsThereToSave) {
    std::size_t mark = ChatMark();
    Save();
    EXPECT_EQ(Said(mark), (Lines{std::string(kNoCandidate)}));
    Select();
    Tick(4);
    Throw("weapon_smokegrenade", 30);
    mark = ChatMark();
    Save();
    ASSERT_EQ(Said(mark).size(), 1U);
    EXPECT_TRUE(Said(mark)[0].starts_with(" [Nades] Still waiting"));
    Projectiles().Kill("smokegrenade_projectile");
    Tick(40);

    Prepare();
    Projectiles().Kill("smokegrenade_projectile");
    Tick(4);
    Throw("weapon_smokegrenade", 30);  // a new throw drops the unsent save
    EXPECT_FALSE(Capture().PendingSave().has_value());
    EXPECT_TRUE(Capture().Candidate().has_value());
    Projectiles().Kill("smokegrenade_projectile");
    Tick(40);

    Prepare();
    ++Access::MutableStatus(*module_).mapGeneration;
    mark = ChatMark();
    Save();
    EXPECT_EQ(Said(mark), (Lines{std::string(kNoCandidate)}));
    EXPECT_EQ(Requests(), 0U);
}

}  // namespace
}  // namespace vorelix::nades::data_flow
