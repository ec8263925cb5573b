// The hint panel on the simulated server: the first render opens its custom HUD layout without
// input capture and writes every text and class; an unchanged render sends nothing and a changed
// text only that text; the rows, icon and root classes by content; hiding, showing again and
// destroying; another player's render replacing the panel; the refusals and the failures
// (layout not opened, a write refused) with their last error and log line; the open menu of the
// centre menu service and of the equipment panel; and the layout and styles in content/ holding
// every panel id, the dialog variable and every class the panel writes.

#include "nades/core/nades_hint_hud.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nades/core/nades_module_context.h"
#include "nades/core/nades_module_status.h"
#include "os/thread.h"
#include "ui/custom_hud_service.h"
#include "ui/menu_page.h"
#include "ui/menu_service.h"
#include "unit/golden_file.h"
#include "unit/nades/sim/panorama_layout_text.h"
#include "unit/players/sim/player_sim_fixture.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::nades {
namespace {

using players::PlayerRef;
using sim::server::HudLayoutCall;
using sim::server::HudLayoutCallKind;

// A first render: input capture, eight texts, six rows, seven icon and four root classes.
constexpr std::size_t kHintFirstRenderCalls = 1 + 8 + 6 + 7 + 4;

// Every text filled: every row shown, both keys, the replay row.
NadesHintContent FullHintContent() {
    NadesHintContent content;
    // Kind 0 leaves the root's Following class off. In the row cases below, kind 1 stands for a
    // spot overview and kind 2 for following a grenade, and of the three just kind 2 switches
    // Following on.
    content.kind = 0;
    content.title = "A smoke";
    content.description = "From T spawn";
    content.summary = "Jump throw";
    content.instruction = "Aim at the antenna";
    content.grenadeType = "weapon_smokegrenade";
    // The ampersand is deliberate test data: the expected dialog variable holds the same
    // characters, so the text must reach the layout without being escaped.
    content.useText = "Teleport & aim";
    content.followText = "Follow grenade";
    // The replay row needs both replay texts, so a case that blanks one of them is enough to hide
    // it.
    content.firstPersonText = "First-person replay";
    content.thirdPersonText = "Third-person replay";
    return content;
}

// The last value each panel was told: "text PANEL" the text, "class PANEL CLASS" "1" or "0".
std::map<std::string, std::string> HintTold(const std::vector<HudLayoutCall>& calls) {
    // Later calls overwrite earlier ones, so a record that spans several renders gives the state
    // the client ends up with. Input capture calls have no entry here, which is why the 26 calls
    // of a first render give 25 entries.
    std::map<std::string, std::string> told;
    for (const HudLayoutCall& call : calls) {
        if (call.kind == HudLayoutCallKind::kDialogVariable) {
            told["text " + call.panel] = call.value;
        } else if (call.kind == HudLayoutCallKind::kHasClass) {
            told["class " + call.panel + " " + call.name] = call.on ? "1" : "0";
        }
    }
    return told;
}

// Wires a real custom HUD service and menu service to the panel under test through the bindings.
// The panel sees changes made to bindings_ and status_ after its construction, so a test can pull
// out a service or end the session simply by assigning to them.
class NadesHintHudSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    void SetUp() override {
        // The base must be set up first, since the interfaces, entity system and players used
        // below come from it.
        PlayerServiceSimTest::SetUp();
        std::string error;
        ASSERT_TRUE(customHud_.Prepare(interfaces_.ServerCodeAnchor(),
                                       interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                       &lifecycle_, entitySystem_.get(), os::CurrentThreadId(),
                                       error))
            << error;
        menus_.Prepare(nullptr, os::CurrentThreadId());
        menus_.SetMapGeneration(1);
        bindings_.customHud = &customHud_;
        bindings_.players = &players_;
        bindings_.menus = &menus_;
        // Renders are accepted from this thread alone, so it has to be the one that runs the test
        // body. A zero here counts as no game thread.
        bindings_.gameThread = os::CurrentThreadId();
        // The lambda captures this and reads equipmentOpenSlot_ when asked, so a test opens or
        // closes the equipment panel by assigning that field, without binding again.
        bindings_.equipmentPanelQuery = [this](int slot) { return slot == equipmentOpenSlot_; };
        status_.active = true;
        // Slots 2 and 5 are the literals that the expected calls and the hide calls use throughout
        // the tests.
        owner_ = AddPlayer(2).ref;
        other_ = AddPlayer(5).ref;
    }

    void TearDown() override {
        // The panel goes first, while the custom HUD service can still close its layout; then the
        // services, and last the base whose entity system they were prepared with. Slot -1 matches
        // whichever player holds the panel, and true destroys instead of hiding.
        hud_.HideHintHud(-1, true);
        menus_.Reset();
        customHud_.Reset();
        PlayerServiceSimTest::TearDown();
    }

    // Renders `content` to the owner and forgets the calls it made; the panel's layout.
    entities::EntityHandle RenderForOwner(const NadesHintContent& content = FullHintContent()) {
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(hud_.RenderHintHud(owner_, content)) << status_.lastError;
        // Dropping the first render's calls lets a test compare Calls() with exactly what its own
        // steps send.
        engine_->HudLayouts().ClearRecords();
        return hud_.State().hudId;
    }

    bool IsLive(entities::EntityHandle layout) const {
        return entitySystem_->LookupHandle(layout) != nullptr;
    }

    const std::vector<HudLayoutCall>& Calls() { return engine_->HudLayouts().Calls(); }

    // Opens a centre menu on `slot`, drawn by a presentation that draws nothing.
    void OpenCentreMenu(std::int32_t slot) {
        ui::MenuPage page;
        page.title = "Nades";
        page.items.push_back({"item:0", "Lineup", true});
        ui::MenuOpenOptions options;
        // The draw callback reports success and the other one does nothing, so the menu exists
        // purely as a session in the service, which is all the panel's menu check needs.
        options.presentation =
            ui::MenuPresentation{[](std::int32_t, std::uint64_t, ui::MenuPage, std::uint64_t,
                                    std::string&) { return true; },
                                 [](std::int32_t) {}};
        std::string error;
        menuHandle_ = menus_.Open(
            slot, std::move(page),
            [](const ui::MenuSelection&) { return ui::MenuSelectionAction::Close; },
            std::move(options), error);
        // A failed ASSERT leaves this helper but not the test that called it, so the test would go
        // on without a menu.
        ASSERT_TRUE(menuHandle_.has_value()) << error;
    }

    ui::CustomHudService customHud_;
    ui::MenuService menus_;
    std::optional<ui::MenuSessionHandle> menuHandle_;
    // -1 matches none of the player slots, so the equipment panel starts closed for everybody.
    int equipmentOpenSlot_ = -1;
    NadesBindings bindings_;
    NadesModuleStatus status_;
    // Must stay declared after bindings_ and status_: members are initialized in declaration order
    // and this one is built from both.
    NadesHintHud hud_{bindings_, status_};
    PlayerRef owner_;
    PlayerRef other_;
};

// Checks the full set of writes a new layout gets. Nothing has been sent to it before, so there is
// nothing to leave out as unchanged.
TEST_F(NadesHintHudSimTest, FirstRenderOpensTheLayoutWithoutInputCaptureAndWritesEverything) {
    ASSERT_TRUE(hud_.RenderHintHud(owner_, FullHintContent())) << status_.lastError;
    const NadesHintHudState& state = hud_.State();
    EXPECT_TRUE(state.created);
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(state.player, owner_);
    // serial counts the panel's renders and hides, and shownSerial takes its value when the panel
    // is shown or hidden; the first render sets both to 1.
    EXPECT_EQ(state.serial, 1U);
    EXPECT_EQ(state.shownSerial, 1U);
    EXPECT_EQ(customHud_.OpenLayoutCount(), 1U);
    EXPECT_EQ(entitySystem_->GetDesignerName(state.hudId).value_or(""), "custom_hud_layout");

    const std::vector<HudLayoutCall>& calls = Calls();
    // An ASSERT, because front() and back() on an empty vector would be undefined. The count is 1
    // + 8 + 6 + 7 + 4 = 26.
    ASSERT_EQ(calls.size(), kHintFirstRenderCalls);
    // Input capture is switched off before anything else is written, so the hint does not take
    // over the player's input. This call concerns the whole layout, so panel, name and value stay
    // empty.
    EXPECT_EQ(calls.front(),
              (HudLayoutCall{HudLayoutCallKind::kInputCapture, state.hudId, 2, "", "", "", false}));
    // Each write must name the same layout and slot 2, since a hint is meant for one player's
    // screen.
    for (const HudLayoutCall& call : calls) {
        EXPECT_EQ(call.entity, state.hudId);
        EXPECT_EQ(call.slot, 2);
    }
    // The root's Hidden class goes last, once everything else is in place.
    EXPECT_EQ(calls.back(), (HudLayoutCall{HudLayoutCallKind::kHasClass, state.hudId, 2,
                                           "NadesHintRoot", "Hidden", "", false}));
    // Comparing whole maps also catches writes nobody expected. The 25 entries plus the input
    // capture make up the 26 calls, so no text or class is written twice. The six icon classes
    // that are off are sent too, so a new layout does not depend on its defaults.
    const std::map<std::string, std::string> expected = {
        {"text NadesHintTitle", "A smoke"},
        {"text NadesHintDescription", "From T spawn"},
        {"text NadesHintSummary", "Jump throw"},
        {"text NadesHintInstruction", "Aim at the antenna"},
        {"text NadesHintUseText", "Teleport & aim"},
        {"text NadesHintFollowText", "Follow grenade"},
        {"text NadesHintFirstPersonText", "First-person replay"},
        {"text NadesHintThirdPersonText", "Third-person replay"},
        {"class NadesHintDescription Hidden", "0"},
        {"class NadesHintSummary Hidden", "0"},
        {"class NadesHintInstruction Hidden", "0"},
        {"class NadesHintUseRow Hidden", "0"},
        {"class NadesHintFollowRow Hidden", "0"},
        {"class NadesHintReplayRow Hidden", "0"},
        {"class NadesHintIcon IconSmoke", "1"},
        {"class NadesHintIcon IconFlash", "0"},
        {"class NadesHintIcon IconHe", "0"},
        {"class NadesHintIcon IconMolotov", "0"},
        {"class NadesHintIcon IconInc", "0"},
        {"class NadesHintIcon IconDecoy", "0"},
        {"class NadesHintIcon IconGeneric", "0"},
        {"class NadesHintRoot Compact", "0"},
        {"class NadesHintRoot SinglePrimary", "0"},
        {"class NadesHintRoot Following", "0"},
        {"class NadesHintRoot Hidden", "0"},
    };
    EXPECT_EQ(HintTold(calls), expected);
}

// The panel remembers what it last sent and compares each render with it, so repeated renders cost
// no traffic as long as the content stays the same.
TEST_F(NadesHintHudSimTest, AnUnchangedRenderSendsNothingAndAChangedTextOnlyThatText) {
    const entities::EntityHandle layout = RenderForOwner();
    NadesHintContent content = FullHintContent();
    ASSERT_TRUE(hud_.RenderHintHud(owner_, content));
    EXPECT_TRUE(Calls().empty());
    // The serial moves on although nothing was sent: it counts accepted renders, not writes.
    EXPECT_EQ(hud_.State().serial, 2U);
    EXPECT_EQ(hud_.State().hudId, layout);

    content.title = "B smoke";
    ASSERT_TRUE(hud_.RenderHintHud(owner_, content));
    EXPECT_EQ(Calls(), (std::vector<HudLayoutCall>{{HudLayoutCallKind::kDialogVariable, layout, 2,
                                                    "NadesHintTitle", "text", "B smoke", false}}));
}

// Each case edits the full content and lists the classes that matter for it. Together they show
// that blank texts hide their rows, that Compact depends on the kind or on missing rows, and that
// SinglePrimary is on when exactly one of the two keys has text.
TEST_F(NadesHintHudSimTest, RowsAndRootClassesFollowTheContent) {
    struct Case {
        const char* what;
        std::function<void(NadesHintContent&)> change;
        std::map<std::string, std::string> classes;  // "PANEL CLASS" -> "1" or "0"
    };
    const Case kCases[] = {
        {"a lineup with every text",
         [](NadesHintContent&) {},
         {{"NadesHintRoot Compact", "0"},
          {"NadesHintRoot SinglePrimary", "0"},
          {"NadesHintRoot Following", "0"}}},
        {"a blank description, no instruction, no replay, no keys",
         [](NadesHintContent& c) {
             // Spaces, tabs and line ends alone count as no text, so the description row is hidden
             // just as it would be for an empty string.
             c.description = " \t\r\n";
             c.instruction.clear();
             c.firstPersonText.clear();
             c.thirdPersonText.clear();
             // With both key texts blank there is no primary key at all, so SinglePrimary stays
             // off; it does not mean "at most one".
             c.useText = " ";
             c.followText.clear();
         },
         {{"NadesHintDescription Hidden", "1"},
          {"NadesHintInstruction Hidden", "1"},
          {"NadesHintReplayRow Hidden", "1"},
          {"NadesHintUseRow Hidden", "1"},
          {"NadesHintFollowRow Hidden", "1"},
          {"NadesHintSummary Hidden", "0"},
          {"NadesHintRoot Compact", "1"},
          {"NadesHintRoot SinglePrimary", "0"}}},
        {"one replay text hides the replay row but a description keeps it wide",
         [](NadesHintContent& c) {
             // The first-person text is still filled, yet the whole row goes because its pair is
             // blank. Compact stays off, since the remaining description still needs the width.
             c.thirdPersonText = "   ";
             c.instruction.clear();
         },
         {{"NadesHintReplayRow Hidden", "1"},
          {"NadesHintInstruction Hidden", "1"},
          {"NadesHintDescription Hidden", "0"},
          {"NadesHintRoot Compact", "0"}}},
        {"a spot overview with its choose key only",
         [](NadesHintContent& c) {
             // Starts again from default content, so description, summary, instruction, replay and
             // grenade type are all unset. That gives the generic icon, and the single use key
             // switches SinglePrimary on.
             c = NadesHintContent{};
             c.kind = 1;
             c.title = "This spot has 3 throw options";
             c.useText = "Choose lineup";
         },
         {{"NadesHintUseRow Hidden", "0"},
          {"NadesHintFollowRow Hidden", "1"},
          {"NadesHintSummary Hidden", "1"},
          {"NadesHintIcon IconGeneric", "1"},
          {"NadesHintRoot Compact", "1"},
          {"NadesHintRoot SinglePrimary", "1"},
          {"NadesHintRoot Following", "0"}}},
        {"following a grenade with its follow key only",
         [](NadesHintContent& c) {
             // The description, instruction and replay texts are still filled here, so Compact
             // comes from the kind itself and not from missing rows.
             c.kind = 2;
             c.useText.clear();
         },
         {{"NadesHintUseRow Hidden", "1"},
          {"NadesHintFollowRow Hidden", "0"},
          {"NadesHintRoot Compact", "1"},
          {"NadesHintRoot SinglePrimary", "1"},
          {"NadesHintRoot Following", "1"}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        NadesHintContent content = FullHintContent();
        c.change(content);
        // Destroying the panel between cases forces a full first render. Without it, classes that
        // did not change since the previous case would not be sent, and the lookups below would
        // find nothing.
        hud_.HideHintHud(-1, true);
        // Without this, values from the previous case would remain in the record and could pass
        // for this one's.
        engine_->HudLayouts().ClearRecords();
        ASSERT_TRUE(hud_.RenderHintHud(owner_, content)) << status_.lastError;
        EXPECT_EQ(hud_.State().lastKind, content.kind);
        std::map<std::string, std::string> told = HintTold(Calls());
        for (const auto& [key, value] : c.classes) {
            // operator[] yields an empty string for a class that was never written, which equals
            // neither "1" nor "0", so a missing write fails here as well.
            EXPECT_EQ(told["class " + key], value) << key;
        }
        EXPECT_EQ(told["class NadesHintRoot Hidden"], "0");
    }
}

// The type is matched exactly after at most one leading "weapon_" is removed. For example
// "weapon_incgrenade" becomes "incgrenade" and gives IconInc, while "weapon_weapon_he" becomes
// "weapon_he", which matches nothing and gives IconGeneric. Case and leading spaces count, and an
// empty remainder is generic.
TEST_F(NadesHintHudSimTest, TheIconClassFollowsTheGrenadeTypeAsWritten) {
    struct Case {
        std::string_view type;
        std::string_view icon;
    };
    const Case kCases[] = {
        {"smoke", "IconSmoke"},
        {"weapon_smokegrenade", "IconSmoke"},
        {"flash", "IconFlash"},
        {"weapon_flashbang", "IconFlash"},
        {"he", "IconHe"},
        {"hegrenade", "IconHe"},
        {"grenade", "IconHe"},
        {"weapon_molotov", "IconMolotov"},
        {"incendiary", "IconInc"},
        {"weapon_incgrenade", "IconInc"},
        {"decoy", "IconDecoy"},
        {"Molotov", "IconGeneric"},
        {"weapon_", "IconGeneric"},
        {"WEAPON_decoy", "IconGeneric"},
        {" smoke", "IconGeneric"},
        {"", "IconGeneric"},
        {"weapon_weapon_he", "IconGeneric"},
    };
    NadesHintContent content = FullHintContent();
    // One panel for every case: each render switches the previous icon off.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.type);
        content.grenadeType = c.type;
        ASSERT_TRUE(hud_.RenderHintHud(owner_, content)) << status_.lastError;
        std::size_t on = 0;
        // The record is not cleared between cases, so this is the running state of the icon across
        // all renders so far. Going from smoke to flash has to turn IconSmoke off as well as
        // IconFlash on, or two icons would count as on.
        std::map<std::string, std::string> told = HintTold(Calls());
        for (const auto& [key, value] : told) {
            if (key.starts_with("class NadesHintIcon ") && value == "1") {
                ++on;
            }
        }
        EXPECT_EQ(on, 1U);
        EXPECT_EQ(told["class NadesHintIcon " + std::string(c.icon)], "1");
    }
}

// Follows one panel through its life, with serial and hintHideCount checked along the way: the
// render gives serial 1, the hide 2, the second showing 3 and the destroy 4.
TEST_F(NadesHintHudSimTest, HidingShowingAgainAndDestroying) {
    const entities::EntityHandle layout = RenderForOwner();
    const HudLayoutCall hide{
        HudLayoutCallKind::kHasClass, layout, 2, "NadesHintRoot", "Hidden", "", true};
    const HudLayoutCall show{
        HudLayoutCallKind::kHasClass, layout, 2, "NadesHintRoot", "Hidden", "", false};

    // Another slot's hide is not this panel's.
    hud_.HideHintHud(5, false);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(hud_.State().visible);

    // Hiding is a single class write on the root. The layout entity stays open with its texts,
    // which makes showing it again cheap.
    hud_.HideHintHud(2, false);
    EXPECT_EQ(Calls(), std::vector<HudLayoutCall>{hide});
    EXPECT_FALSE(hud_.State().visible);
    EXPECT_EQ(hud_.State().serial, 2U);
    EXPECT_EQ(hud_.State().shownSerial, 2U);
    EXPECT_EQ(status_.hintHideCount, 1U);

    // Hiding a hidden panel does nothing, not even the serial.
    hud_.HideHintHud(-1, false);
    EXPECT_EQ(Calls().size(), 1U);
    EXPECT_EQ(hud_.State().serial, 2U);
    EXPECT_EQ(status_.hintHideCount, 1U);

    // The same content shown again: only the root's class.
    engine_->HudLayouts().ClearRecords();
    // The texts and other classes are still remembered from before the hide, so just the root's
    // Hidden class differs.
    ASSERT_TRUE(hud_.RenderHintHud(owner_, FullHintContent()));
    EXPECT_EQ(Calls(), std::vector<HudLayoutCall>{show});
    EXPECT_TRUE(hud_.State().visible);
    EXPECT_EQ(hud_.State().shownSerial, 3U);

    // Destroying removes the layout, hidden or not; once gone there is nothing to destroy.
    engine_->HudLayouts().ClearRecords();
    hud_.HideHintHud(-1, true);
    EXPECT_FALSE(hud_.State().created);
    EXPECT_FALSE(hud_.State().visible);
    EXPECT_FALSE(IsLive(layout));
    EXPECT_EQ(customHud_.OpenLayoutCount(), 0U);
    // The layout is closed outright, so switching its Hidden class first would be wasted.
    EXPECT_TRUE(Calls().empty());
    // Destroying counts as a hide even though the panel was visible just before; the earlier plain
    // hide was the first of the two.
    EXPECT_EQ(status_.hintHideCount, 2U);
    hud_.HideHintHud(-1, true);
    EXPECT_EQ(status_.hintHideCount, 2U);
    EXPECT_EQ(hud_.State().serial, 4U);

    // The next render opens a new layout and tells it everything again.
    ASSERT_TRUE(hud_.RenderHintHud(owner_, FullHintContent()));
    EXPECT_TRUE(IsLive(hud_.State().hudId));
    // The remembered values must go with the old layout. If they were kept, this render would take
    // the content as unchanged and leave the new layout blank.
    EXPECT_EQ(Calls().size(), kHintFirstRenderCalls);

    // A hide without the custom HUD falls back to forgetting the panel.
    const entities::EntityHandle second = hud_.State().hudId;
    bindings_.customHud = nullptr;
    hud_.HideHintHud(2, false);
    EXPECT_FALSE(hud_.State().created);
    EXPECT_EQ(status_.hintHideCount, 3U);
    bindings_.customHud = &customHud_;
    // The panel forgot this layout while it had no service to close it with, so the test closes it
    // through the service directly.
    customHud_.CloseLayout(second);
}

// A class that a render also manages is compared with its remembered value and skipped when
// unchanged; any other class is passed on each time it is set.
TEST_F(NadesHintHudSimTest, SetHintHudClassRemembersThePanelsOwnClassesOnly) {
    std::string error;
    // With no panel there is no layout to write to, so the call reports failure and sends nothing.
    EXPECT_FALSE(hud_.SetHintHudClass("NadesHintRoot", "Compact", true, error));
    EXPECT_TRUE(Calls().empty());

    const entities::EntityHandle layout = RenderForOwner();
    const HudLayoutCall compact{
        HudLayoutCallKind::kHasClass, layout, 2, "NadesHintRoot", "Compact", "", true};
    const HudLayoutCall other{
        HudLayoutCallKind::kHasClass, layout, 2, "NadesHintTitle", "Highlight", "", true};
    // The first pass sends both classes. In the second, Compact is already remembered as on and is
    // skipped, while Highlight is sent again, giving three calls in all.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(hud_.SetHintHudClass("NadesHintRoot", "Compact", true, error)) << error;
        EXPECT_TRUE(hud_.SetHintHudClass("NadesHintTitle", "Highlight", true, error)) << error;
    }
    EXPECT_EQ(Calls(), (std::vector<HudLayoutCall>{compact, other, other}));
    // The render puts back what the content says.
    engine_->HudLayouts().ClearRecords();
    // The full content wants Compact off but the remembered value is on, so one correcting write
    // goes out. Highlight is not part of the content and is left alone.
    ASSERT_TRUE(hud_.RenderHintHud(owner_, FullHintContent()));
    EXPECT_EQ(Calls(), (std::vector<HudLayoutCall>{{HudLayoutCallKind::kHasClass, layout, 2,
                                                    "NadesHintRoot", "Compact", "", false}}));
}

// One NadesHintHud holds one panel. Rendering for a different player destroys the first layout,
// which counts as a hide, and then opens a new one that gets the full set of 26 calls addressed to
// slot 5.
TEST_F(NadesHintHudSimTest, AnotherPlayersRenderReplacesThePanel) {
    const entities::EntityHandle first = RenderForOwner();
    ASSERT_TRUE(hud_.RenderHintHud(other_, FullHintContent())) << status_.lastError;
    EXPECT_FALSE(IsLive(first));
    EXPECT_EQ(customHud_.OpenLayoutCount(), 1U);
    EXPECT_EQ(hud_.State().player, other_);
    EXPECT_EQ(status_.hintHideCount, 1U);
    const std::vector<HudLayoutCall>& calls = Calls();
    ASSERT_EQ(calls.size(), kHintFirstRenderCalls);
    EXPECT_EQ(calls.front(), (HudLayoutCall{HudLayoutCallKind::kInputCapture, hud_.State().hudId, 5,
                                            "", "", "", false}));
}

// Each case takes away one precondition of a render and expects false, no panel and no calls. The
// preconditions are put back after each case, so one refusal cannot be the cause of the next.
TEST_F(NadesHintHudSimTest, RefusedRendersSendNothing) {
    players::sim_fixture::PlayerSpec bot_spec;
    bot_spec.bot = true;
    const PlayerRef bot = AddPlayer(7, bot_spec).ref;
    struct Case {
        const char* what;
        std::function<void(NadesBindings&, NadesModuleStatus&, PlayerRef&)> change;
    };
    const Case kCases[] = {
        {"no session", [](NadesBindings&, NadesModuleStatus& s, PlayerRef&) { s.active = false; }},
        {"no custom HUD",
         [](NadesBindings& b, NadesModuleStatus&, PlayerRef&) { b.customHud = nullptr; }},
        {"a custom HUD that is not ready",
         [this](NadesBindings&, NadesModuleStatus&, PlayerRef&) { customHud_.Reset(); }},
        {"no player service",
         [](NadesBindings& b, NadesModuleStatus&, PlayerRef&) { b.players = nullptr; }},
        {"no game thread",
         [](NadesBindings& b, NadesModuleStatus&, PlayerRef&) { b.gameThread = 0; }},
        {"no slot", [](NadesBindings&, NadesModuleStatus&, PlayerRef& p) { p.slot = -1; }},
        {"a bot", [&bot](NadesBindings&, NadesModuleStatus&, PlayerRef& p) { p = bot; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Copied so that the case's change can be undone. status_ is not part of the copy, which
        // is why its active flag is set again separately below.
        const NadesBindings saved = bindings_;
        PlayerRef player = owner_;
        c.change(bindings_, status_, player);
        EXPECT_FALSE(hud_.RenderHintHud(player, FullHintContent()));
        EXPECT_FALSE(hud_.State().created);
        EXPECT_TRUE(Calls().empty());
        bindings_ = saved;
        status_.active = true;
        // Only the case that resets the custom HUD gets here; the service has to be prepared
        // again, or the later cases would be refused for the wrong reason.
        if (!customHud_.IsReady()) {
            std::string error;
            ASSERT_TRUE(
                customHud_.Prepare(interfaces_.ServerCodeAnchor(),
                                   interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                   &lifecycle_, entitySystem_.get(), os::CurrentThreadId(), error))
                << error;
        }
    }

    // Another thread: refused, the owner's panel left as it was.
    const entities::EntityHandle layout = RenderForOwner();
    // Starts as true so that the false checked below can only come from the call on the other
    // thread.
    bool rendered = true;
    NadesHintContent content = FullHintContent();
    // The text has to differ: an unchanged render sends nothing even when accepted, so the empty
    // record below would prove nothing.
    content.title = "changed";
    std::thread other([&] { rendered = hud_.RenderHintHud(owner_, content); });
    other.join();
    EXPECT_FALSE(rendered);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(hud_.State().hudId, layout);
    EXPECT_TRUE(hud_.State().visible);
}

// Takes the three ways a write or an open can fail, in turn. In each the panel ends up without
// state, so the next render starts from a new layout.
TEST_F(NadesHintHudSimTest, FailuresKeepTheErrorLogItAndLeaveNoPanel) {
    runtime::testing::LogCapture log;
    // The layout does not open (every custom HUD layout the server allows is taken): no panel
    // state; the next render tries again.
    std::vector<entities::EntityHandle> taken;
    std::string error;
    // Opens layouts until the service refuses one. The refusal's message stays in error, and the
    // panel's own attempt must then report that same text.
    for (std::optional<entities::EntityHandle> layout;
         (layout = customHud_.OpenLayout("test", NadesHintHud::kLayoutPath, error)).has_value();) {
        taken.push_back(*layout);
    }
    ASSERT_FALSE(taken.empty());
    EXPECT_FALSE(hud_.RenderHintHud(owner_, FullHintContent()));
    EXPECT_FALSE(hud_.State().created);
    EXPECT_EQ(status_.lastError, error);
    // Exactly one line: the test's own refused OpenLayout calls add nothing to the log, just the
    // panel's failed render does.
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_EQ(log.lines()[0],
              "[VORELIX] Nades navigation nades-hint-hud-create-failed: " + error + "\n");
    for (const entities::EntityHandle layout : taken) {
        customHud_.CloseLayout(layout);
    }

    // The layout gone behind the panel's back: the unchanged render sends nothing and succeeds,
    // the changed one fails its write, which destroys the panel.
    const entities::EntityHandle layout = RenderForOwner();
    customHud_.CloseLayout(layout);
    // Nothing differs from the remembered content, so no write is tried and the dead layout goes
    // unnoticed.
    EXPECT_TRUE(hud_.RenderHintHud(owner_, FullHintContent()));
    NadesHintContent content = FullHintContent();
    content.summary = "Run throw";
    // Reset so that the count below comes from the failed write alone.
    status_.hintHideCount = 0;
    EXPECT_FALSE(hud_.RenderHintHud(owner_, content));
    EXPECT_EQ(status_.lastError, "Custom HUD entity is no longer live.");
    EXPECT_EQ(log.lines().back(),
              "[VORELIX] Nades navigation nades-hint-hud-render-failed: Custom HUD entity is no "
              "longer live.\n");
    EXPECT_FALSE(hud_.State().created);
    EXPECT_EQ(status_.hintHideCount, 1U);

    // A hide that cannot switch the root's class destroys the panel instead.
    const entities::EntityHandle again = RenderForOwner(content);
    customHud_.CloseLayout(again);
    // The write of the Hidden class fails on the closed layout. Forgetting the panel is then the
    // only way to stop treating it as shown, and it counts as the second hide.
    hud_.HideHintHud(2, false);
    EXPECT_FALSE(hud_.State().created);
    EXPECT_EQ(status_.hintHideCount, 2U);
}

// Two sources can report an open menu: the menu service's session and the equipment panel query.
// Either one is enough to refuse a render for that slot, and slots outside the valid range count
// as having no menu.
TEST_F(NadesHintHudSimTest, AnOpenMenuHidesThePanel) {
    // The centre menu service's session and the equipment panel, each for its slot only.
    EXPECT_FALSE(hud_.IsMenuOpenForSlot(2));
    OpenCentreMenu(2);
    equipmentOpenSlot_ = 5;
    struct Case {
        std::int32_t slot;
        bool open;
    };
    for (const Case c :
         {Case{2, true}, Case{5, true}, Case{3, false}, Case{-1, false}, Case{64, false}}) {
        EXPECT_EQ(hud_.IsMenuOpenForSlot(c.slot), c.open) << c.slot;
    }
    equipmentOpenSlot_ = 64;  // out of the slots: never asked
    // The query would answer true for 64 here, so false shows that the range is checked before it
    // is called.
    EXPECT_FALSE(hud_.IsMenuOpenForSlot(64));

    // No panel is made while the menu is open; a shown one is hidden, not destroyed.
    EXPECT_FALSE(hud_.RenderHintHud(owner_, FullHintContent()));
    EXPECT_FALSE(hud_.State().created);
    std::string error;
    // Slot 2 is now free in both sources, since the equipment slot still stands at 64, so the
    // render in the next step is accepted.
    ASSERT_TRUE(menus_.Close(2, error)) << error;
    const entities::EntityHandle layout = RenderForOwner();
    equipmentOpenSlot_ = 2;
    // The refused render itself hides the panel that was already showing, so the caller does not
    // need a separate hide when a menu opens.
    EXPECT_FALSE(hud_.RenderHintHud(owner_, FullHintContent()));
    EXPECT_TRUE(hud_.State().created);
    EXPECT_FALSE(hud_.State().visible);
    EXPECT_EQ(Calls(), (std::vector<HudLayoutCall>{{HudLayoutCallKind::kHasClass, layout, 2,
                                                    "NadesHintRoot", "Hidden", "", true}}));
}

// Collects the panel ids and class names from real renders instead of listing them by hand, then
// looks each one up in the shipped files. A panel or class renamed on one side alone makes this
// fail.
TEST_F(NadesHintHudSimTest, TheLayoutAndStylesHoldEveryPanelAndClassTheCodeWrites) {
    // Every class the code can switch on comes by in these renders: each icon and the root's.
    std::vector<NadesHintContent> contents;
    for (const std::string_view type : {"smoke", "flash", "he", "molotov", "incendiary", "decoy"}) {
        NadesHintContent content = FullHintContent();
        content.grenadeType = type;
        contents.push_back(content);
    }
    NadesHintContent following;
    // Kind 2 with just a follow key switches on Following, Compact and SinglePrimary, and the
    // unset grenade type brings in IconGeneric, which the six types above do not.
    following.kind = 2;
    following.followText = "Follow grenade";
    contents.push_back(following);
    for (const NadesHintContent& content : contents) {
        ASSERT_TRUE(hud_.RenderHintHud(owner_, content)) << status_.lastError;
    }
    hud_.HideHintHud(-1, false);

    std::set<std::string> text_panels;
    std::set<std::string> panels;
    std::set<std::string> classes;
    for (const HudLayoutCall& call : Calls()) {
        if (call.kind == HudLayoutCallKind::kDialogVariable) {
            EXPECT_EQ(call.name, "text");
            text_panels.insert(call.panel);
            panels.insert(call.panel);
        } else if (call.kind == HudLayoutCallKind::kHasClass) {
            panels.insert(call.panel);
            // Classes written as off are collected too, as the stylesheet needs a rule for any
            // class the panel touches.
            classes.insert(call.name);
        }
    }
    // Eight text panels, the use, follow and replay rows, the icon and the root make 13; the
    // description, summary and instruction serve as both text and row. The 11 classes are Hidden,
    // seven icons and three more on the root. A new panel or class must change these counts.
    EXPECT_EQ(panels.size(), 13U);
    EXPECT_EQ(classes.size(), 11U);

    const std::filesystem::path content(VORELIX_PANORAMA_CONTENT_DIR);
    const std::string xml =
        testing::ReadWholeFile(content / "layout" / "custom_game" / "vorelix" / "nades_hint.xml");
    const std::string css =
        testing::ReadWholeFile(content / "styles" / "custom_game" / "vorelix" / "nades_hint.css");
    ASSERT_FALSE(xml.empty());
    ASSERT_FALSE(css.empty());
    EXPECT_NE(xml.find("styles/custom_game/vorelix/nades_hint.css"), std::string::npos);
    EXPECT_TRUE(NadesHintHud::kLayoutPath.ends_with("layout/custom_game/vorelix/nades_hint.xml"));
    for (const std::string& panel : panels) {
        const std::string_view element = panorama_text::ElementWithId(xml, panel);
        EXPECT_FALSE(element.empty()) << panel;
        if (text_panels.contains(panel)) {
            // Panorama fills {s:text} from the dialog variable named "text"; a label without it
            // would never show what the panel sends.
            EXPECT_NE(element.find("{s:text}"), std::string_view::npos) << element;
        }
    }
    for (const std::string& name : classes) {
        EXPECT_TRUE(panorama_text::HasStyleFor(css, name)) << name;
    }
}

}  // namespace
}  // namespace vorelix::nades
