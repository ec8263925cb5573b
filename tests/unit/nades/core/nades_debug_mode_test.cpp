// The Nades debug mode on the simulated server, on a driven clock: the chat words and their gates,
// the enable's refusals, the session renewed for a new pawn, the readout with its marker, the
// marker's touches through the game's output function and the E return, and the sample export
// with its refusals, its request, the desktop's answers and its 15 s timer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/envelope.h"
#include "commands/chat_message.h"
#include "engine/entities/entity_system.h"
#include "entities/entity_output_service.h"
#include "json/json_value.h"
#include "nades/core/throws/nades_debug_mode.h"
#include "nades/tools/throw_debug_readout.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "players/player_service.h"
#include "training/session/training_module_message.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

// The expected replies are spelled out whole, each with the space a chat line opens with, because
// the tests compare complete lines. A change to a wording in the module therefore has to be
// repeated here.
constexpr std::string_view kUsage =
    " [Nades debug] .nadedebug on | off | status | clear | export [actual action]";
constexpr std::string_view kStatusOn =
    " [Nades debug] Enabled. Throws report their action; touch the interaction marker and press "
    "E to return.";
constexpr std::string_view kStatusOff = " [Nades debug] Disabled.";
constexpr std::string_view kEnabled =
    " [Nades debug] Enabled. Throws report their mode and ground interaction point; continuous or "
    "uncertain actions use a near-throw reference. Crouching remains manual.";
constexpr std::string_view kSwitchedOff = " [Nades debug] Disabled; temporary point cleared.";
constexpr std::string_view kCleared = " [Nades debug] Debug sample and temporary point cleared.";
// Refusal for a change attempted by a bystander while the mode is on. With the mode off, a sender
// who is not the bound player gets kNeedsBoundPlayer instead.
constexpr std::string_view kNotDebugPlayer =
    " [Nades debug] Only the current debug player can change this session.";
constexpr std::string_view kNeedsLivePlayer =
    " [Nades debug] Start Nades training as a live player first.";
constexpr std::string_view kNeedsBoundPlayer =
    " [Nades debug] Only the bound Nades player can enable this mode.";
constexpr std::string_view kTouchUnavailable = " [Nades debug] Trigger touch services unavailable.";
constexpr std::string_view kPressE =
    " [Nades debug] Press E to return to this ground interaction point and aim.";
constexpr std::string_view kFinishThrow =
    " [Nades debug] Finish the current throw before returning with E.";
constexpr std::string_view kExportTooLong =
    " [Nades debug] The action description exceeds 256 UTF-8 bytes; shorten it and retry.";
constexpr std::string_view kExportNotDebugPlayer =
    " [Nades debug] Enable this mode as its current player and complete a throw first.";
constexpr std::string_view kExportBusy =
    " [Nades debug] This throw is still being sampled or analysed; export after its result "
    "appears.";
constexpr std::string_view kExportNoRecord =
    " [Nades debug] No completed throw sample is available; throw once first.";
constexpr std::string_view kExportPending =
    " [Nades debug] A sample export is already being saved; please wait.";
constexpr std::string_view kExportNoBridge =
    " [Nades debug] The desktop app bridge is unavailable; the sample is retained for retry.";
constexpr std::string_view kExportStarted =
    " [Nades debug] Exporting the latest throw diagnostic sample...";
// A prefix, not a whole line: the tests append the reason, so "link down" gives "...retained for
// retry: link down". With an empty reason the line ends at the colon and its space.
constexpr std::string_view kExportFailed =
    " [Nades debug] Save failed; sample retained for retry: ";
constexpr std::string_view kExportTimedOut =
    " [Nades debug] Sample save timed out; the sample is retained. Run export again.";

// Adds the leading space of chat to text from the composer functions, which return it without one.
// The constants above already contain it and must not pass through here.
std::string Line(std::string_view text) {
    return " " + std::string(text);
}

// The composer's lines as chat shows them: each with the chat's leading space, empty ones
// dropped (the chat refuses them).
void AppendShown(Lines& lines, std::string_view text) {
    if (!text.empty()) {
        lines.push_back(Line(text));
    }
}

// Adds to the data flow fixture what the debug mode needs: the entity output service for touches,
// a bridge sender that records what is sent, and two live players. The trainee is the bound player
// and the other one is the bystander. The helpers note the chat position before acting and return
// just the lines that came after it, so each expectation covers one action.
class NadesDebugModeTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before the code below relies on the simulated server.
        if (HasFatalFailure()) {
            return;
        }
        std::string error;
        // The touch outputs have to be ready before a test switches the mode on, since enabling is
        // refused with kTouchUnavailable without them.
        ASSERT_TRUE(others_.entityOutput.Prepare(interfaces_.ServerCodeAnchor(),
                                                 entitySystem_.get(), os::CurrentThreadId(), error))
            << error;
        PrepareModule();
        module_->SetBridgeMessageSender(
            [this](std::string_view name, std::string_view payload, std::string& send_error) {
                // A test sets sendError_ to play a broken link: the send is refused with that text
                // and nothing is recorded. While it is empty, sent_ receives a copy of the name
                // and payload.
                if (!sendError_.empty()) {
                    send_error = sendError_;
                    return false;
                }
                sent_.emplace_back(std::string(name), std::string(payload));
                return true;
            });
        SetEngineMap("de_dust2");
        module_->OnMapBegin("de_dust2", 3);
        // Both players join before the session starts, so that the start has somebody to bind. The
        // tests rely on that being the trainee, which the asserts below confirm.
        trainee_ = JoinSpawned("Trainee", false, 3);
        other_ = JoinSpawned("Other", false, 2);
        StartSession();
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
        ASSERT_EQ(Access::TrainingPlayer(*module_).identity->slot, trainee_.slot);
    }

    void TearDown() override {
        // The module is destroyed first, while the output service and the base fixture's server
        // still stand. Only then is the service uninstalled and the base taken down.
        module_.reset();
        others_.entityOutput.Uninstall();
        NadesDataFlowSimTest::TearDown();
    }

    NadesDebugMode& Debug() { return Access::DebugMode(*module_); }
    // Returns the mode's own optional by reference, so each call shows the present state. It is
    // empty while the mode is off and after a reset, so look before reaching into it.
    const std::optional<NadesDebugSession>& Session() { return Debug().Session(); }

    // What `player` is told after saying `text`.
    Lines Say(const players::PlayerRef& player, std::string_view text) {
        // The mark is taken before the dispatch and the chat is read right after it, with no frame
        // between, so a reply has to come within the call itself.
        const std::size_t mark = ChatMark();
        commands_.DispatchChat(commands::ChatMessage{players::IdentityOf(player), false, text});
        return ChatTo(player, mark);
    }
    void Enable() {
        ASSERT_EQ(Say(trainee_, ".nadedebug on"), Lines{std::string(kEnabled)});
        ASSERT_TRUE(Debug().IsOn());
        ASSERT_TRUE(Session().has_value());
    }

    players::PlayerVector Position(const players::PlayerRef& player) {
        players::PlayerVector position{};
        std::string error;
        EXPECT_TRUE(players_.GetPosition(player, position, error)) << error;
        return position;
    }

    // A finished throw whose interaction point is where the trainee stands, aimed at (10, 20).
    NadesThrowDebugRecord Record(std::optional<bool> crouching = false, bool reference = false) {
        NadesThrowDebugRecord record;
        // The readout test looks for this number in the kept record, and gives its second record a
        // 5 to tell the two apart.
        record.throwSequence = 4;
        record.event.weapon = "weapon_smokegrenade";
        record.creationTime = 12.5;
        // The position is read when the record is built. A record made after the player has moved
        // therefore points at the new place.
        const players::PlayerVector at = Position(trainee_);
        NadesInteractionPoint point;
        point.feetPosition = {at[0], at[1], at[2]};
        point.viewAngles = {10.0, 20.0, 0.0};
        point.reference = reference;
        // No value stands for an unknown stance, which the return with E answers with a text of
        // its own.
        point.crouching = crouching;
        record.interaction.point = point;
        // One reason is there from the beginning, so the failed marker test can see that the
        // failure code is appended and does not replace what was recorded.
        record.interaction.reasons = {"first-reason"};
        return record;
    }
    Lines Readout(const NadesThrowDebugRecord& record, bool next_creation_known = false) {
        const std::size_t mark = ChatMark();
        // The record is handed in directly, so no throw has to be simulated. With
        // next_creation_known set, the mode keeps the record but makes no marker.
        Debug().PresentThrowDebugReadout(trainee_, record, next_creation_known);
        return ChatTo(trainee_, mark);
    }

    // Gives null for a handle whose entity has been removed, which is how the tests see that an
    // old marker is gone.
    void* Entity(std::uint32_t handle) const { return entitySystem_->LookupHandle(handle); }
    void* PawnOf(const players::PlayerRef& player) {
        std::int32_t handle = 0;
        std::string error;
        EXPECT_TRUE(players_.GetPawnHandle(player, handle, error)) << error;
        return Entity(static_cast<std::uint32_t>(handle));
    }
    void* MarkerTrigger() {
        // The trigger is looked up at each call because a later readout may have replaced the
        // marker. Null means there is no session, no marker, or that the entity is gone.
        return Session().has_value() && Session()->marker.has_value()
                   ? Entity(Session()->marker->trigger.Handle())
                   : nullptr;
    }
    // The trigger's touch output fired by the game with `activator`; what the trainee is told.
    Lines Touch(void* trigger, void* activator, bool start = true) {
        // This is an EXPECT because a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_NE(trigger, nullptr);
        const std::size_t mark = ChatMark();
        // The output is fired on the entity as the game would, not passed to the mode directly, so
        // the choice of which listener takes the touch is exercised too.
        engine_->EntityOutputs().Fire(trigger, start ? "OnStartTouch" : "OnEndTouch", activator);
        return ChatTo(trainee_, mark);
    }
    bool Touching() { return Session().has_value() && Session()->touching; }

    // One E press of the trainee taken by the input drain; what he is told.
    Lines PressE() {
        const std::size_t mark = ChatMark();
        // The press goes straight into the module's edge flag and the drain pass is run by hand,
        // so no frame passes between the press and the reply.
        Access::Context(*module_).inputEdges.usePressed.store(true);
        Access::RunInputDrainPass(*module_);
        return ChatTo(trainee_, mark);
    }

    void StandAt(const players::PlayerRef& player, float x, float y) {
        std::string error;
        // The height is set to 0 whatever it was before, so callers compare only the first two
        // coordinates afterwards.
        ASSERT_TRUE(engine_->Server().SetPosition(player.slot, {x, y, 0.0F}, nullptr, error))
            << error;
    }

    // The pending export's request id; empty when none is pending.
    std::string PendingId() {
        return Session().has_value() && Session()->pendingExport.has_value()
                   ? Session()->pendingExport->requestId
                   : std::string();
    }
    Lines Answer(std::string_view payload) {
        const std::size_t mark = ChatMark();
        // Calls the handler itself. The way through the plug-in's message row is covered once, at
        // the end of TheDesktopsAnswerEndsTheExport.
        Debug().HandleDebugExportResponse(payload);
        return ChatTo(trainee_, mark);
    }

    players::PlayerRef trainee_;
    players::PlayerRef other_;
    std::string sendError_;
    std::vector<std::pair<std::string, std::string>> sent_;
};

// ---- The debug words ------------------------------------------------------------------------

TEST_F(NadesDebugModeTest, TheDebugWordsAndTheirGates) {
    // The steps run in order on one mode, each starting from what the previous one left, so a row
    // cannot be moved or removed alone. The bare word, for example, switches on because the mode
    // was off, and "Toggle" later switches off because it was on.
    const struct {
        const char* name;
        bool trainee;
        std::string_view text;
        Lines replies;
        bool on;
    } steps[] = {
        {"status while off", true, ".nadedebug status", {std::string(kStatusOff)}, false},
        {"on with a further word", true, ".nadedebug on x", {std::string(kUsage)}, false},
        {"an unknown word", true, ".nadedebug maybe", {std::string(kUsage)}, false},
        {"no word toggles on", true, ".nadedebug", {std::string(kEnabled)}, true},
        {"the first word ignores case", true, ".nadedebug STATUS", {std::string(kStatusOn)}, true},
        {"a bystander's off is refused",
         false,
         ".nadedebug off",
         {std::string(kNotDebugPlayer)},
         true},
        {"a bystander may ask the status",
         false,
         "nades nadedebug status",
         {std::string(kStatusOn)},
         true},
        {"clear keeps the mode on", true, ".nadedebug clear", {std::string(kCleared)}, true},
        {"toggle switches off", true, "nades nadedebug Toggle", {std::string(kSwitchedOff)}, false},
        {"export while off answers for itself",
         true,
         ".nadedebug export stood still",
         {std::string(kExportNotDebugPlayer)},
         false},
        {"export alone", true, ".nadedebug EXPORT", {std::string(kExportNotDebugPlayer)}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The reply is read from the chat of whoever spoke, so a bystander's refusal is checked in
        // the bystander's chat.
        EXPECT_EQ(Say(step.trainee ? trainee_ : other_, step.text), step.replies);
        EXPECT_EQ(Debug().IsOn(), step.on);
    }

    // Inside the mode a sender who is not the debug player changes nothing, and only the bound
    // training player may switch it on.
    Enable();
    // The epoch grows when the session is reset, so an equal number after a refused word shows
    // that the session was left alone, beyond the mode merely staying on.
    const std::uint64_t epoch = Debug().DebugEpoch();
    for (const std::string_view word : {"off", "clear", "toggle"}) {
        SCOPED_TRACE(word);
        const std::size_t mark = ChatMark();
        const std::string_view tokens[] = {word};
        // The handler is called without the chat dispatch, so the refusal has to come from the
        // mode itself.
        Debug().HandleDebugCommand(other_, tokens, "");
        EXPECT_EQ(ChatTo(other_, mark), Lines{std::string(kNotDebugPlayer)});
        EXPECT_TRUE(Debug().IsOn());
        EXPECT_EQ(Debug().DebugEpoch(), epoch);
    }
    // With the mode off there is no debug player to compare with, so the same bystander now meets
    // the other check, the one for the bound training player.
    Say(trainee_, ".nadedebug off");
    const std::size_t mark = ChatMark();
    const std::string_view on[] = {"on"};
    Debug().HandleDebugCommand(other_, on, "");
    EXPECT_EQ(ChatTo(other_, mark), Lines{std::string(kNeedsBoundPlayer)});
    EXPECT_FALSE(Debug().IsOn());

    // Chinese when the locale begins with "zh".
    Access::MutableStatus(*module_).locale = "zh-cn";
    EXPECT_EQ(Say(trainee_, ".nadedebug status"), Lines{" [Nades debug] 已关闭。"});
}

TEST_F(NadesDebugModeTest, TheDebugPlayersDisconnectionSwitchesTheModeOff) {
    Enable();
    // The module is merely told of the disconnection while the player stays on the simulated
    // server, so what is checked is its reaction to the notice. The bystander's notice must leave
    // the mode on.
    module_->OnClientDisconnected(players::IdentityOf(other_), 0);
    EXPECT_TRUE(Debug().IsOn());
    module_->OnClientDisconnected(players::IdentityOf(trainee_), 0);
    EXPECT_FALSE(Debug().IsOn());
    EXPECT_FALSE(Debug().DebugPlayer().has_value());
    EXPECT_FALSE(Session().has_value());
}

TEST_F(NadesDebugModeTest, EnableRefusesWhatCannotUseIt) {
    const std::string_view on[] = {"on"};
    // Sends "on" straight to the handler and returns what that same player is told, so the cases
    // below differ only in the state of the player and the module.
    const auto enable_as = [&](const players::PlayerRef& player) {
        const std::size_t mark = ChatMark();
        Debug().HandleDebugCommand(player, on, "");
        return ChatTo(player, mark);
    };
    const players::PlayerRef bot = JoinSpawned("Bot", true, 2);
    EXPECT_EQ(enable_as(bot), Lines{std::string(kNeedsLivePlayer)});

    // Only the active flag changes, and it is put back afterwards, so the refusal can have no
    // other cause.
    Access::MutableStatus(*module_).active = false;
    EXPECT_EQ(enable_as(trainee_), Lines{std::string(kNeedsLivePlayer)});
    Access::MutableStatus(*module_).active = true;

    std::string error;
    // A dead player is refused with the same line as a bot or a stopped training. He is spawned
    // again so the steps below begin with everybody alive.
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    EXPECT_EQ(enable_as(trainee_), Lines{std::string(kNeedsLivePlayer)});
    ASSERT_TRUE(engine_->Server().Spawn(trainee_.slot, error)) << error;

    // With nobody bound the sender is bound first.
    Access::UnbindTrainingPlayer(*module_);
    EXPECT_EQ(enable_as(other_), Lines{std::string(kEnabled)});
    EXPECT_TRUE(Access::TrainingPlayer(*module_).bound);
    EXPECT_EQ(Access::TrainingPlayer(*module_).identity->slot, other_.slot);
    EXPECT_EQ(Debug().DebugPlayer(), std::optional<players::PlayerRef>(other_));

    // Without the touch outputs the mode cannot stay on.
    others_.entityOutput.Uninstall();
    // The mode is still on for this player from the step above. The refused second enable
    // therefore also shows that the running session and its player are dropped, not kept half
    // working.
    EXPECT_EQ(enable_as(other_), Lines{std::string(kTouchUnavailable)});
    EXPECT_FALSE(Debug().IsOn());
    EXPECT_FALSE(Debug().DebugPlayer().has_value());
    EXPECT_FALSE(Session().has_value());
}

TEST_F(NadesDebugModeTest, ANewPawnRenewsTheSessionDroppingRecordExportAndMarker) {
    Enable();
    Readout(Record());
    ASSERT_NE(MarkerTrigger(), nullptr);
    // The handle is copied as a number because the session is about to forget the marker, and the
    // entity still has to be looked up afterwards.
    const std::uint32_t trigger = Session()->marker->trigger.Handle();
    EXPECT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportStarted)});
    ASSERT_FALSE(PendingId().empty());
    const std::uint64_t epoch = Session()->epoch;

    std::string error;
    ASSERT_TRUE(engine_->Server().RenewPawn(trainee_.slot, error)) << error;
    // An export was pending and a record was kept, so the old session would have answered that a
    // save is in progress. The answer that no sample exists shows the session was renewed before
    // the export checks ran.
    EXPECT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportNoRecord)});
    ASSERT_TRUE(Session().has_value());
    EXPECT_GT(Session()->epoch, epoch);
    EXPECT_FALSE(Session()->lastRecord.has_value());
    EXPECT_FALSE(Session()->pendingExport.has_value());
    EXPECT_FALSE(Session()->marker.has_value());
    // The old trigger is looked up only after a frame, since the removal of its entity need not
    // show within the call.
    Frame();
    EXPECT_EQ(Entity(trigger), nullptr);

    // The old export's timer finds nothing to end.
    const std::size_t mark = ChatMark();
    Frame();
    // One millisecond beyond the 15 s limit. The timer belongs to an export the renewed session no
    // longer has, so no timeout line may appear.
    AdvanceMs(15'001);
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{});
}

// ---- The readout ----------------------------------------------------------------------------

TEST_F(NadesDebugModeTest, TheReadoutKeepsTheRecordAndPlacesTheMarker) {
    // Not the debug player: nothing.
    EXPECT_EQ(Readout(Record()), Lines{});
    EXPECT_FALSE(Session().has_value());
    Enable();

    // The composer's leading lines, the marker step's lines, then the sampling line.
    const auto expected = [](const NadesThrowDebugRecord& record, const Lines& marker) {
        // The expected text comes from the module's own composer, so this test fixes the order of
        // the lines and the place of the marker's lines, not the wording of the readout.
        const ThrowDebugReadout readout = ComposeThrowDebugReadout(record, false);
        Lines lines;
        for (const std::string& line : readout.leading) {
            AppendShown(lines, line);
        }
        lines.insert(lines.end(), marker.begin(), marker.end());
        AppendShown(lines, readout.sampling);
        return lines;
    };
    const auto ready = [](bool reference) {
        Lines lines;
        for (const std::string_view line : DescribeInteractionMarkerReady(reference, false)) {
            AppendShown(lines, line);
        }
        return lines;
    };

    // A point: the marker stands on it, its lines come before the sampling line.
    const NadesThrowDebugRecord first = Record(true, true);
    // The record has its reference flag set, so the marker's ready lines must be those for a
    // reference point. The last readout of this test covers the other variant.
    EXPECT_EQ(Readout(first), expected(first, ready(true)));
    ASSERT_TRUE(Session()->lastRecord.has_value());
    EXPECT_EQ(Session()->lastRecord->throwSequence, 4U);
    ASSERT_TRUE(Session()->interactionPoint.has_value());
    EXPECT_EQ(Session()->interactionPoint->feetPosition, first.interaction.point->feetPosition);
    ASSERT_NE(MarkerTrigger(), nullptr);
    const std::uint32_t first_trigger = Session()->marker->trigger.Handle();

    // The next creation known: the record is kept, no marker is made, the old one stays.
    NadesThrowDebugRecord second = Record();
    second.throwSequence = 5;
    EXPECT_EQ(Readout(second, true), expected(second, {}));
    EXPECT_EQ(Session()->lastRecord->throwSequence, 5U);
    // The kept record and the standing marker may thus belong to different throws: the record is
    // now number 5 while the marker still stands for number 4.
    EXPECT_EQ(Session()->marker->trigger.Handle(), first_trigger);

    // No point: no marker is made.
    NadesThrowDebugRecord pointless = Record();
    pointless.interaction.point.reset();
    Lines missing;
    // When there is no point, this explanation takes the place of the marker's ready lines, again
    // before the sampling line.
    AppendShown(missing, DescribeMissingInteractionPoint(pointless.interaction, false));
    EXPECT_EQ(Readout(pointless), expected(pointless, missing));
    EXPECT_EQ(Session()->marker->trigger.Handle(), first_trigger);

    // A marker that cannot stand: the failure code joins the kept record's point reasons.
    NadesThrowDebugRecord far = Record();
    // 1e39 fits in a double but not in a float, whose largest value is about 3.4e38, so no usable
    // coordinate can be made from it.
    far.interaction.point->feetPosition.x = 1e39;
    Lines failure;
    AppendShown(failure, DescribeInteractionMarkerFailure(
                             "Nades debug marker contains an invalid coordinate."));
    // Composed from the record as it is passed in, with "first-reason" alone. The failure code
    // goes into the copy the session keeps, after the reason that was already there.
    const Lines failed = expected(far, failure);
    EXPECT_EQ(Readout(far), failed);
    EXPECT_EQ(Session()->lastRecord->interaction.reasons,
              (std::vector<std::string>{"first-reason",
                                        std::string(NadesDebugMode::kMarkerCreationFailed)}));

    // A new marker replaces the old one, whose entities go.
    EXPECT_EQ(Readout(Record()), expected(Record(), ready(false)));
    ASSERT_NE(MarkerTrigger(), nullptr);
    // A different handle shows that a new trigger was made and the old one was not moved. The old
    // entity is looked up after the next frame.
    EXPECT_NE(Session()->marker->trigger.Handle(), first_trigger);
    Frame();
    EXPECT_EQ(Entity(first_trigger), nullptr);
}

// ---- The marker touch and the E return ------------------------------------------------------

TEST_F(NadesDebugModeTest, TouchingTheMarkerArmsEAndEReturnsThePlayerAimed) {
    Enable();
    Readout(Record(false));
    void* trigger = MarkerTrigger();
    ASSERT_NE(trigger, nullptr);

    // Another player's touch is the marker's but tells nothing.
    EXPECT_EQ(Touch(trigger, PawnOf(other_)), Lines{});
    EXPECT_FALSE(Touching());
    // The trainee's first start touch tells him, a repeated one and the end touch are silent.
    EXPECT_EQ(Touch(trigger, PawnOf(trainee_)), Lines{std::string(kPressE)});
    // The touching state decides whether E belongs to the debug mode. It is set by the first start
    // touch and cleared by the end touch, and a repeated start touch changes nothing.
    EXPECT_TRUE(Touching());
    EXPECT_EQ(Touch(trigger, PawnOf(trainee_)), Lines{});
    EXPECT_EQ(Touch(trigger, PawnOf(trainee_), false), Lines{});
    EXPECT_FALSE(Touching());
    // E while not touching is not the debug mode's.
    EXPECT_EQ(PressE(), Lines{});

    // A pin pulled refuses the return and keeps him on the marker.
    const std::uint32_t pawn = engine_->Server().Players().Entities(trainee_.slot).pawn;
    sim::server::SimWeapons& weapons = engine_->Server().Weapons();
    const std::uint32_t smoke = weapons.Give(pawn, "weapon_smokegrenade");
    // Makes sure the smoke is the active weapon, either through the give itself or by selecting
    // it, before its pin is marked as pulled.
    ASSERT_TRUE(weapons.ActiveWeapon(pawn) == smoke || weapons.Select(pawn, smoke));
    Write(Memory(smoke), "CBaseCSGrenade", "m_bPinPulled", std::uint8_t{1});
    EXPECT_EQ(Touch(trigger, PawnOf(trainee_)), Lines{std::string(kPressE)});
    EXPECT_EQ(PressE(), Lines{std::string(kFinishThrow)});
    // The refusal keeps the touch, so the player can finish the throw and press E again without
    // leaving the marker first.
    EXPECT_TRUE(Touching());
    // The pin is put back so that the next press is judged by distance and is not refused for an
    // unfinished throw.
    Write(Memory(smoke), "CBaseCSGrenade", "m_bPinPulled", std::uint8_t{0});

    // Too far from the point: the touch is forgotten and nothing else happens.
    const players::PlayerVector point = Position(trainee_);
    // 50 units along one axis is too far. EReturnsToThePointWithTheStanceText moves 30 and 20
    // units, about 36 in a straight line, and is still returned, so the limit lies between the
    // two.
    StandAt(trainee_, point[0] + 50.0F, point[1]);
    EXPECT_EQ(PressE(), Lines{});
    EXPECT_FALSE(Touching());
    // He stays where he was put: a press from too far away clears the touch but does not move him.
    EXPECT_EQ(Position(trainee_)[0], point[0] + 50.0F);
}

TEST_F(NadesDebugModeTest, AMarkerWhoseTriggerIsGoneResetsTheSessionOnE) {
    Enable();
    Readout(Record());
    ASSERT_EQ(Touch(MarkerTrigger(), PawnOf(trainee_)), Lines{std::string(kPressE)});
    const std::uint64_t epoch = Debug().DebugEpoch();
    // The entity is removed behind the mode's back, so the session still holds a marker and a
    // touch for it. The next E has to notice the dead handle.
    ASSERT_TRUE(engine_->Entities().Remove(Session()->marker->trigger.Handle()));
    EXPECT_EQ(PressE(), Lines{});
    EXPECT_GT(Debug().DebugEpoch(), epoch);
    // The reset goes less far than switching off: the session is gone and the epoch has grown, but
    // the mode stays on.
    EXPECT_FALSE(Session().has_value());
    EXPECT_TRUE(Debug().IsOn());
}

// The marker takes only its own trigger's touches: a lineup spot's trigger still works.
TEST_F(NadesDebugModeTest, OtherTriggersTouchesPassTheMarkerBy) {
    Frame();
    // The answer carries two clusters with one item each, which should give two lineup triggers
    // beside the debug marker.
    Respond(DataAnswer(R"(,"requestId":"7-1")", 2, 1));
    ASSERT_TRUE(Status().dataLoaded);
    // The markers may need several frames to appear. The bound of eight keeps a failure from
    // looping forever, and the assert below then reports it.
    for (int i = 0; i < 8 && module_->MarkerSet().Triggers().empty(); ++i) {
        Frame();
    }
    ASSERT_EQ(module_->MarkerSet().Triggers().size(), 2U);
    Enable();
    Readout(Record());
    ASSERT_NE(MarkerTrigger(), nullptr);
    // The second trigger belongs to the cluster with index 1, which is the number expected in
    // touchedClusters below.
    void* spot = Entity(module_->MarkerSet().Triggers()[1].token.Handle());
    EXPECT_EQ(Touch(spot, PawnOf(trainee_)), Lines{});
    EXPECT_EQ(Access::Navigation(*module_).touchedClusters, std::vector<std::uint64_t>{1});
    EXPECT_FALSE(Touching());
    EXPECT_EQ(Touch(MarkerTrigger(), PawnOf(trainee_)), Lines{std::string(kPressE)});
    // The list is unchanged after the touch on the debug marker, so the separation holds both
    // ways: the lineup navigation does not take the marker's touch either.
    EXPECT_EQ(Access::Navigation(*module_).touchedClusters, std::vector<std::uint64_t>{1});
}

TEST_F(NadesDebugModeTest, EReturnsToThePointWithTheStanceText) {
    Enable();
    const struct {
        std::optional<bool> crouching;
        std::string_view reply;
    } cases[] = {
        {true, " [Nades debug] Returned and aimed; hold Ctrl to crouch."},
        {false, " [Nades debug] Returned and aimed; remain standing."},
        {std::nullopt, " [Nades debug] Returned and aimed; stance unknown, adjust manually."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const NadesThrowDebugRecord record = Record(c.crouching);
        // Each case makes a new marker, which is why the trigger is looked up again for every
        // touch.
        Readout(record);
        ASSERT_EQ(Touch(MarkerTrigger(), PawnOf(trainee_)), Lines{std::string(kPressE)});
        const players::PlayerVector point = Position(trainee_);
        StandAt(trainee_, point[0] + 30.0F, point[1] - 20.0F);
        EXPECT_EQ(PressE(), Lines{std::string(c.reply)});
        const players::PlayerVector back = Position(trainee_);
        // Exact equality is meant here. The position starts as a float, and passing it through the
        // record and back loses nothing.
        EXPECT_EQ(back[0], point[0]);
        EXPECT_EQ(back[1], point[1]);
        // Ends the touch, so the next case does not begin with one left over from this marker.
        Touch(MarkerTrigger(), PawnOf(trainee_), false);
    }
}

// ---- The export -----------------------------------------------------------------------------

TEST_F(NadesDebugModeTest, ExportRefusalsComeInTheirOrder) {
    // Each letter is one byte, so this is exactly the longest description allowed. With the added
    // "b" it has 257 bytes and is refused. The mode is off both times, so the length is evidently
    // checked before the player.
    const std::string longest(256, 'a');
    EXPECT_EQ(Say(trainee_, ".nadedebug export " + longest + "b"),
              Lines{std::string(kExportTooLong)});
    EXPECT_EQ(Say(trainee_, ".nadedebug export " + longest),
              Lines{std::string(kExportNotDebugPlayer)});
    Enable();
    EXPECT_EQ(Say(other_, ".nadedebug export"), Lines{std::string(kExportNotDebugPlayer)});

    // A throw still being captured comes before the missing record.
    LiveThrowCapture& capture = Access::LiveCapture(*module_);
    ASSERT_TRUE(capture.EnsureLiveThrowWindow(trainee_));
    // An open capture window with a throw pending in it counts as still being sampled. No record
    // exists yet either, so the busy reply shows which check comes first, and resetting the
    // capture uncovers the next one.
    Access::PutPendingThrow(*module_, NadesPendingThrow{});
    EXPECT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportBusy)});
    capture.ResetLiveThrowCapture();
    EXPECT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportNoRecord)});

    Readout(Record());
    // The record is in place now, so a missing sender is the only thing left to stop the export.
    // The next attempt works with the same record.
    module_->SetBridgeMessageSender(nullptr);
    EXPECT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportNoBridge)});
    EXPECT_TRUE(sent_.empty());
    module_->SetBridgeMessageSender(
        [this](std::string_view name, std::string_view payload, std::string&) {
            sent_.emplace_back(std::string(name), std::string(payload));
            return true;
        });
    EXPECT_EQ(Say(trainee_, ".nadedebug export " + longest), Lines{std::string(kExportStarted)});
    EXPECT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportPending)});
    // The second request was refused before reaching the bridge, so only the first was sent.
    EXPECT_EQ(sent_.size(), 1U);
}

TEST_F(NadesDebugModeTest, TheRequestCarriesTheDocumentUnderANumberedId) {
    Enable();
    Readout(Record());
    // Collects the keys in the order they stand in the payload, so the comparison below checks
    // their order as well as their presence.
    const auto members = [](const json::JsonValue& object) {
        std::vector<std::string> keys;
        for (const json::JsonMember& member : object.members) {
            keys.emplace_back(std::string_view(member.key));
        }
        return keys;
    };
    // Without an action the member expectedMode is left out entirely, not sent empty. The quotes
    // in the second action check the escaping: after parsing, the text must equal what was typed.
    const struct {
        std::string_view action;
        std::vector<std::string> keys;
    } cases[] = {
        {"", {"requestId", "module", "map", "document"}},
        {"stood \"still\"", {"requestId", "module", "map", "expectedMode", "document"}},
    };
    std::uint64_t counter = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        sent_.clear();
        EXPECT_EQ(Say(trainee_, ".nadedebug export " + std::string(c.action)),
                  Lines{std::string(kExportStarted)});
        ASSERT_EQ(sent_.size(), 1U);
        EXPECT_EQ(sent_[0].first, "nades-debug-export-request");
        json::JsonValue payload;
        std::string error;
        ASSERT_TRUE(json::JsonValue::Parse(sent_[0].second, payload, error)) << error;
        EXPECT_EQ(members(payload), c.keys);
        ++counter;
        // The id joins the session number 7, the debug epoch and a counter. Both exports happen in
        // one epoch, so their ids differ in the last number alone, 1 and then 2.
        const std::string id = "native-nades-debug-export-7-" + std::to_string(Session()->epoch) +
                               "-" + std::to_string(counter);
        EXPECT_EQ(payload.FindMember("requestId")->AsString(), id);
        EXPECT_EQ(PendingId(), id);
        EXPECT_EQ(payload.FindMember("module")->AsString(), "nades");
        EXPECT_EQ(payload.FindMember("map")->AsString(), "de_dust2");
        if (!c.action.empty()) {
            EXPECT_EQ(payload.FindMember("expectedMode")->AsString(), c.action);
        }
        const json::JsonValue* document = payload.FindMember("document");
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->FindMember("format")->AsString(), "vorelix.nades-debug-sample");
        // Besides checking the reply, this ends the export. Otherwise the next case would be
        // refused because a save is still pending.
        EXPECT_EQ(Answer(R"({"requestId":")" + id + R"(","success":true,"path":"p.json"})"),
                  Lines{" [Nades debug] Exported: p.json"});
    }
    // The counter is the module's: the runtime reset sets it back.
    EXPECT_EQ(Access::Context(*module_).requestCounter, 2U);
    module_->ResetRuntimeState();
    EXPECT_EQ(Access::Context(*module_).requestCounter, 0U);
}

TEST_F(NadesDebugModeTest, TheDesktopsAnswerEndsTheExport) {
    Enable();
    Readout(Record());
    const std::string failed(kExportFailed);
    // Success needs a boolean true and a path that is not empty. Otherwise the reason is the
    // message if it is a string with content, then the error if it is a string, even an empty one,
    // and finally a fixed text. So message 5 with error "" leaves the bare prefix, while neither
    // member gives the fixed text.
    const struct {
        const char* name;
        std::string members;  // after the request id
        Lines replies;
        bool ends;
    } cases[] = {
        {"saved",
         R"("success":true,"path":"samples/a.json")",
         {" [Nades debug] Exported: samples/a.json"},
         true},
        {"success as a string",
         R"("success":"true","path":"a.json","message":"m")",
         {failed + "m"},
         true},
        {"saved with an empty path",
         R"("success":true,"path":"","message":"disk full")",
         {failed + "disk full"},
         true},
        {"the error without a message",
         R"("success":false,"message":"","error":"E1")",
         {failed + "E1"},
         true},
        {"an empty error", R"("success":false,"message":5,"error":"")", {failed}, true},
        {"nothing to say",
         R"("success":false)",
         {failed + "invalid or unsuccessful desktop response"},
         true},
        {"the first of two paths counts",
         R"("success":true,"path":"a","path":"")",
         {" [Nades debug] Exported: a"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new export is started only if the previous row ended its own, so each answer is built
        // with the id that is pending at that moment.
        if (PendingId().empty()) {
            ASSERT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportStarted)});
        }
        const std::string id = PendingId();
        EXPECT_EQ(Answer(R"({"requestId":")" + id + "\"," + c.members + "}"), c.replies);
        EXPECT_EQ(PendingId().empty(), c.ends);
        // The record outlives the export, saved or not, so the same throw can be exported again
        // without throwing anew.
        EXPECT_TRUE(Session()->lastRecord.has_value());
    }

    // Answers that are not this export's change nothing.
    ASSERT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportStarted)});
    const std::string id = PendingId();
    // In turn: an id with another counter, the right id with one letter added, the right id as the
    // second of two, an array instead of an object, and text that is not complete JSON. The ids
    // must match as a whole, and the first of two members counts.
    for (const std::string& payload :
         {std::string(R"({"requestId":"native-nades-debug-export-7-1-99","success":true})"),
          R"({"requestId":")" + id + R"(x","success":true,"path":"a"})",
          R"({"requestId":"other","requestId":")" + id + R"(","success":true,"path":"a"})",
          std::string(R"([")") + id + R"("])", std::string("{")}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(Answer(payload), Lines{});
        EXPECT_EQ(PendingId(), id);
    }

    // The plug-in's row hands the payload over.
    const std::vector<training::TrainingModuleMessageRow> rows = module_->MessageRows();
    const training::TrainingModuleMessageRow* row =
        training::FindModuleMessageRow(rows, "nades-debug-export-response");
    ASSERT_NE(row, nullptr);
    bridge::Envelope envelope;
    envelope.name = "nades-debug-export-response";
    envelope.payload = R"({"requestId":")" + id + R"(","success":true,"path":"b.json"})";
    envelope.hasPayload = true;
    const std::size_t mark = ChatMark();
    // The export that ignored all the answers above is still pending under the same id, so this
    // also shows that they did it no harm.
    row->handle(envelope);
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{" [Nades debug] Exported: b.json"});
}

TEST_F(NadesDebugModeTest, TheTimerGivesUpAfter15SecondsAndLateAnswersAreIgnored) {
    Enable();
    Readout(Record());
    ASSERT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportStarted)});
    const std::string id = PendingId();
    const std::size_t mark = ChatMark();
    Frame();
    // 14,999 ms must stay silent and one more, 15,000 in all, must end the export. The frame
    // before it lets the timer be taken in before the clock moves on.
    AdvanceMs(14'999);
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{});
    AdvanceMs(1);
    EXPECT_EQ(ChatTo(trainee_, mark), Lines{std::string(kExportTimedOut)});
    EXPECT_TRUE(PendingId().empty());
    // The timeout cleared the pending export, so even the right id finds nothing to answer and the
    // player is not told of a late success.
    EXPECT_EQ(Answer(R"({"requestId":")" + id + R"(","success":true,"path":"a"})"), Lines{});

    // An answer, and the timer, after the session was reset stay silent.
    ASSERT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportStarted)});
    const std::string second = PendingId();
    // Clearing resets the session while its export waits. Neither the desktop's answer nor the
    // timer, which would run out below, may then speak for the dropped session.
    EXPECT_EQ(Say(trainee_, ".nadedebug clear"), Lines{std::string(kCleared)});
    EXPECT_EQ(Answer(R"({"requestId":")" + second + R"(","success":true,"path":"a"})"), Lines{});
    const std::size_t later = ChatMark();
    Frame();
    AdvanceMs(15'001);
    EXPECT_EQ(ChatTo(trainee_, later), Lines{});
}

TEST_F(NadesDebugModeTest, TextThatIsNotUtf8AndAFailedSendLeaveNothingPending) {
    Enable();
    Readout(Record());
    // The byte 0xFF never occurs in UTF-8. The text is refused while the document is being made,
    // so nothing reaches the sender, and the reply differs from the one for a failed save.
    EXPECT_EQ(Say(trainee_, ".nadedebug export stood \xff still"),
              Lines{" [Nades debug] Sample export failed; retry: Diagnostic text contains invalid "
                    "UTF-8."});
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(PendingId().empty());

    sendError_ = "link down";
    // Here the sender itself refuses, and its text follows the prefix. The pending export has to
    // be withdrawn, or the next attempt would be told to wait for an answer that cannot come.
    EXPECT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportFailed) + "link down"});
    EXPECT_TRUE(PendingId().empty());
    sendError_.clear();
    // The retry needs no new throw, since neither failure touched the kept record.
    EXPECT_EQ(Say(trainee_, ".nadedebug export"), Lines{std::string(kExportStarted)});
}

}  // namespace
}  // namespace vorelix::nades::data_flow
