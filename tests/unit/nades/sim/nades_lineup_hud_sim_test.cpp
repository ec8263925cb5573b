// The lineup selector panel on the simulated server: the first Show opens its custom HUD layout
// without input capture and writes the whole view; a repeated Show sends nothing and a moved
// cursor only what changed; another player or a changed stamp replaces the panel; Close by slot
// and for any slot; the refusals (another thread, the context, the player, the view, a failed
// write) and which panel each closes; and the layout and styles in content/ holding every panel
// id, the dialog variable and every class the panel writes.

#include "nades/core/nades_lineup_hud.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nades/core/nades_menu_page.h"
#include "nades/tools/nades_lineup_data.h"
#include "os/thread.h"
#include "ui/custom_hud_service.h"
#include "ui/menu_page.h"
#include "unit/golden_file.h"
#include "unit/nades/sim/panorama_layout_text.h"
#include "unit/players/sim/player_sim_fixture.h"

namespace vorelix::nades {
namespace {

using players::PlayerRef;
using sim::server::HudLayoutCall;
using sim::server::HudLayoutCallKind;

// Exercises a per-player panel that keeps one open layout and sends the simulated engine the
// differences from what it last sent. The fixture prepares the custom HUD service on the test's
// own thread, binds the panel to it and adds two live players. Tests then drive Show with a cursor
// and three stamps, and compare the returned sentence, the stored panel, the layout entity's life
// and the recorded engine calls. Those records pile up until cleared, so a test that counts calls
// first opens a panel through a helper that empties them. The last test compares the recorded
// panel ids and class names with the layout and style files on disk.
constexpr std::string_view kNoContext =
    "Nades lineup HUD requires an active game-thread training context.";
// Shared by the bot, dead and pawnless refusals. They get past the stamp and slot checks, which
// answer with the context sentence instead.
constexpr std::string_view kNoLivePlayer = "Nades lineup HUD requires its live real player.";

// The calls of a first Show of three lineups: input capture, eight texts, the range's class,
// fourteen writes for each of the three rows shown, one for each of the two hidden, the root.
constexpr std::size_t kFirstShowOfThreeCalls = 1 + 8 + 1 + 3 * 14 + 2 + 1;

// The defaults are nonzero because a zero in any one of them is refused, and distinct so that two
// stamps stored in each other's place would show up in the first test.
struct Stamps {
    std::uint64_t mapGeneration = 1;
    std::uint64_t sessionId = 2;
    std::uint64_t dataGeneration = 3;
};

// Types cycle with the index, so three items are smoke, flashbang and he, item 7 is smoke again,
// and 70 items hold each type ten times. The icon expectations of the first test rest on this
// order.
NadesCluster SelectorCluster(std::size_t count) {
    static constexpr std::string_view kTypes[] = {"smoke",      "flashbang", "he", "molotov",
                                                  "incgrenade", "decoy",     "c4"};
    NadesCluster cluster;
    for (std::size_t i = 0; i < count; ++i) {
        NadesItem item;
        item.id = "lineup-" + std::to_string(i);
        item.type = kTypes[i % 7];
        item.translations.push_back({"en", "Lineup " + std::to_string(i + 1), "", "", ""});
        cluster.items.push_back(std::move(item));
    }
    return cluster;
}

// Runs parallel to SelectorCluster: entry i has the id "item:i" and the same label as the English
// name of cluster item i. Both must be built with the same count for a cursor to mean the same
// lineup in each.
ui::MenuPage SelectorMenu(std::size_t count) {
    ui::MenuPage menu;
    menu.title = "Choose lineup";
    for (std::size_t i = 0; i < count; ++i) {
        menu.items.push_back(
            {"item:" + std::to_string(i), "Lineup " + std::to_string(i + 1), true});
    }
    return menu;
}

// The last value each panel was told: "text PANEL" the text, "class PANEL CLASS" "1" or "0".
std::map<std::string, std::string> Told(const std::vector<HudLayoutCall>& calls) {
    // A later write to the same key overwrites the earlier one, so the map holds the end state and
    // not the order. Input capture calls match neither branch and are left out. The variable's
    // name is not part of a text key; tests check separately that it is "text".
    std::map<std::string, std::string> told;
    for (const HudLayoutCall& call : calls) {
        if (call.kind == HudLayoutCallKind::kDialogVariable) {
            told["text " + call.panel] = call.value;
        } else if (call.kind == HudLayoutCallKind::kHasClass) {
            // Switching a class on for row 2 becomes, for example, "class NadesLineupRow2
            // Selected" with the value "1".
            told["class " + call.panel + " " + call.name] = call.on ? "1" : "0";
        }
    }
    return told;
}

// Holds one service, one HUD and two players. The owner sits in slot 2 and the other player in
// slot 5, and the slot numbers in the tests refer to these two.
class NadesLineupHudSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    void SetUp() override {
        // The base fixture has to come first, because the interfaces and the entity system handed
        // to Prepare below belong to it.
        PlayerServiceSimTest::SetUp();
        std::string error;
        // The current thread's id is handed over as the game thread, so Show works from the test
        // body and is refused from a thread the test starts.
        ASSERT_TRUE(customHud_.Prepare(interfaces_.ServerCodeAnchor(),
                                       interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                       &lifecycle_, entitySystem_.get(), os::CurrentThreadId(),
                                       error))
            << error;
        // The HUD is given pointers to the service and the players, so both have to outlive its
        // use. Binding follows Prepare, since Show refuses a service that is not ready.
        hud_.Bind(&customHud_, &players_);
        const players::sim_fixture::SimPlayer owner = AddPlayer(2);
        owner_ = owner.ref;
        // Kept so that a test can change the pawn's life state directly and make the owner die
        // while his panel is open.
        ownerPawn_ = owner.pawn;
        other_ = AddPlayer(5).ref;
    }

    // Undoes SetUp in reverse: the panel closes while its service still works, and the service
    // resets before the base fixture tears down the entity system it was prepared with.
    void TearDown() override {
        hud_.Close(-1);
        customHud_.Reset();
        PlayerServiceSimTest::TearDown();
    }

    // Varies what decides between reuse, replacement and refusal: player, cursor and stamps.
    // Cluster and menu come from the fixture, so a test that needs other contents assigns those
    // members before calling.
    bool Show(PlayerRef player, std::uint64_t cursor, std::string& error, Stamps stamps = {}) {
        return hud_.Show(player, stamps.mapGeneration, stamps.sessionId, stamps.dataGeneration,
                         cluster_, menu_, cursor, nullptr, "en", error);
    }

    // Shows the owner's panel and forgets the calls it made; its layout.
    entities::EntityHandle OpenForOwner() {
        std::string error;
        // An EXPECT is used because a fatal assertion cannot stand in a function that returns a
        // value. A failed Show therefore still reaches the return, which then gives
        // kNoEntityHandle.
        EXPECT_TRUE(Show(owner_, 2, error)) << error;
        // From here on, the records hold just what the test itself causes. The panel is left at
        // cursor 2, so another Show with 2 is a repeat.
        engine_->HudLayouts().ClearRecords();
        return hud_.Panel() != nullptr ? hud_.Panel()->layout : entities::kNoEntityHandle;
    }

    // Looks up the full handle, so it answers for one particular layout and not for a new one
    // opened in its place.
    bool IsLive(entities::EntityHandle layout) const {
        return entitySystem_->LookupHandle(layout) != nullptr;
    }

    ui::CustomHudService customHud_;
    NadesLineupHud hud_;
    PlayerRef owner_;
    std::uint32_t ownerPawn_ = entities::kNoEntityHandle;
    PlayerRef other_;
    NadesCluster cluster_ = SelectorCluster(3);
    ui::MenuPage menu_ = SelectorMenu(3);
};

// Pins down content and order: input capture first, the texts and rows in between, the root last.
// The count is 1 + 8 + 1 + 42 + 2 + 1 = 55 calls.
TEST_F(NadesLineupHudSimTest, FirstShowOpensTheLayoutWithoutInputCaptureAndWritesTheView) {
    std::string error;
    ASSERT_TRUE(Show(owner_, 2, error)) << error;
    EXPECT_TRUE(error.empty());
    const NadesLineupPanel* panel = hud_.Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->player, owner_);
    EXPECT_EQ(panel->mapGeneration, 1U);
    EXPECT_EQ(panel->sessionId, 2U);
    EXPECT_EQ(panel->dataGeneration, 3U);
    EXPECT_EQ(customHud_.OpenLayoutCount(), 1U);
    EXPECT_EQ(entitySystem_->GetDesignerName(panel->layout).value_or(""), "custom_hud_layout");

    const std::vector<HudLayoutCall>& calls = engine_->HudLayouts().Calls();
    ASSERT_EQ(calls.size(), kFirstShowOfThreeCalls);
    // The closing false means capture is off, so the player keeps control of the game while the
    // panel is up.
    EXPECT_EQ(calls.front(), (HudLayoutCall{HudLayoutCallKind::kInputCapture, panel->layout, 2, "",
                                            "", "", false}));
    for (const HudLayoutCall& call : calls) {
        EXPECT_EQ(call.entity, panel->layout);
        EXPECT_EQ(call.slot, 2);
        if (call.kind == HudLayoutCallKind::kDialogVariable) {
            EXPECT_EQ(call.name, "text");
        }
    }
    // Taking Hidden off the root comes last, so the panel appears after its texts and rows have
    // been filled in.
    EXPECT_EQ(calls.back(), (HudLayoutCall{HudLayoutCallKind::kHasClass, panel->layout, 2,
                                           "NadesLineupRoot", "Hidden", "", false}));

    std::map<std::string, std::string> told = Told(calls);
    // The cursor counts from zero and the displayed number from one: cursor 2 selects Row2, while
    // Row1 shows the number "2". Three lineups fit the five rows, so the range text is empty and
    // hidden. A shown row is also told the icon classes that do not apply, such as IconFlash "0"
    // on the smoke row.
    const std::map<std::string, std::string> expected = {
        {"text NadesLineupTitle", "Choose lineup"},
        {"text NadesLineupCount", "3 lineups"},
        {"text NadesLineupRange", ""},
        {"class NadesLineupRange Hidden", "1"},
        {"text NadesLineupPreviousText", "Previous"},
        {"text NadesLineupNextText", "Next"},
        {"text NadesLineupConfirmText", "Select"},
        {"text NadesLineupCloseText", "Close"},
        {"text NadesLineupBackText", "Back"},
        {"class NadesLineupRow0 Hidden", "0"},
        {"class NadesLineupRow0 Selected", "0"},
        {"class NadesLineupRow2 Selected", "1"},
        {"class NadesLineupRow1 Navigation", "0"},
        {"text NadesLineupNumber1", "2"},
        {"text NadesLineupName1", "Lineup 2"},
        {"class NadesLineupNumber1 Hidden", "0"},
        {"class NadesLineupIcon0 Hidden", "0"},
        {"class NadesLineupIcon0 IconSmoke", "1"},
        {"class NadesLineupIcon0 IconFlash", "0"},
        {"class NadesLineupIcon1 IconFlash", "1"},
        {"class NadesLineupIcon1 IconSmoke", "0"},
        {"class NadesLineupIcon2 IconHe", "1"},
        {"class NadesLineupIcon2 IconGeneric", "0"},
        {"class NadesLineupRow3 Hidden", "1"},
        {"class NadesLineupRow4 Hidden", "1"},
        {"class NadesLineupRoot Hidden", "0"},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(told[key], value) << key;
    }
    // A hidden row gets its Hidden class only.
    for (const auto& [key, value] : told) {
        // Three lineups leave rows 3 and 4 unused. Any text, number or icon write that matches
        // these fragments fails, because the two permitted keys are the rows' own Hidden classes.
        if (key.find("Row3") != std::string::npos || key.find("Row4") != std::string::npos ||
            key.find("Number3") != std::string::npos || key.find("Icon4") != std::string::npos) {
            EXPECT_TRUE(key == "class NadesLineupRow3 Hidden" ||
                        key == "class NadesLineupRow4 Hidden")
                << key;
        }
    }
}

// Relies on the panel remembering what it last sent. The same cursor gives the same view and no
// calls.
TEST_F(NadesLineupHudSimTest, ARepeatedShowSendsNothingAndAMovedCursorOnlyWhatChanged) {
    const entities::EntityHandle layout = OpenForOwner();
    std::string error;
    ASSERT_TRUE(Show(owner_, 2, error)) << error;
    EXPECT_TRUE(engine_->HudLayouts().Calls().empty());
    EXPECT_EQ(hud_.Panel()->layout, layout);

    ASSERT_TRUE(Show(owner_, 1, error)) << error;
    // Moving from cursor 2 to 1 costs two calls, in row order: Row1 gains Selected, then Row2
    // loses it. Titles, names and icons are not sent again.
    EXPECT_EQ(
        engine_->HudLayouts().Calls(),
        (std::vector<HudLayoutCall>{
            {HudLayoutCallKind::kHasClass, layout, 2, "NadesLineupRow1", "Selected", "", true},
            {HudLayoutCallKind::kHasClass, layout, 2, "NadesLineupRow2", "Selected", "", false}}));
}

// A panel belongs to one player and one set of stamps. A difference in any of them closes the old
// layout and opens a new one, even though the cursor and menu stay the same.
TEST_F(NadesLineupHudSimTest, AnotherPlayerOrAChangedStampReplacesThePanel) {
    struct Case {
        const char* what;
        bool otherPlayer;
        Stamps stamps;
    };
    // Each stamp case changes one value of the default {1, 2, 3} to 9, so a replacement can be put
    // down to that stamp alone.
    const Case kCases[] = {
        {"another player", true, {}},
        {"another map generation", false, {9, 2, 3}},
        {"another session", false, {1, 9, 3}},
        {"another data generation", false, {1, 2, 9}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const entities::EntityHandle first = OpenForOwner();
        const PlayerRef player = c.otherPlayer ? other_ : owner_;
        std::string error;
        ASSERT_TRUE(Show(player, 2, error, c.stamps)) << error;
        const NadesLineupPanel* panel = hud_.Panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_NE(panel->layout, first);
        EXPECT_FALSE(IsLive(first));
        EXPECT_TRUE(IsLive(panel->layout));
        // One open layout means the old one was closed, not left behind beside the new one.
        EXPECT_EQ(customHud_.OpenLayoutCount(), 1U);
        EXPECT_EQ(panel->player, player);
        EXPECT_EQ(panel->dataGeneration, c.stamps.dataGeneration);
        // The new panel is told everything again, on its own layout for its player.
        const std::vector<HudLayoutCall>& calls = engine_->HudLayouts().Calls();
        // The helper cleared the records after the owner's first panel, so all 55 calls come from
        // the replacement.
        ASSERT_EQ(calls.size(), kFirstShowOfThreeCalls);
        EXPECT_EQ(calls.front(), (HudLayoutCall{HudLayoutCallKind::kInputCapture, panel->layout,
                                                player.slot, "", "", "", false}));
        // Leaves no panel behind, so the next case opens its own from nothing.
        hud_.Close(-1);
    }
}

TEST_F(NadesLineupHudSimTest, CloseActsForThePanelsSlotOrAnySlot) {
    struct Case {
        std::int32_t slot;
        bool closes;
    };
    // The owner's panel is in slot 2: closing slot 5 leaves it alone, 2 matches it, and -1 stands
    // for any slot.
    for (const Case c : {Case{5, false}, Case{2, true}, Case{-1, true}}) {
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        const entities::EntityHandle layout = OpenForOwner();
        hud_.Close(c.slot);
        EXPECT_EQ(hud_.Panel() == nullptr, c.closes);
        EXPECT_EQ(IsLive(layout), !c.closes);
        EXPECT_EQ(customHud_.OpenLayoutCount(), c.closes ? 0U : 1U);
        // Needed after the slot 5 case, whose panel is still open; with no panel left it changes
        // nothing the test looks at.
        hud_.Close(-1);
    }
    // A panel opened again is told everything again.
    OpenForOwner();
    // Closing must also drop the memory of what was sent. If it survived, the Show below would
    // find nothing changed and leave the new layout blank.
    hud_.Close(2);
    std::string error;
    ASSERT_TRUE(Show(owner_, 2, error)) << error;
    EXPECT_EQ(engine_->HudLayouts().Calls().size(), kFirstShowOfThreeCalls);
    // Binding again closes it too.
    const entities::EntityHandle layout = hud_.Panel()->layout;
    hud_.Bind(&customHud_, &players_);
    EXPECT_EQ(hud_.Panel(), nullptr);
    EXPECT_FALSE(IsLive(layout));
}

TEST_F(NadesLineupHudSimTest, ShowFromAnotherThreadIsRefusedAndLeavesThePanel) {
    const entities::EntityHandle layout = OpenForOwner();
    // Starts as true so that the false checked below must come from the call itself.
    bool shown = true;
    std::string error;
    // Cursor 1 differs from the open panel's 2, so without the refusal this call would send two
    // writes. Joining before the results are read makes reading them free of a data race.
    std::thread other([&] { shown = Show(owner_, 1, error); });
    other.join();
    EXPECT_FALSE(shown);
    EXPECT_EQ(error, "Nades lineup HUD rendering requires the game thread.");
    // Unlike the refusals in the next test, this one leaves the owner's panel open, although the
    // call names the owner himself.
    ASSERT_NE(hud_.Panel(), nullptr);
    EXPECT_EQ(hud_.Panel()->layout, layout);
    EXPECT_TRUE(engine_->HudLayouts().Calls().empty());
}

// The rule is by slot: a refused Show closes the open panel when the refused player's slot is the
// panel's, here 2, and leaves it open otherwise.
TEST_F(NadesLineupHudSimTest, RefusalsCloseOnlyThePanelOfTheirPlayersSlot) {
    players::sim_fixture::PlayerSpec bot;
    bot.bot = true;
    players::sim_fixture::PlayerSpec dead;
    dead.alive = false;
    players::sim_fixture::PlayerSpec pawnless;
    pawnless.pawn = false;
    const PlayerRef botRef = AddPlayer(7, bot).ref;
    const PlayerRef deadRef = AddPlayer(8, dead).ref;
    const PlayerRef pawnlessRef = AddPlayer(9, pawnless).ref;
    struct Case {
        const char* what;
        PlayerRef player;
        Stamps stamps;
        std::string_view error;
        bool closes;  // the owner's panel
    };
    // Default stamps are valid, so in the cases without explicit ones the player causes the
    // refusal. Slot 64 gets the context sentence, which shows it is turned away before any lookup.
    // The later session still names slot 2, so it closes the owner's panel although the player it
    // describes is not the owner.
    const Case kCases[] = {
        {"a zero map generation", owner_, {0, 2, 3}, kNoContext, true},
        {"a zero session", owner_, {1, 0, 3}, kNoContext, true},
        {"a zero data generation", owner_, {1, 2, 0}, kNoContext, true},
        {"no player", PlayerRef{}, {}, kNoContext, false},
        {"slot 64", PlayerRef{64, 9}, {}, kNoContext, false},
        {"another slot's zero stamp", other_, {0, 2, 3}, kNoContext, false},
        {"the owner's slot in a later session",
         PlayerRef{2, owner_.sessionId + 100},
         {},
         "PlayerObject lookup rejected a stale or replaced player.",
         true},
        {"a bot", botRef, {}, kNoLivePlayer, false},
        {"a dead player", deadRef, {}, kNoLivePlayer, false},
        {"a player without a pawn", pawnlessRef, {}, kNoLivePlayer, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const entities::EntityHandle layout = OpenForOwner();
        std::string error;
        EXPECT_FALSE(Show(c.player, 2, error, c.stamps));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(hud_.Panel() == nullptr, c.closes);
        EXPECT_EQ(IsLive(layout), !c.closes);
        // A refusal sends no writes, whether it closes the panel or not.
        EXPECT_TRUE(engine_->HudLayouts().Calls().empty());
        hud_.Close(-1);
    }

    // The owner dying, and the custom HUD no longer ready, close his own panel.
    entities::EntityHandle layout = OpenForOwner();
    // Marks the owner's pawn as no longer alive. His reference and stamps stay valid, so the
    // refusal comes from the life state.
    SetField<std::uint8_t>(ownerPawn_, "CBaseEntity", "m_lifeState", 2);
    std::string error;
    EXPECT_FALSE(Show(owner_, 2, error));
    EXPECT_EQ(error, kNoLivePlayer);
    EXPECT_EQ(hud_.Panel(), nullptr);
    EXPECT_FALSE(IsLive(layout));
    // Brings him back to life; otherwise the next OpenForOwner would be refused as well.
    SetField<std::uint8_t>(ownerPawn_, "CBaseEntity", "m_lifeState", 0);
    layout = OpenForOwner();
    // The HUD still points at the service, so Show has to ask whether it is ready and not just
    // whether the pointer is set.
    customHud_.Reset();
    EXPECT_FALSE(Show(owner_, 2, error));
    EXPECT_EQ(error, kNoContext);
    EXPECT_EQ(hud_.Panel(), nullptr);
    EXPECT_FALSE(IsLive(layout));
}

TEST_F(NadesLineupHudSimTest, AViewRefusalOrAFailedWriteClosesThePanel) {
    entities::EntityHandle layout = OpenForOwner();
    std::string error;
    // Three entries allow cursors 0 to 2, so 3 is the first value out of range.
    EXPECT_FALSE(Show(owner_, 3, error));  // past the menu's items
    EXPECT_EQ(error, "Nades lineup view requires a valid cluster and selected menu entry.");
    EXPECT_EQ(hud_.Panel(), nullptr);
    EXPECT_FALSE(IsLive(layout));

    // The layout gone behind the panel's back: nothing to send is still fine, the next write
    // fails and closes the panel.
    layout = OpenForOwner();
    // Closes the entity through the service without telling the HUD, which goes on holding a panel
    // with a dead handle.
    customHud_.CloseLayout(layout);
    // Cursor 2 is what was last sent, so no write is attempted and the dead layout goes unnoticed.
    EXPECT_TRUE(Show(owner_, 2, error)) << error;
    // Cursor 1 needs a Selected write, which fails on the dead entity. Dropping the panel here is
    // what lets the next Show start over with a new layout.
    EXPECT_FALSE(Show(owner_, 1, error));
    EXPECT_EQ(error, "Custom HUD entity is no longer live.");
    EXPECT_EQ(hud_.Panel(), nullptr);
    // The next Show opens a new one.
    ASSERT_TRUE(Show(owner_, 1, error)) << error;
    EXPECT_TRUE(IsLive(hud_.Panel()->layout));
}

TEST_F(NadesLineupHudSimTest, TheLayoutAndStylesHoldEveryPanelAndClassTheCodeWrites) {
    // The first page of 70 lineups with the cursor on its paging row: every row kind is shown.
    cluster_ = SelectorCluster(70);
    // Both lists are complete before any choice is made from them and live until the page is
    // built, so this holds whether a choice copies the strings or refers to them.
    std::vector<std::string> ids;
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < 70; ++i) {
        ids.push_back("item:" + std::to_string(i));
        labels.push_back("Lineup " + std::to_string(i + 1));
    }
    std::vector<NadesMenuChoice> choices;
    for (std::size_t i = 0; i < 70; ++i) {
        choices.push_back({ids[i], labels[i]});
    }
    NadesMenuContext context;
    context.choices = choices;
    std::string error;
    // Replaces the three-entry menu of the fixture, so that the menu matches the 70-item cluster
    // and contains a paging row.
    ASSERT_TRUE(BuildNadesMenuPage(NadesMenuPage::MultiItem, context, nullptr, menu_, error))
        << error;
    ASSERT_TRUE(Show(owner_, 62, error)) << error;
    const std::map<std::string, std::string> told = Told(engine_->HudLayouts().Calls());
    // The first page holds lineups at entries 0 to 61 and a paging row at 62. With the cursor
    // there, the five rows show entries 58 to 62, which are lineups 59 to 62 and the paging row.
    // The literal is split because a hex escape takes in every hex digit that follows, so "\x93"
    // and "62" would merge.
    EXPECT_EQ(told.at("text NadesLineupRange"),
              "Showing 59\xE2\x80\x93"
              "62 of 70");
    // The fifth row is the paging row: it carries Navigation, hides its icon and has no number.
    EXPECT_EQ(told.at("class NadesLineupRow4 Navigation"), "1");
    EXPECT_EQ(told.at("class NadesLineupIcon4 Hidden"), "1");
    EXPECT_EQ(told.at("text NadesLineupNumber4"), "");

    // Panels that receive text are also kept apart, because their elements must contain the
    // variable as well as exist.
    std::set<std::string> textPanels;
    std::set<std::string> panels;
    std::set<std::string> classes;
    for (const HudLayoutCall& call : engine_->HudLayouts().Calls()) {
        if (call.kind == HudLayoutCallKind::kDialogVariable) {
            EXPECT_EQ(call.name, "text");
            textPanels.insert(call.panel);
            panels.insert(call.panel);
        } else if (call.kind == HudLayoutCallKind::kHasClass) {
            panels.insert(call.panel);
            classes.insert(call.name);
        }
    }
    // Nine stands for the eight single texts and the root; each of the five rows adds the row
    // itself, its number, its name and its icon, for 29 ids in all.
    EXPECT_EQ(panels.size(), 9U + 4U * 5U);
    // Hidden, Selected and Navigation plus the icon classes. Classes written as off count too, so
    // one page gathers the whole set.
    EXPECT_EQ(classes.size(), 10U);

    const std::filesystem::path content(VORELIX_PANORAMA_CONTENT_DIR);
    const std::string xml = testing::ReadWholeFile(content / "layout" / "custom_game" / "vorelix" /
                                                   "nades_lineup_menu.xml");
    const std::string css = testing::ReadWholeFile(content / "styles" / "custom_game" / "vorelix" /
                                                   "nades_lineup_menu.css");
    // Stops here on an empty file instead of reporting every id and class as absent.
    ASSERT_FALSE(xml.empty());
    ASSERT_FALSE(css.empty());
    EXPECT_NE(xml.find("styles/custom_game/vorelix/nades_lineup_menu.css"), std::string::npos);
    for (const std::string& panel : panels) {
        const std::string_view element = panorama_text::ElementWithId(xml, panel);
        EXPECT_FALSE(element.empty()) << panel;
        if (textPanels.contains(panel)) {
            // The placeholder is where Panorama puts the dialog variable "text"; an element
            // without it would accept the write and display nothing.
            EXPECT_NE(element.find("{s:text}"), std::string_view::npos) << element;
        }
    }
    for (const std::string& name : classes) {
        EXPECT_TRUE(panorama_text::HasStyleFor(css, name)) << name;
    }
}

}  // namespace
}  // namespace vorelix::nades
