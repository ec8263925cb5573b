// The Nades chat commands on the simulated server, on a driven clock, through the command
// service's chat dispatch: who each step serves and what the others get (a reply or silence),
// the module word's sub-commands with their replies, the map, reload and stop requests, the
// marker toggle, a lineup number at a spot of several, and the debug words a bystander may use.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/chat_message.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "ui/center_html_service.h"
#include "ui/menu_back_stack.h"
#include "ui/menu_service.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

// Two lines in all: the adjacent literals after the first comma join into one. Both the help
// sub-command and the reply to an unknown sub-command must send them in this order.
const Lines kHelpLines = {
    " [Nades] .nades opens the menu; .nades map <map> switches map; .m toggles official/my data.",
    " [Nades] .nades reload reloads current data; .nades stop stops training; "
    ".boundstart/.boundend/.boundback/.boundclear capture activity bounds; "
    ".linestart/.lineback/.lineend capture Prefire guide points."};

// Tests start the session with StartWithTwoPlayers, add lineup data with AnswerData where markers
// or the map matter, then speak through Exchange and compare the result. Access reaches module
// state that the chat itself does not show, such as who is bound.
class NadesChatTest : public NadesDataFlowSimTest {
  protected:
    // The trainee (bound by the start) on CT and a bystander on T, in a running session.
    void StartWithTwoPlayers() {
        // Both players are in the game before the session starts. The start then has to bind the
        // trainee and not the other, which the assertions below confirm because the later tests
        // build on it.
        trainee_ = JoinSpawned("Trainee", false, 3);
        other_ = JoinSpawned("Other", false, 2);
        StartSession();
        // The bound flag is checked before the identity is dereferenced. A failed ASSERT leaves
        // this helper only, and the calling test runs on.
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
        ASSERT_EQ(Access::TrainingPlayer(*module_).identity->slot, trainee_.slot);
    }

    // The lineup data answered: four spots of one lineup each, their markers shown.
    void AnswerData() {
        // The first frame makes the module send its request, and answering is meaningful only once
        // it waits for one. The frame after the answer lets the module take the data in.
        Frame();
        ASSERT_TRUE(Status().awaitingResponse);
        Respond(DataAnswer(R"(,"requestId":"7-1")", 4));
        Frame();
        ASSERT_TRUE(Status().dataLoaded);
    }

    // `text` said by `player` through the chat dispatch: whether a handler consumed it.
    bool Say(const players::PlayerRef& player, std::string_view text) {
        // The text goes through the command service and not straight to the module, so the result
        // is what the chat sees: true keeps the line out of chat.
        return commands_.DispatchChat(
            commands::ChatMessage{players::IdentityOf(player), false, text});
    }

    // Says `text` as `player`: whether it was consumed and what he was told.
    std::pair<bool, Lines> Exchange(const players::PlayerRef& player, std::string_view text) {
        // The mark has to be taken before speaking, so that just the replies to this line are
        // returned and not earlier ones. The replies are read after the dispatch for the same
        // reason.
        const std::size_t mark = ChatMark();
        const bool consumed = Say(player, text);
        return {consumed, ChatTo(player, mark)};
    }

    // The start and stop requests the module hands to the coordinator.
    void InstallCallbacks(std::function<bool(std::string&)> stop) {
        // The start callback accepts each request and notes its map, without starting anything, so
        // the running session stays as it was. The stop callback comes from the test, which can
        // then play a refusal.
        module_->SetModuleCallbacks(
            [this](const training::StartTrainingPayload& payload, std::string&) {
                startedMaps_.push_back(payload.map);
                return true;
            },
            std::move(stop));
    }

    players::PlayerRef trainee_;
    players::PlayerRef other_;
    // The maps asked for, in the order of the requests. A reload arrives here as well, as a start
    // on the current map.
    Lines startedMaps_;
};

// The handler is called directly here, so its own decision is seen and not just the result of the
// dispatch.
TEST_F(NadesChatTest, WithoutASessionEveryLineIsPlainChat) {
    trainee_ = JoinSpawned("Trainee", false);
    // The list mixes module words, a dot command, the debug word, a lineup number and a nudge,
    // since each of them would have a meaning inside a session.
    for (const std::string_view text : {".nades", ".n", "nades status", ".nadedebug", "3", "x+2"}) {
        EXPECT_EQ(Access::HandleChatCommand(
                      *module_, commands::ChatMessage{players::IdentityOf(trainee_), false, text}),
                  commands::ChatDecision::Pass)
            << text;
    }
    // A line passed on without a session is not counted as handled, and nobody gets a reply.
    EXPECT_EQ(Status().chatCommandsHandled, 0U);
    EXPECT_TRUE(ChatLines().empty());
}

// Each step's gate for the bound trainee, a bystander and a speaker who is no current player.
TEST_F(NadesChatTest, EachStepServesItsPlayersAndAnswersOrIgnoresTheRest) {
    StartWithTwoPlayers();
    const players::PlayerRef bot = JoinSpawned("Bot", true, 2);
    // Same slot as the trainee but another session id, as if the speaker had left and someone else
    // had taken the slot. Matching by slot alone would treat him as the bound player.
    const players::PlayerRef stale{trainee_.slot, trainee_.sessionId + 100};
    const std::string player_only =
        " [Nades] This command can only be used by a real player in-game.";
    // A bystander's line ends in one of three ways: left in chat without a word, swallowed without
    // a word (".fav"), or swallowed with a refusal (captures and the wall edit). A bot and a stale
    // speaker get the player-only reply even for commands that would ignore a bystander.
    const struct {
        const char* name;
        players::PlayerRef speaker;
        std::string_view text;
        bool consumed;
        Lines replies;
    } cases[] = {
        {"bystander, module word", other_, ".nades", false, {}},
        {"bystander, unknown sub-command", other_, ".nades bogus", false, {}},
        {"bystander, markers", other_, ".n", false, {}},
        {"bystander, source", other_, ".m", false, {}},
        {"bystander, favourite stays out of chat", other_, ".fav", true, {}},
        {"bystander, unfavourite", other_, ".unfav", true, {}},
        {"bystander, record", other_, "record start", false, {}},
        {"bystander, boundary capture",
         other_,
         ".boundstart",
         true,
         {" [Nades] Boundary capture can only be controlled by the active training player."}},
        {"bystander, guide line capture",
         other_,
         ".nades linestart",
         true,
         {" [Nades] Prefire guide point capture can only be controlled by the active training "
          "player."}},
        {"bystander, wall edit",
         other_,
         ".wall_mark",
         true,
         {" [Nades] Command wall edit can only be controlled by the active training player."}},
        {"bystander, plain chat", other_, "hello", false, {}},
        {"bot", bot, ".nades", true, {player_only}},
        {"replaced session", stale, ".n", true, {player_only}},
        {"trainee, wall edit usage",
         trainee_,
         ".wall_mark 65",
         true,
         {" [Nades] Usage: .wall_mark [index], .wall_output, .wall_clear, or .wall_x+2."}},
        {"trainee, wall clear without an edit",
         trainee_,
         "wall clear",
         true,
         {" [Nades] Start command wall edit with .wall_mark first."}},
        {"trainee, wall nudge without an edit",
         trainee_,
         ".wall_x+2",
         true,
         {" [Nades] Start command wall edit with .wall_mark before a nudge."}},
        {"trainee, boundary clear",
         trainee_,
         ".boundclear",
         true,
         {" [Nades] Boundary capture preview and try limit cleared."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on through all rows, so each row compares against its own starting
        // value.
        const std::uint64_t handled = Status().chatCommandsHandled;
        const auto [consumed, replies] = Exchange(c.speaker, c.text);
        EXPECT_EQ(consumed, c.consumed);
        // Without the colour bytes the chat's colour tags became.
        Lines plain;
        // Each reply is copied, because the colour bytes are cut out of it before the comparison.
        for (std::string reply : replies) {
            // Control bytes are those below 0x20. Without the cast, bytes from 0x80 up would be
            // negative where char is signed and would be removed as well, damaging any UTF-8 text.
            std::erase_if(reply, [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
            plain.push_back(reply);
        }
        EXPECT_EQ(plain, c.replies);
        // The counter also rises for commands left in chat, such as a bystander's ".n", so it does
        // not follow the consumed flag. Plain "hello" is the one row that adds nothing.
        EXPECT_EQ(Status().chatCommandsHandled, handled + (c.text == "hello" ? 0 : 1));
        // No row may move the binding, not even a capture command from a bystander, since binding
        // by capture needs nobody to be bound.
        EXPECT_EQ(Access::TrainingPlayer(*module_).identity->slot, trainee_.slot);
    }
}

// The trainee is unbound first because the start has already bound him. The order of the lines
// matters too: the commands that must not bind come before the capture that does.
TEST_F(NadesChatTest, CapturesBindTheFirstSenderWhenNobodyIsBoundTheRestDoNot) {
    StartWithTwoPlayers();
    Access::UnbindTrainingPlayer(*module_);
    // The player-only steps bind nobody and leave the line in chat.
    EXPECT_EQ(Exchange(other_, ".n"), std::make_pair(false, Lines{}));
    EXPECT_EQ(Exchange(other_, ".nades"), std::make_pair(false, Lines{}));
    // Checked before the capture, so that the binding found afterwards can be credited to
    // ".boundstart" alone.
    EXPECT_FALSE(Access::TrainingPlayer(*module_).bound);
    // A capture binds its sender, who then owns the session's commands.
    const Lines boundary_started = {
        " [Nades] Boundary capture started. Shoot vertices in order, then type .boundend.",
        " [Nades] Use .boundclear to clear the preview.",
        " [Nades] Use .boundback to remove the latest point.",
        " [Nades] After shooting a point, type x+2, x-2, y+2, or z-1 to nudge the latest "
        "point; add an index like x-2 1 to nudge point 1."};
    // The capture serves its sender with the same line that binds him, so he does not have to type
    // it twice.
    EXPECT_EQ(Exchange(other_, ".boundstart"), std::make_pair(true, boundary_started));
    ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
    EXPECT_EQ(Access::TrainingPlayer(*module_).identity->slot, other_.slot);
    // The roles have swapped: the former trainee is now a bystander whose line stays in chat,
    // while the new owner is served.
    EXPECT_FALSE(Say(trainee_, ".nades bogus"));
    EXPECT_TRUE(Say(other_, ".nades help"));
}

TEST_F(NadesChatTest, DebugWordsThatChangeTheModeAreTheBoundPlayersOnceOneIsBound) {
    StartWithTwoPlayers();
    // The table rows keep references to these lists, so they have to outlive the table.
    const std::vector<std::string_view> none;
    const std::vector<std::string_view> on = {"on"};
    const std::vector<std::string_view> export_words = {"export", "smoke"};
    const std::vector<std::string_view> status = {"status"};
    const struct {
        const char* name;
        bool bound;
        bool trainee;
        const std::vector<std::string_view>& arguments;
        bool allowed;
    } cases[] = {
        {"trainee toggles", true, true, none, true},
        {"trainee switches on", true, true, on, true},
        {"bystander toggles", true, false, none, false},
        {"bystander switches on", true, false, on, false},
        {"bystander exports", true, false, export_words, false},
        {"bystander asks the status", true, false, status, true},
        {"nobody bound: the bystander may switch on", false, false, on, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets the binding anew, so the outcome of a row does not depend on the one
        // before it.
        if (c.bound) {
            Access::BindTrainingPlayer(*module_, players::IdentityOf(trainee_));
        } else {
            Access::UnbindTrainingPlayer(*module_);
        }
        // This asks the permission check on its own, without running the command, so the debug
        // mode itself stays untouched by these rows.
        EXPECT_EQ(Access::DebugCommandAllowed(*module_, c.trainee ? trainee_ : other_, c.arguments),
                  c.allowed);
    }
    // Served or not, the line never shows in chat; a refused one gets the refusal the command
    // gives anyone who is not its player.
    Access::BindTrainingPlayer(*module_, players::IdentityOf(trainee_));
    // The reply depends on what was asked: switching on, also by the bare toggle, names the bound
    // player; off and clear name the current debug player; export asks for the mode and a
    // completed throw.
    const struct {
        std::string_view line;
        std::string_view answer;
    } refused[] = {
        {".nadedebug on", " [Nades debug] Only the bound Nades player can enable this mode."},
        {".nadedebug", " [Nades debug] Only the bound Nades player can enable this mode."},
        {".nadedebug OFF", " [Nades debug] Only the current debug player can change this session."},
        {"nades nadedebug clear",
         " [Nades debug] Only the current debug player can change this session."},
        {".nadedebug export stood still",
         " [Nades debug] Enable this mode as its current player and complete a throw first."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(Exchange(other_, r.line), std::make_pair(true, Lines{std::string(r.answer)}));
    }
    // Asking for the status is open to a bystander. The answer "Disabled." also shows that the
    // refused lines above did not switch the mode on.
    EXPECT_EQ(Exchange(other_, "nades nadedebug status"),
              std::make_pair(true, Lines{" [Nades debug] Disabled."}));
}

// Every route of the trainee's commands: consumed, with the replies the handler itself sends
// (the tools behind the others answer for themselves, the captures' among them).
TEST_F(NadesChatTest, EverySubCommandRouteOfTheTrainee) {
    // The data is answered first so that the session has its map and official source to report,
    // and the stop callback accepts so that the stop rows get the success reply.
    StartWithTwoPlayers();
    AnswerData();
    InstallCallbacks([](std::string&) { return true; });
    const std::string running = " [Nades] Status: running | Map=Dust2 | Source=official";
    // No menu service is ready here: a menu route answers with the page's refusal.
    const std::string no_menu = "Nades menu input binding failed.";
    // The rows share one session and run in order, so moving one can change another's reply. The
    // wall goes hidden, visible, hidden, visible over its four toggles; "replay best" is refused
    // because ".nades record start" left a recording open; ".boundend" and ".boundback" meet the
    // empty capture that ".boundstart" opened.
    const struct {
        std::string_view text;
        Lines replies;
    } cases[] = {
        {".nades bogus",
         {" [Nades] Unknown subcommand: bogus", kHelpLines[0], kHelpLines[1], no_menu}},
        {"!NADE Help", kHelpLines},
        {".nades map", {no_menu}},
        {".nades", {no_menu}},
        {"/css_nades menu", {no_menu}},
        {".nades open", {no_menu}},
        {".nades stop", {" [Nades] Stop requested for the current training."}},
        {".nades exit", {" [Nades] Stop requested for the current training."}},
        {".nades reload", {" [Nades] Reload requested for Dust2."}},
        {".nades refresh", {" [Nades] Reload requested for Dust2."}},
        {".nades restart", {" [Nades] Reload requested for Dust2."}},
        {".nades map mirage extra", {" [Nades] Requested nades training on Mirage."}},
        {".nades map de_dust2!", {"Nades requires a valid map name."}},
        {".nades s", {" [Nades] Command wall is now hidden."}},
        {".nades wall", {" [Nades] Command wall is now visible."}},
        {".nades commandwall", {" [Nades] Command wall is now hidden."}},
        {".s", {" [Nades] Command wall is now visible."}},
        {".nades record start", {" [Nades] Recording started. Type .record end to save it."}},
        {".nades replay",
         {" [Nades] No saved recording yet. Use .record start and .record end first."}},
        {"record",
         {" [Nades] Usage: .record start, .record end, .record cancel, .record save [--clean] "
          "[name], .replay [name], .replay stop."}},
        {"replay best", {" [Nades] Finish or cancel the current recording before replaying."}},
        {".clear", {" [Nades] Requested clearing smoke/grenade effects on the map."}},
        {".r", {" [Nades] Replayed the last projectile."}},
        {".back", {" [Nades] No previous throw position is available."}},
        {".ct", {}},
        {".t", {}},
        {".kick", {" [Nades] You are not aiming at a removable nades bot."}},
        {".kickall", {" [Nades] Requested kicking all bots (currently 0)."}},
        {".fav", {" [Nades] Select an online professional lineup with E first."}},
        {".unfav", {" [Nades] Select an online professional lineup with E first."}},
        {".boundstart",
         {" [Nades] Boundary capture started. Shoot vertices in order, then type .boundend.",
          " [Nades] Use .boundclear to clear the preview.",
          " [Nades] Use .boundback to remove the latest point.",
          " [Nades] After shooting a point, type x+2, x-2, y+2, or z-1 to nudge the latest "
          "point; add an index like x-2 1 to nudge point 1."}},
        {".boundend try", {" [Nades] Boundary capture needs at least 3 points before .boundend."}},
        {"nades boundend try now",
         {" [Nades] Boundary capture needs at least 3 points before .boundend."}},
        {".boundback", {" [Nades] Boundary capture has no points to remove."}},
        {".linestart",
         {" [Nades] Prefire guide line capture started. Shoot route points in order; every shot "
          "after the first connects a beam. Type .lineend to output the data."}},
        {".lineback", {" [Nades] Prefire guide point capture has no points to remove."}},
        {".lineend",
         {" [Nades] Prefire guide line capture needs at least 2 points before .lineend."}},
        {".wall_mark 3", {" [Nades] This map has no command wall config yet."}},
        // The colour tags as the chat's colour bytes.
        {".wall_output", {" [Nades] Start command wall edit with \t.wall_mark\x01 first."}},
        // No touch outputs are prepared here.
        {".nadedebug", {" [Nades debug] Trigger touch services unavailable."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each of the trainee's commands is consumed, even when the reply is a refusal or there is
        // none, as with ".ct" and ".t".
        EXPECT_EQ(Exchange(trainee_, c.text), std::make_pair(true, c.replies));
    }
    // Reload, refresh and restart each ask for the current map again, then "mirage" is completed
    // to "de_mirage" and its extra word dropped. The invalid "de_dust2!" leaves no entry, so it
    // was stopped before the callback.
    EXPECT_EQ(startedMaps_, (Lines{"de_dust2", "de_dust2", "de_dust2", "de_mirage"}));
    // The error of the invalid map name is still there at the end, so no later row replaced it.
    EXPECT_EQ(Status().lastError, "Nades requires a valid map name.");

    // The first line is compared and any further status lines are left open. It still says Dust2
    // although Mirage was requested, because the callback only noted that request.
    const auto [consumed, status] = Exchange(trainee_, ".nades status");
    EXPECT_TRUE(consumed);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.front(), running);

    // The source toggle, as ".m" and as its sub-commands.
    for (const auto& [text, reply] :
         {std::pair<std::string_view, std::string_view>{
              ".m", " [Nades] Switching to mine; updating nade data."},
          {".nades mine", " [Nades] Switching to pro; updating nade data."},
          {".nades source", " [Nades] Switching to official; updating nade data."}}) {
        SCOPED_TRACE(text);
        // The source moves round a ring, official to mine to pro and back, so each reply depends
        // on the row before. ".nades mine" is a step as well and not a choice: typed while on
        // mine, it moves on to pro.
        EXPECT_EQ(Exchange(trainee_, text), std::make_pair(true, Lines{std::string(reply)}));
    }
}

TEST_F(NadesChatTest, MarkersToggleHidesAndShowsTheGrenadePoints) {
    StartWithTwoPlayers();
    AnswerData();
    // Something must be shown beforehand, or the check for zero entities after hiding would prove
    // nothing.
    ASSERT_GT(module_->MarkerSet().Stats().entitiesHeld, 0U);
    EXPECT_EQ(Exchange(trainee_, ".n"),
              std::make_pair(true, Lines{" [Nades] All grenade points are now hidden."}));
    // Hiding gives up the marker entities instead of just making them unseen, and showing them
    // again has to create new ones.
    EXPECT_EQ(module_->MarkerSet().Stats().entitiesHeld, 0U);
    EXPECT_EQ(Exchange(trainee_, ".nades markers"),
              std::make_pair(true, Lines{" [Nades] All grenade points are now visible."}));
    EXPECT_GT(module_->MarkerSet().Stats().entitiesHeld, 0U);
    // The bystander changes nothing and hears nothing.
    EXPECT_EQ(Exchange(other_, ".n"), std::make_pair(false, Lines{}));
    // The markers were visible before the bystander spoke, so a toggle that worked for him would
    // bring this to zero.
    EXPECT_GT(module_->MarkerSet().Stats().entitiesHeld, 0U);
}

// The stop request's replies; a refusal without a reason is told as a failure.
TEST_F(NadesChatTest, StopAnswersTheCoordinatorsOutcome) {
    StartWithTwoPlayers();
    // The success reply is the module's own text. A refusal passes the callback's reason on
    // unchanged, and an empty reason is replaced by a general failure, so the player is not left
    // without an answer.
    const struct {
        const char* name;
        bool installed;
        bool accepted;
        const char* reason;
        const char* reply;
    } cases[] = {
        {"accepted", true, true, "", " [Nades] Stop requested for the current training."},
        {"refused with a reason", true, false, "Busy.", "Busy."},
        {"refused without a reason", true, false, "", "Nades stop request failed."},
        {"no callback", false, false, "", "Nades stop request is unavailable."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.installed) {
            // The callback keeps a reference to the row, which lives as long as the table. The
            // next row replaces the callback, and the last one installs an empty one.
            InstallCallbacks([&c](std::string& error) {
                error = c.reason;
                return c.accepted;
            });
        } else {
            // Both callbacks are cleared, since those of the earlier rows would otherwise still be
            // installed and answer.
            module_->SetModuleCallbacks({}, {});
        }
        EXPECT_EQ(Exchange(trainee_, ".nades stop"), std::make_pair(true, Lines{c.reply}));
    }
}

TEST_F(NadesChatTest, ALineupNumberChoosesAmongTheLineupsOfTheSpot) {
    StartWithTwoPlayers();
    NadesItem a;
    a.id = "a";
    // A copy with another id, so the two lineups can be told apart by id alone.
    NadesItem b = a;
    b.id = "b";
    NadesCluster several;
    several.items = {a, b};
    NadesCluster single;
    single.items = {a};
    // The order gives the cluster numbers used in the table: 0 is the spot with two lineups, 1 the
    // spot with one.
    Access::LoadClusters(*module_, {several, single});
    NadesNavigationState& navigation = Access::Navigation(*module_);
    // A valid number is consumed only from the bound player, at a spot of several lineups, with
    // the markers shown. "3" is beyond the two lineups and still consumed, as it could be meant as
    // a choice; "257" and "0" are no lineup numbers at all and stay in chat.
    const struct {
        const char* name;
        players::PlayerRef speaker;
        std::string_view text;
        std::uint64_t cluster;
        bool markers;
        bool consumed;
    } cases[] = {
        {"second lineup", trainee_, "2", 0, true, true},
        {"out of range answers", trainee_, "3", 0, true, true},
        {"not a lineup number", trainee_, "257", 0, true, false},
        {"zero", trainee_, "0", 0, true, false},
        {"a spot of one lineup", trainee_, "1", 1, true, false},
        {"markers hidden", trainee_, "1", 0, false, false},
        {"bystander", other_, "1", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The spot is selected again for each row, so an earlier choice cannot influence the next
        // row.
        navigation.activeCluster = NadesClusterSelection{c.cluster, true};
        Access::Context(*module_).grenadeMarkersShown = c.markers;
        const std::uint64_t handled = Status().chatCommandsHandled;
        EXPECT_EQ(Say(c.speaker, c.text), c.consumed);
        // Here the counter follows the consumed flag: a number left in chat is plain text and is
        // not counted, unlike a command that is left in chat.
        EXPECT_EQ(Status().chatCommandsHandled, handled + (c.consumed ? 1 : 0));
    }
    // "2" picked the second item, whose id is "b". The later rows, the out-of-range "3" among
    // them, must not have changed that choice.
    EXPECT_EQ(Status().selectedItemId, "b");
    // A nudge no capture or wall edit takes stays in chat.
    EXPECT_FALSE(Say(trainee_, "x+2"));
}

// With the menus ready, the module word opens the main page and "map" the maps page, each
// without a chat line and with the player's older pages forgotten.
TEST_F(NadesChatTest, TheModuleWordOpensItsPagesFromAnEmptyBackStack) {
    // The menus draw through this service and hold a pointer to it, so it is prepared before them
    // and has to be taken down after them.
    ui::CenterHtmlService center;
    std::string error;
    ASSERT_TRUE(center.Prepare(interfaces_.ServerCodeAnchor(), engine_->GameEvents().Manager(),
                               os::CurrentThreadId(), error))
        << error;
    others_.menus.Prepare(&center, os::CurrentThreadId());
    // The services, the module's status and the page pushed below all use map generation 1, so
    // that the menus and the stacked page belong to the same map.
    center.SetMapGeneration(1);
    others_.menus.SetMapGeneration(1);
    others_.menuInput.Reset(1);
    StartWithTwoPlayers();
    Access::MutableStatus(*module_).mapGeneration = 1;
    for (const std::string_view text : {".nades", "nades map", "!nade open"}) {
        SCOPED_TRACE(text);
        // An older page is put on the stack before each line, so the empty stack found afterwards
        // shows that the command cleared it and was not just empty from the start.
        Access::BackStack(*module_).Push(trainee_.slot, 1, 0, "page:maps");
        EXPECT_EQ(Exchange(trainee_, text), std::make_pair(true, Lines{}));
        EXPECT_TRUE(others_.menus.IsOpen(trainee_.slot));
        // Pop needs somewhere to put a page, but the test looks only at its result: false means
        // that nothing was left to go back to.
        ui::MenuBackStackEntry entry;
        EXPECT_FALSE(Access::BackStack(*module_).Pop(trainee_.slot, entry));
    }
    // The bystander opens nothing.
    EXPECT_EQ(Exchange(other_, ".nades"), std::make_pair(false, Lines{}));
    EXPECT_FALSE(others_.menus.IsOpen(other_.slot));
    // Taken down from user to provider: the module uses the menus, and the menus use the centre
    // service. That service is local to this test while the menus belong to the fixture, so
    // without the reset they would keep a pointer to a destroyed object.
    module_.reset();
    others_.menus.Reset();
    center.Reset();
}

}  // namespace
}  // namespace vorelix::nades::data_flow
