// The Nades navigation on the simulated server, on a driven clock: the lineup spot chosen from
// the training player's real position and the lineup chosen there, the teleport with the client
// commands the engine receives and the lineup pose it leaves, its refusals, the target lineup of
// a start, the choice among a spot's lineups by number and by menu, the regrouping of lineups
// whose ground point was applied, and the one-second HUD refresh across sessions.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nades/tools/interaction_preparation.h"
#include "players/player_identity.h"
#include "sim/engine/sim_console.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

// One lineup with its pose text; its origin lies 64 units above `ground`.
NadesItem Lineup(std::string id, std::string pos, NadesVector3 ground = {}) {
    // The pose text and the ground are independent: a lineup built with kPose names 100 200 300
    // while its ground defaults to the world origin. The tests place the player by the ground and
    // expect teleport commands derived from the text, so changing one does not move the other.
    NadesItem item;
    item.id = std::move(id);
    // A lineup without a translated name is called by this word in refusals, which is why the
    // tests below expect "Lineup smoke has no executable teleport command".
    item.type = "smoke";
    item.pos = std::move(pos);
    item.origin = NadesVector3{ground.x, ground.y, ground.z + 64.0};
    return item;
}

// A spot whose proximity point (its center 64 units lower) is `ground`.
NadesCluster Spot(NadesVector3 ground, std::vector<NadesItem> items) {
    NadesCluster cluster;
    // The 64 units added here cancel the 64 the proximity point lies below the center: ground z 0
    // gives center z 64, and a player placed at z 0 is level with the point.
    cluster.center = NadesVector3{ground.x, ground.y, ground.z + 64.0};
    cluster.items = std::move(items);
    return cluster;
}

// The height 300 yields two different results in the tests: 300 - 44 = 256 for a plain lineup, and
// 300 - 64 = 236 for a pro lineup or one in world coordinates.
constexpr const char* kPose = "setpos 100 200 300;setang 10 20 0";

// Drives the module through the Access helper and by moving a simulated player, then reads the
// outcome from three places: the module status, its navigation state and the commands recorded by
// the engine console. Spot and item indices are zero-based throughout, except the number passed to
// SelectClusterItemByIndex, which counts from one.
class NadesNavigationSimTest : public NadesDataFlowSimTest {
  protected:
    // A running session with `clusters` loaded and a living CT human in it.
    void StartWith(std::vector<NadesCluster> clusters) {
        // The session comes first, then the lineups, then the player, so the player joins a
        // session whose data is already loaded. Calling this again needs the previous session
        // stopped and the module prepared anew, as the teleport test does after each case.
        StartSession();
        Access::LoadClusters(*module_, std::move(clusters));
        player_ = JoinSpawned("Trainee", false);
    }

    void StandAt(float x, float y, float z) {
        std::string error;
        // A failed ASSERT leaves this helper but not the test that called it, so a failed
        // placement is reported here and the later expectations of that test still run.
        ASSERT_TRUE(engine_->Server().SetPosition(player_.slot, {x, y, z}, nullptr, error))
            << error;
    }

    void Update() { module_->UpdateProximitySelection(player_, "test"); }

    // The lines the engine received as the player's own commands, from the `from`-th on.
    Lines ClientCommandsOf(std::size_t from = 0) const {
        // The start index counts commands of every slot, and the slot filter applies afterwards. A
        // mark must therefore come from ClientCommandCount, not from the size of an earlier
        // filtered result.
        Lines lines;
        const auto& all = engine_->Console().ClientCommands();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].slot == player_.slot) {
                lines.push_back(all[i].line);
            }
        }
        return lines;
    }
    std::size_t ClientCommandCount() const { return engine_->Console().ClientCommands().size(); }

    // This is a mutable reference into the module. Tests write through it to stand in for trigger
    // reports or earlier choices, and such writes take effect without any event or log line.
    NadesNavigationState& Navigation() { return Access::Navigation(*module_); }

    // Filled by StartWith, or by the test itself where it joins the player on its own. Until then
    // it is a default reference that names nobody.
    players::PlayerRef player_;
};

TEST_F(NadesNavigationSimTest, TheNearestSpotWithin48UnitsBecomesActive) {
    StartWith({Spot({0, 0, 0}, {Lineup("a", kPose)}),
               Spot({1000, 0, 0}, {Lineup("b", kPose), Lineup("c", kPose)})});
    // The cases sit on both sides of the limits. Sideways, 48.0 is inside and 48.1 is outside; in
    // height, 72.0 is inside and 72.5 is outside, so height has its own, larger limit and is not
    // part of one 48-unit sphere. At the spot of two lineups the first, "b", is preselected.
    const struct {
        float x, y, z;
        std::int32_t active;
        const char* item;
    } cases[] = {
        {48.0F, 0, 0, 0, "a"}, {48.1F, 0, 0, -1, ""}, {0, 0, 72.0F, 0, "a"},
        {0, 0, 72.5F, -1, ""}, {1000, 30, 0, 1, "b"}, {500, 0, 0, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z);
        // Without this reset the spot found by one case would still be active when the next
        // begins, and an expected -1 or a selected id could be the product of the earlier
        // position.
        module_->ClearLineupSelection(std::nullopt);
        StandAt(c.x, c.y, c.z);
        Update();
        EXPECT_EQ(Status().activeClusterIndex, c.active);
        EXPECT_EQ(Status().selectedItemId, c.item);
        EXPECT_EQ(Status().hasSelection, c.active >= 0);
    }
    // A spot of one lineup chooses it; leaving the spot drops it.
    module_->ClearLineupSelection(std::nullopt);
    StandAt(0, 0, 0);
    Update();
    EXPECT_EQ(Navigation().selectedLineupId, "a");
    // Taken while the spot is active, so the comparison at the end shows that leaving counts as
    // exactly one selection change, although both the active spot and the chosen id are dropped.
    const std::uint64_t changes = Status().selectionChangeCount;
    StandAt(500, 0, 0);
    Update();
    EXPECT_FALSE(Status().activeValid);
    EXPECT_EQ(Navigation().selectedLineupId, "");
    EXPECT_EQ(Status().selectionChangeCount, changes + 1);
}

TEST_F(NadesNavigationSimTest, TheLineupChosenAtASpotIsKeptWhenThePlayerComesBack) {
    StartWith({Spot({0, 0, 0}, {Lineup("a", kPose), Lineup("b", kPose), Lineup("c", kPose)}),
               Spot({1000, 0, 0}, {Lineup("d", kPose)})});
    StandAt(10, 0, 0);
    Update();
    ASSERT_EQ(Status().selectedItemId, "a");
    std::string error;
    // The number counts from one, so 2 means the item at index 1, "b". A successful choice also
    // teleports, which marks the spot as touched; that is why the touched list has to be emptied
    // before the player can be seen to leave.
    ASSERT_TRUE(Access::SelectClusterItemByIndex(*module_, player_, 2, error)) << error;
    EXPECT_EQ(Status().selectedItemId, "b");
    // The spot's trigger reports the player gone, he walks to the other spot and comes back.
    Navigation().touchedClusters.clear();
    // At 500 the player is far outside both spots, so the selection drops completely before the
    // next one is made. The stop on the way back does the same between "d" and "b".
    StandAt(500, 0, 0);
    Update();
    EXPECT_FALSE(Status().hasSelection);
    StandAt(1000, 0, 0);
    Update();
    EXPECT_EQ(Status().selectedItemId, "d");
    StandAt(500, 0, 0);
    Update();
    StandAt(10, 0, 0);
    Update();
    EXPECT_EQ(Status().activeClusterIndex, 0);
    // The choice is remembered per spot: selecting "d" at the other spot in between has not
    // overwritten it. Had it been lost, index 0 with "a" would be expected here, as on the first
    // visit.
    EXPECT_EQ(Status().selectedItemIndex, 1);
    EXPECT_EQ(Status().selectedItemId, "b");
}

TEST_F(NadesNavigationSimTest, TheTeleportSendsRebuiltCommandsAndRemembersProAndReplayLineups) {
    // The pose is stored for a pro lineup or one with a replay name, and the source type is
    // compared without regard to case, as "PRO" and "pro" show. In the case with two positions, 3
    // - 64 = -61 and 70 - 64 = 6; both are sent, the last becomes the pose, and "setang 1 2" is
    // dropped because it has two numbers where three are needed. With no position at all there is
    // nothing to store, even for a pro lineup with a replay.
    const struct {
        const char* name;
        const char* pos;
        bool worldCoordinates;
        const char* sourceType;
        const char* replayName;
        Lines commands;
        std::optional<NadesFloatVector3> pose;
    } cases[] = {
        {"a plain lineup stands 44 lower", kPose, false, "official", "",
         Lines{"setpos 100 200 256", "setang 10 20 0"}, std::nullopt},
        {"world coordinates stand 64 lower", kPose, true, "official", "",
         Lines{"setpos 100 200 236", "setang 10 20 0"}, std::nullopt},
        {"a pro lineup is remembered", kPose, false, "PRO", "",
         Lines{"setpos 100 200 236", "setang 10 20 0"}, NadesFloatVector3{100, 200, 236}},
        {"a lineup with a replay is remembered", kPose, false, "mine", " r1 ",
         Lines{"setpos 100 200 256", "setang 10 20 0"}, NadesFloatVector3{100, 200, 256}},
        {"the last of two positions, the rest dropped",
         "SETPOS 1 2 3; say hi ;setpos 4.5 5 70;setang 1 2", false, "pro", "",
         Lines{"setpos 1 2 -61", "setpos 4.5 5 6"}, NadesFloatVector3{4.5F, 5, 6}},
        {"a turn alone stores no pose", "setang 1 2 3", false, "pro", "r1", Lines{"setang 1 2 3"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NadesItem item = Lineup("L-1", c.pos);
        item.positionFromWorldCoordinates = c.worldCoordinates;
        item.sourceType = c.sourceType;
        item.replayName = c.replayName;
        // The tested lineup sits in the second spot, behind an unrelated one, so that a teleport
        // which ignored the spot index would pick "other" and fail the id check.
        StartWith({Spot({0, 0, 0}, {Lineup("other", kPose)}), Spot({900, 0, 0}, {item})});
        const std::size_t mark = ClientCommandCount();
        // Starting from a non-empty text proves that success clears the error instead of leaving
        // the caller's old value in place.
        std::string error = "stale";
        ASSERT_TRUE(Access::TeleportToLineup(*module_, player_, 1, 0, error)) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(ClientCommandsOf(mark), c.commands);
        EXPECT_EQ(Status().teleportSuccesses, 1U);
        EXPECT_EQ(Status().activeClusterIndex, 1);
        EXPECT_EQ(Status().selectedItemId, "L-1");
        EXPECT_EQ(Status().touchedCount, 1U);
        // The teleport itself records the target spot as touched, although no trigger reported the
        // player there. Later proximity passes see that entry, so code that leaves a spot must
        // account for it.
        EXPECT_EQ(Navigation().touchedClusters, (std::vector<std::uint64_t>{1}));
        const std::optional<NadesSelectedLineupPose>& pose = Navigation().selectedPose;
        ASSERT_EQ(pose.has_value(), c.pose.has_value());
        if (c.pose.has_value()) {
            EXPECT_EQ(pose->position, *c.pose);
            EXPECT_EQ(pose->hasReplay, std::string_view(c.replayName) != "");
            EXPECT_EQ(module_->GetSelectedLineupId(player_), "L-1");
            // Another session forgets it.
            Access::MutableStatus(*module_).sessionId += 1;
            EXPECT_EQ(module_->GetSelectedLineupId(player_), "");
        }
        // Each case expects a success count of 1, which holds because the session is ended and the
        // module prepared again before the next StartWith.
        module_->Stop(training::TrainingStopReason::kAppRequested);
        PrepareModule();
    }
}

TEST_F(NadesNavigationSimTest, ACrouchedGroundPointAsksThePlayerToHoldCtrlInHisLanguage) {
    // Absent and false stance information behave alike: the hint appears when crouching is
    // explicitly true. The language follows the locale of the session's payload, not a property of
    // the player.
    const struct {
        const char* locale;
        std::optional<bool> crouching;
        Lines chat;
    } cases[] = {
        {"en", true, Lines{" [Nades] Preparation stance: crouched; hold Ctrl manually."}},
        {"zh-CN", true, Lines{" [Nades] 准备姿态：蹲下，请自行按住 Ctrl。"}},
        {"en", false, Lines{}},
        {"en", std::nullopt, Lines{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        NadesItem item = Lineup("c-1", kPose);
        item.interaction = NadesDebugPointSelection{};
        item.interaction->point = NadesInteractionPoint{};
        item.interaction->point->crouching = c.crouching;
        // A lineup with an interaction that is not marked ready is refused before any teleport, so
        // without this flag the assertion on the teleport would fail and no stance hint could be
        // observed.
        item.interactionReady = true;
        training::StartTrainingPayload payload = Payload();
        payload.locale = c.locale;
        StartSession(payload);
        Access::LoadClusters(*module_, {Spot({0, 0, 0}, {item})});
        player_ = JoinSpawned("Trainee", false);
        const std::size_t mark = ChatLines().size();
        std::string error;
        ASSERT_TRUE(Access::TeleportToLineup(*module_, player_, 0, 0, error)) << error;
        Lines chat;
        const Lines all = ChatLines();
        // Recorded chat lines begin with the receiver's slot and a space. The trailing space keeps
        // slot 1 from matching a line for slot 12. After it is cut off, the message keeps its own
        // leading space, which the expected texts include.
        const std::string to_player = std::to_string(player_.slot) + " ";
        for (std::size_t i = mark; i < all.size(); ++i) {
            if (all[i].starts_with(to_player)) {
                chat.push_back(all[i].substr(to_player.size()));
            }
        }
        EXPECT_EQ(chat, c.chat);
        module_->Stop(training::TrainingStopReason::kAppRequested);
        PrepareModule();
    }
}

TEST_F(NadesNavigationSimTest, ARefusedTeleportSaysWhyAndSendsNothing) {
    // Two numbers do not make a position, so this text yields no command. The newline is there to
    // check that the log shows it as \x0A and the entry stays on one line.
    NadesItem named = Lineup("w 1", "setpos 1 2\n");
    NadesItemTranslation english;
    english.locale = "en";
    english.name = "Window smoke";
    named.translations.push_back(english);
    NadesItem pending = Lineup("p-1", kPose);
    // An interaction without the ready flag is what makes a lineup wait for validation. Its pose
    // text is usable, so the refusal can come from the missing validation alone.
    pending.interaction = NadesDebugPointSelection{};
    pending.interactionPendingReason = "probe failed";
    StartWith({Spot({0, 0, 0}, {named, pending})});
    // In the first log line, cluster=3/1 reads as index 3 of 1 loaded spot. The unvalidated ground
    // point differs from the other two refusals: it sets the error, yet it neither raises the
    // failure count nor logs a teleport line.
    const struct {
        const char* name;
        std::size_t cluster;
        std::size_t item;
        const char* error;
        std::uint64_t failures;
        Lines logged;
    } cases[] = {
        {"no such spot", 3, 0, "Nades teleport requires an active live player and valid item.", 1,
         Lines{"[VORELIX] nades teleport rejected reason=test slot=0 active=yes dataReady=yes "
               "bot=no alive=yes cluster=3/1 item=0 error=Nades teleport requires an active live "
               "player and valid item.\n"}},
        {"no usable command", 0, 0,
         "[Nades] Lineup Window smoke has no executable teleport command. Check the data source.",
         1,
         Lines{"[VORELIX] nades teleport command missing reason=test slot=0 cluster=0 item=0 "
               "itemId=w 1 itemType=smoke rawPos=setpos 1 2\\x0A error=[Nades] Lineup Window "
               "smoke has no executable teleport command. Check the data source.\n",
               "[VORELIX] Nades navigation nades-teleport-command-missing: test\n"}},
        {"a ground point not validated", 0, 1,
         "[Nades] Ground interaction point has not passed validation. probe failed", 0, Lines{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t mark = log_.lines().size();
        const std::size_t commands = ClientCommandCount();
        // Failures accumulate over the cases, since they share one session, so the difference from
        // this value is compared rather than the total.
        const std::uint64_t failures = Status().teleportFailures;
        std::string error;
        EXPECT_FALSE(Access::TeleportToLineup(*module_, player_, c.cluster, c.item, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Status().lastError, c.error);
        EXPECT_EQ(Status().teleportFailures - failures, c.failures);
        EXPECT_EQ(LinesWith("teleport", mark), c.logged);
        EXPECT_EQ(ClientCommandCount(), commands);
        EXPECT_FALSE(Status().activeValid);
        EXPECT_FALSE(Navigation().selectedPose.has_value());
    }
    // A dead player is refused as well.
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(player_.slot, error)) << error;
    // The same item gave the missing-command error while the player was alive. Getting the
    // live-player error now shows that the player is checked before the pose text is read.
    EXPECT_FALSE(Access::TeleportToLineup(*module_, player_, 0, 0, error));
    // The whole log is searched, and the case of the missing spot has already left a rejection
    // there, hence the last match is taken.
    EXPECT_EQ(LinesWith("nades teleport rejected").back(),
              "[VORELIX] nades teleport rejected reason=test slot=0 active=yes dataReady=yes "
              "bot=no alive=no cluster=0/1 item=0 error=Nades teleport requires an active live "
              "player and valid item.\n");
}

// A pose whose position is no place in the world used to send its "setang" alone: the player was
// turned where he stood and told the lineup was reached.
TEST_F(NadesNavigationSimTest, ALineupWhosePositionIsNoPlaceInTheWorldIsRefusedNotTurnedTo) {
    // Each text fails for its own reason: not a number, infinite, too large for a float (about
    // 3.4e38), and finite but out of the accepted range. The last one puts the turn first, so a
    // valid "setang" must not be sent before the position after it has been judged.
    const char* const poses[] = {
        "setpos nan 200 300;setang 10 20 0", "setpos 100 inf 300;setang 10 20 0",
        "setpos 100 200 1e39;setang 10 20 0", "setang 10 20 0;setpos 3e7 200 300"};
    std::vector<NadesItem> items;
    for (const char* pose : poses) {
        // The id uses the size before the insertion, giving far-0 to far-3 in the order of the
        // poses, so index i below refers to the same entry in both lists.
        items.push_back(Lineup("far-" + std::to_string(items.size()), pose));
    }
    StartWith({Spot({0, 0, 0}, items)});
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(poses[i]);
        const std::size_t commands = ClientCommandCount();
        std::string error;
        EXPECT_FALSE(Access::TeleportToLineup(*module_, player_, 0, i, error));
        EXPECT_EQ(
            error,
            "[Nades] Lineup smoke has no executable teleport command. Check the data source.");
        EXPECT_EQ(ClientCommandCount(), commands);
        EXPECT_FALSE(Status().activeValid);
        EXPECT_FALSE(Navigation().selectedPose.has_value());
    }
    EXPECT_EQ(Status().teleportFailures, items.size());
    EXPECT_EQ(Status().teleportSuccesses, 0U);
}

TEST_F(NadesNavigationSimTest, AFailingSecondCommandLeavesTheFirstAppliedAndTheSelectionAsItWas) {
    StartWith({Spot({0, 0, 0}, {Lineup("a", kPose)})});
    // The game's own setpos runs directly; this one ends the player's connection as it runs.
    Lines ran;
    // Replacing the command places a disconnect exactly between the two commands of one teleport.
    // The handler holds a reference to a local variable, so it must not run after this test body
    // has ended.
    engine_->Console().AddConCommand(
        "setpos", 0, [this, &ran](const sdk::CommandContext&, const sdk::CCommand& command) {
            ran.emplace_back(command.Arg(1));
            players_.EndSession(player_.slot);
        });
    const std::size_t mark = log_.lines().size();
    std::string error;
    EXPECT_FALSE(Access::TeleportToLineup(*module_, player_, 0, 0, error));
    EXPECT_EQ(ran, Lines{"100"});
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Status().lastError, error);
    EXPECT_EQ(Status().teleportFailures, 1U);
    EXPECT_EQ(Status().teleportSuccesses, 0U);
    // The replaced "setpos" ran in the console and is not listed as a client command, and "setang"
    // never got through, so the list is empty even though the first command had its effect.
    EXPECT_EQ(ClientCommandsOf(), Lines{});
    EXPECT_EQ(LinesWith("teleport", mark),
              (Lines{"[VORELIX] nades teleport client command failed reason=test slot=0 "
                     "cluster=0 item=0 command=setang 10 20 0 error=" +
                         error + "\n",
                     "[VORELIX] Nades navigation nades-teleport-client-command-failed: test\n"}));
    // Selection, touched spots and the chosen id change after the last command has succeeded. A
    // teleport that fails halfway therefore needs no rollback of this state, though the player may
    // already have been moved.
    EXPECT_FALSE(Status().activeValid);
    EXPECT_EQ(Status().touchedCount, 0U);
    EXPECT_EQ(Navigation().selectedLineupId, "");
}

TEST_F(NadesNavigationSimTest, AnUnknownTargetIsReportedOnceAndForgotten) {
    StartWith({Spot({0, 0, 0}, {Lineup("a", kPose)})});
    // The newline in the id follows three paths below: the event carries it as a JSON escape, the
    // log as \x0A, and the last error holds the raw character.
    Access::MutableSession(*module_).pendingTargetId = "missing\n1";
    // The player steps into the spot's trigger.
    module_->MarkClusterTouched(0);
    StandAt(0, 0, 0);
    Update();
    // The second pass would produce a second event and log line if the unknown id were still
    // pending; the exact one-element lists below rule that out.
    Update();
    EXPECT_EQ(EventsWith("training-error"),
              Lines{R"(training-error {"error":"[Nades] Target lineup was not found: missing\n1",)"
                    R"("code":"NADES_TARGET_NOT_FOUND"})"});
    EXPECT_EQ(LinesWith("nades-target-not-found"),
              Lines{"[VORELIX] Nades navigation nades-target-not-found: missing\\x0A1\n"});
    EXPECT_EQ(Status().lastError, "[Nades] Target lineup was not found: missing\n1");
    EXPECT_EQ(module_->Session().pendingTargetId, "");
    // The proximity went on without the target.
    EXPECT_EQ(Status().activeClusterIndex, 0);
}

TEST_F(NadesNavigationSimTest, TheTargetLineupIsReachedOnceItsTeleportSucceeds) {
    NadesItem target = Lineup("L-2", "");
    NadesItemTranslation english;
    english.locale = "en";
    english.name = "Window smoke";
    target.translations.push_back(english);
    StartWith(
        {Spot({0, 0, 0}, {Lineup("a", kPose)}), Spot({900, 0, 0}, {Lineup("b", kPose), target})});
    // Padding and lower case still match the lineup "L-2". The stored text is left as given while
    // the target is pending, which the check after the first pass relies on.
    Access::MutableSession(*module_).pendingTargetId = " l-2 ";
    // The nearer spot is 4100 units away, so proximity cannot activate it. The active spot
    // expected at the end is thus the work of the target teleport.
    StandAt(5000, 0, 0);

    // Its pose text sends nothing: the player hears why and the target stays pending.
    Access::RefreshProximity(*module_, "test");
    const std::string missing =
        "[Nades] Lineup Window smoke has no executable teleport command. Check the data source.";
    // The first of the two spaces separates the slot from the text, and the second belongs to the
    // message.
    EXPECT_EQ(ChatLines(), Lines{std::to_string(player_.slot) + "  " + missing});
    EXPECT_EQ(Status().lastError, missing);
    EXPECT_EQ(module_->Session().pendingTargetId, " l-2 ");
    EXPECT_EQ(Status().teleportAttempts, 1U);
    EXPECT_EQ(EventsWith("\"progress\":25"), Lines{});
    // The next pass tries again, and reaches it once the lineup can be teleported to.
    Access::Context(*module_).clusters[1].items[1].pos = kPose;
    const std::size_t mark = ClientCommandCount();
    Access::RefreshProximity(*module_, "test");
    EXPECT_EQ(Status().teleportAttempts, 2U);
    EXPECT_EQ(ClientCommandsOf(mark), (Lines{"setpos 100 200 256", "setang 10 20 0"}));
    EXPECT_EQ(module_->Session().pendingTargetId, "");
    EXPECT_EQ(
        EventsWith("\"progress\":25"),
        Lines{
            R"(training-progress {"progress":25,"message":"[Nades] Located lineup: Window smoke"})"});
    EXPECT_EQ(Status().activeClusterIndex, 1);
    EXPECT_EQ(Status().selectedItemIndex, 1);

    // A player who cannot play drops the selection the next pass finds.
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(player_.slot, error)) << error;
    Access::RefreshProximity(*module_, "test");
    EXPECT_FALSE(Status().activeValid);
    EXPECT_FALSE(Status().hasSelection);
    EXPECT_EQ(Navigation().selectedLineupId, "");
}

TEST_F(NadesNavigationSimTest, ALineupIsChosenByItsNumberAtASpotOfThree) {
    StartWith({Spot({0, 0, 0}, {Lineup("a", "setpos 1 1 100"), Lineup("b", "setpos 2 2 100"),
                                Lineup("c", "setpos 3 3 100")}),
               Spot({1000, 0, 0}, {Lineup("d", kPose)})});
    std::string error;
    // Number 1 would be valid at a spot of three, so this error and the next show that the active
    // spot is checked before the number is.
    EXPECT_FALSE(Access::SelectClusterItemByIndex(*module_, player_, 1, error));
    EXPECT_EQ(error, "Nades has no active multi-item cluster.");
    StandAt(1000, 0, 0);
    Update();
    EXPECT_FALSE(Access::SelectClusterItemByIndex(*module_, player_, 1, error));
    EXPECT_EQ(error, "Nades active cluster has no item menu.");
    StandAt(500, 0, 0);
    Update();
    StandAt(0, 0, 0);
    Update();
    // The first lineup was preselected on arrival, and a number out of range leaves it selected.
    // Number 2 selects index 1 and sends 100 - 44 = 56 as the height; it also clears the error
    // left by the two refusals.
    const struct {
        std::int64_t number;
        bool teleported;
        const char* error;
        const char* selected;
    } cases[] = {
        {0, false, "[Nades] Index out of range. This spot has 3 options.", "a"},
        {4, false, "[Nades] Index out of range. This spot has 3 options.", "a"},
        {2, true, "", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const std::size_t mark = ClientCommandCount();
        EXPECT_EQ(Access::SelectClusterItemByIndex(*module_, player_, c.number, error),
                  c.teleported);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Status().selectedItemId, c.selected);
        EXPECT_EQ(ClientCommandsOf(mark), c.teleported ? Lines{"setpos 2 2 56"} : Lines{});
    }
}

TEST_F(NadesNavigationSimTest, AMenuChoiceRunsSixTicksLaterUnlessNewDataArrived) {
    const std::vector<NadesCluster> spots = {
        Spot({0, 0, 0}, {Lineup("a", "setpos 1 1 100"), Lineup("b", "setpos 2 2 100"),
                         Lineup("c", "setpos 3 3 100")})};
    StartWith(spots);
    std::size_t mark = ClientCommandCount();
    // Here the item is given by its index, not its number: 2 means "c". The five frames that
    // follow must change nothing, and the sixth runs the choice.
    Access::ScheduleMultiItemMenuSelection(*module_, player_, 0, 2);
    for (int tick = 1; tick < 6; ++tick) {
        Frame();
    }
    EXPECT_EQ(ClientCommandsOf(mark), Lines{});
    EXPECT_FALSE(Status().activeValid);
    Frame();
    EXPECT_EQ(ClientCommandsOf(mark), Lines{"setpos 3 3 56"});
    EXPECT_EQ(Status().selectedItemId, "c");

    // The same choice, with the desktop's new lineup data applied in between: nothing happens.
    mark = ClientCommandCount();
    Access::ScheduleMultiItemMenuSelection(*module_, player_, 0, 1);
    Respond(DataAnswer("", 1, 3));
    // A spot with index 0 still exists after the new data, so the dropped choice cannot be
    // explained by an index that has run out of range.
    ASSERT_EQ(Access::Clusters(*module_).size(), 1U);
    // Twelve frames are twice the delay, long enough for a choice that was merely postponed to
    // show up.
    for (int tick = 0; tick < 12; ++tick) {
        Frame();
    }
    EXPECT_EQ(ClientCommandsOf(mark), Lines{});
    EXPECT_FALSE(Status().activeValid);
    // The one attempt belongs to the first choice. The outdated one is discarded before a teleport
    // is tried, so it does not count as a failed attempt either.
    EXPECT_EQ(Status().teleportAttempts, 1U);
}

TEST_F(NadesNavigationSimTest, AppliedGroundPointsRegroupLineupsAndKeepTheChosenOne) {
    // a-1's ground point puts it beside b-1; p-1 still waits for its ground.
    NadesItem moved = Lineup("a-1", kPose);
    NadesDebugPointSelection point;
    point.point = NadesInteractionPoint{};
    point.point->feetPosition = NadesVector3{500, 0, 0};
    moved.interaction = point;
    NadesItem waiting = Lineup("p-1", kPose, {0, 20, 0});
    waiting.interaction = NadesDebugPointSelection{};
    StartWith({Spot({0, 0, 0}, {moved, Lineup("a-2", kPose), waiting}),
               Spot({500, 10, 0}, {Lineup("b-1", kPose, {500, 10, 0})})});
    // The id is set in other letter case than the lineup's "a-1", and the spot is made active by
    // hand, because no proximity pass runs in this test.
    Navigation().selectedLineupId = "A-1";
    Navigation().activeCluster = NadesClusterSelection{0, true};
    const std::uint64_t token = module_->Session().dataGeneration;
    const std::size_t mark = log_.lines().size();

    std::string error;
    ASSERT_TRUE(Access::PrepareLoadedInteractionPoints(*module_, error));
    const std::vector<NadesCluster>& clusters = Access::Clusters(*module_);
    std::vector<std::vector<std::string>> grouping;
    for (const NadesCluster& cluster : clusters) {
        grouping.emplace_back();
        for (const NadesItem& item : cluster.items) {
            grouping.back().push_back(item.id);
        }
    }
    // a-1 lands 10 units from b-1 and joins it, while p-1, 20 units from a-2, gets a spot of its
    // own. The old first spot is thus split, and indices from before the call no longer name the
    // same lineups.
    EXPECT_EQ(grouping, (std::vector<std::vector<std::string>>{{"a-2"}, {"p-1"}, {"b-1", "a-1"}}));
    EXPECT_EQ(Navigation().selectedLineupId, "A-1");
    // There is one entry per new spot. The chosen a-1 is now second in the third spot, so its
    // entry becomes 1 while the others start at 0. The active spot itself is dropped, since its
    // old index would mean a different group.
    EXPECT_EQ(Navigation().clusterItemSelection, (std::vector<std::uint64_t>{0, 0, 1}));
    EXPECT_FALSE(Status().activeValid);
    EXPECT_EQ(Status().clusterCount, 3U);
    // a-2 has no interaction and is counted in neither number.
    EXPECT_EQ(Status().interactionPointsPrepared, 1U);
    EXPECT_EQ(Status().interactionPointsPending, 1U);
    EXPECT_EQ(module_->Session().dataGeneration, token + 1);
    // The call returned true although the text is set: a lineup still waiting for its ground is
    // reported with its id but does not make the preparation fail.
    EXPECT_TRUE(error.starts_with("p-1: ")) << error;
    EXPECT_EQ(LinesWith("event=nades-interaction-ground-pending reason=" + error, mark).size(), 1U);
    EXPECT_EQ(clusters[1].items[0].interaction->reasons,
              Lines{std::string(kInteractionPendingMarker)});
    // A lineup that is gone takes the chosen id with it.
    Navigation().selectedLineupId = "gone";
    ASSERT_TRUE(Access::PrepareLoadedInteractionPoints(*module_, error));
    EXPECT_EQ(Navigation().selectedLineupId, "");
    EXPECT_EQ(module_->Session().dataGeneration, token + 2);
}

TEST_F(NadesNavigationSimTest, WithTheMenuOpenAndNobodyToProbeForEveryPointWaitsForAPawn) {
    // No player joins, in contrast to StartWith, so there is no pawn from which the ground could
    // be probed.
    StartSession();
    NadesItem first = Lineup("p-1", kPose);
    first.interaction = NadesDebugPointSelection{};
    NadesItem second = Lineup("p-2", kPose, {0, 20, 0});
    second.interaction = NadesDebugPointSelection{};
    Access::LoadClusters(*module_, {Spot({0, 0, 0}, {first, second})});
    Navigation().multiItemMenu = NadesMultiItemMenuState{0, true, 0};

    std::string error;
    ASSERT_TRUE(Access::PrepareLoadedInteractionPoints(*module_, error));
    constexpr std::string_view kWaiting = "Ground probe is waiting for a real player Pawn.";
    // Both lineups wait, but the returned text names the first. The reason is kept on each item,
    // where the loop below reads it.
    EXPECT_EQ(error, "p-1: " + std::string(kWaiting));
    const std::vector<NadesCluster>& clusters = Access::Clusters(*module_);
    ASSERT_EQ(clusters.size(), 2U);
    for (const NadesCluster& cluster : clusters) {
        ASSERT_EQ(cluster.items.size(), 1U);
        EXPECT_EQ(cluster.items[0].interactionPendingReason, kWaiting);
    }
    // The open menu referred to spot 0 with two lineups. Regrouping has split that spot, so a menu
    // left open would offer items that are no longer there.
    EXPECT_FALSE(Navigation().multiItemMenu.open);
}

TEST_F(NadesNavigationSimTest, TheHudRefreshStartsAgainInTheNextSession) {
    // The module is not prepared again between the two sessions, unlike in the teleport test.
    // State left by session 7 would therefore be visible in session 8.
    for (std::uint64_t session : {7u, 8u}) {
        SCOPED_TRACE(session);
        StartSession(session);
        Access::LoadClusters(*module_, {Spot({0, 0, 0}, {Lineup("a", kPose)})});
        if (session == 7) {
            player_ = JoinSpawned("Trainee", false);
        }
        // The player steps into the spot's trigger and stays there: the HUD is kept fresh.
        module_->MarkClusterTouched(0);
        StandAt(0, 0, 0);
        Update();
        // The first pass makes the spot active and schedules nothing; the refresh starts with the
        // second pass that finds the player still there. In session 8 a handle left over from
        // session 7 would already fail here.
        EXPECT_EQ(module_->ScheduledHandles().proximityHudRefresh, 0U);
        Update();
        EXPECT_NE(module_->ScheduledHandles().proximityHudRefresh, 0U);
        // He leaves the trigger.
        Navigation().touchedClusters.clear();
        StandAt(500, 0, 0);
        Update();
        EXPECT_EQ(module_->ScheduledHandles().proximityHudRefresh, 0U);
        module_->MarkClusterTouched(0);
        StandAt(0, 0, 0);
        Update();
        Update();
        EXPECT_NE(module_->ScheduledHandles().proximityHudRefresh, 0U);
        // The session is stopped while a refresh is scheduled, which is the situation that could
        // keep the next session from scheduling its own.
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

}  // namespace
}  // namespace vorelix::nades::data_flow
