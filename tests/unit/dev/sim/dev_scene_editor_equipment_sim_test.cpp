// The scene editor's answers to the equipment panel on the simulated server: the editor's own
// work and the wrong place refuse the panel, only the owner (or anyone while the draft has none)
// alive on T or CT opens it, and a pick is stored only once the weapon is in his hands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "training/loadout/weapon_catalog.h"
#include "unit/dev/sim/dev_scene_editor_sim_fixture.h"

namespace vorelix::dev {
namespace {

// These sentences are compared whole with EXPECT_EQ, so any change of wording in the editor fails
// here. This one answers five different states: a running try, an inactive editor, a draft of
// another map, a server on another map and a call from another thread.
constexpr std::string_view kEditorEquipmentTestUnavailable =
    "Editor equipment requires the active scene editor on the current map.";
constexpr std::string_view kEditorEquipmentTestOwner =
    "Editor equipment requires the current editor owner.";
// Answers both a spectator and a dead owner, so a caller cannot tell the two apart by the text.
constexpr std::string_view kEditorEquipmentTestLive =
    "Editor equipment requires a live human player.";
// One sentence for a slot out of range, a weapon of another slot, an unknown name and an empty
// name.
constexpr std::string_view kEditorEquipmentTestNotInCatalog =
    "Editor equipment selection is not in the weapon catalog.";
// Covers a running recording, a pending replay, a geometry capture and an open library request;
// none of the four has a sentence of its own.
constexpr std::string_view kEditorEquipmentTestBusy =
    "Finish capture, save any pending Replay and wait for scene library operations before "
    "changing equipment.";

class DevSceneEditorEquipmentSimTest : public DevSceneEditorSimTest {
  protected:
    void SetUp() override {
        DevSceneEditorSimTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the lines below would go on with a fixture that is only half built.
        if (HasFatalFailure()) {
            return;
        }
        // The editor prepared again with the shared loadout service bound, as the host binds it.
        DevSceneEditorServices services = editor_->Services();
        // The same loadout object that Stored() reads, so the tests see directly what the editor
        // writes to it.
        services.loadout = &others_.loadout;
        // Taken before the second Prepare and set again after it, so the editor ends up with the
        // start callback the base fixture gave it.
        DevSceneEditorModule::StartCallback start = editor_->StartTrainingCallback();
        editor_->Prepare(std::move(services),
                         interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                         &collisionRules_, &teleport_);
        editor_->SetStartCallback(std::move(start));
        // The map name has to match what the refusal test restores after each case, "de_dust2";
        // the draft and the server are both compared with the current map.
        editor_->OnMapBegin("de_dust2", 1);
        editor_->Configure(true, scenes_, false);
    }

    // The panel's state as the plug-in draws it; `error` holds the refusal.
    struct Panel {
        bool built = false;
        training::TrainingLoadoutWeapons selection;
        std::vector<training::WeaponCatalogRow> primary;
        std::vector<training::WeaponCatalogRow> secondary;
        std::vector<training::WeaponCatalogRow> knife;
        std::string error;

        // The error is left out on purpose: a refused panel is empty and still carries a sentence.
        bool Empty() const {
            return selection == training::TrainingLoadoutWeapons{} && primary.empty() &&
                   secondary.empty() && knife.empty();
        }
    };
    // Selection and primary rows start out filled, so a refusal that returned early without
    // clearing them would show up in Empty(). On success the leftover row also proves that the
    // lists are replaced: appending would make primary one row longer than its table.
    Panel BuildPanel() {
        Panel panel;
        // Stale outputs, as a panel drawn before leaves them.
        panel.selection.primary = "weapon_awp";
        panel.primary.push_back(training::kPrimaryWeaponRows.front());
        panel.error = "an earlier sentence";
        panel.built = editor_->BuildEquipmentState(panel.selection, panel.primary, panel.secondary,
                                                   panel.knife, panel.error);
        return panel;
    }

    // The slot is a plain number so that a test can pass one that is no WeaponSlot, such as 3. The
    // error starts with an old sentence, so a refusal that forgets to write its own comes back as
    // "an earlier sentence" and fails the comparison.
    std::string Pick(const players::PlayerRef& player, std::int32_t slot, std::string_view weapon) {
        std::string error = "an earlier sentence";
        if (editor_->ApplyEquipmentSelection(player, static_cast<training::WeaponSlot>(slot),
                                             weapon, error)) {
            return "taken";
        }
        return error;
    }
    // Asks only whether the player may open the panel; it claims nothing, so a test that needs a
    // new owner has to call ClaimOwnerForEquipment itself.
    std::string Opens(const players::PlayerRef& player) {
        std::string error = "an earlier sentence";
        return editor_->CheckEquipmentOwner(player, error) ? "opens" : error;
    }

    // Looks at the weapons the player carries on the simulated server, not at the loadout service,
    // so together with Stored() it tells a weapon given from a choice merely remembered.
    bool Holds(const players::PlayerRef& player, std::string_view weapon) {
        const testing::DrillsSimLines held = Weapons(player);
        return std::find(held.begin(), held.end(), weapon) != held.end();
    }
    // The order follows the slot numbers used with Pick: 0 primary, 1 secondary, 2 knife.
    std::vector<std::string> Stored() const {
        return {others_.loadout.StoredPrimary(), others_.loadout.StoredSecondary(),
                others_.loadout.StoredKnife()};
    }
};

TEST_F(DevSceneEditorEquipmentSimTest, TheEditorsWorkAndPlaceRefuseThePanel) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    using Arrange = std::function<void(DevSceneEditorModule&)>;
    struct Case {
        std::string_view name;
        Arrange arrange;
        // Set for the one case where the state is fine and the calling thread alone is the reason
        // to refuse.
        bool otherThread;
        std::string_view error;  // empty: the panel is built
    };
    // Each row departs from a working editor in one respect. A draft with an empty map name still
    // opens the panel, while one that names another map does not.
    const Case cases[] = {
        {"editing on the map", [](DevSceneEditorModule&) {}, false, ""},
        {"an empty draft map", [](DevSceneEditorModule& e) { Access::Draft(e).map.clear(); }, false,
         ""},
        {"recording", [](DevSceneEditorModule& e) { Access::Recording(e).recording.emplace(); },
         false, kEditorEquipmentTestBusy},
        {"pending replay",
         [](DevSceneEditorModule& e) { Access::Recording(e).pendingReplay.emplace(); }, false,
         kEditorEquipmentTestBusy},
        {"geometry capture",
         [](DevSceneEditorModule& e) { Access::Geometry(e).geometryCapture = 1; }, false,
         kEditorEquipmentTestBusy},
        {"library request",
         [](DevSceneEditorModule& e) { Access::Library(e).pendingRequestId = "request-1"; }, false,
         kEditorEquipmentTestBusy},
        {"try session", [](DevSceneEditorModule& e) { Access::TrySession(e).emplace(); }, false,
         kEditorEquipmentTestUnavailable},
        {"inactive", [](DevSceneEditorModule& e) { Access::Active(e) = false; }, false,
         kEditorEquipmentTestUnavailable},
        {"a draft of another map",
         [](DevSceneEditorModule& e) { Access::Draft(e).map = "de_inferno"; }, false,
         kEditorEquipmentTestUnavailable},
        {"the server on another map",
         [this](DevSceneEditorModule&) { engine_->GameServer().mapName = "de_inferno"; }, false,
         kEditorEquipmentTestUnavailable},
        {"another thread", [](DevSceneEditorModule&) {}, true, kEditorEquipmentTestUnavailable},
    };
    // All cases share one editor, so the end of the loop puts back every field an arrange step may
    // have touched, whichever case ran. A new case that changes something else needs its own reset
    // there, or it leaks into the rows after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*editor_);
        Panel panel;
        if (c.otherThread) {
            // The join comes before the panel is read, so the two threads never use it at the same
            // time.
            std::thread caller([&] { panel = BuildPanel(); });
            caller.join();
        } else {
            panel = BuildPanel();
        }
        // A refusal must hold in all three respects: not built, the right sentence, and nothing
        // left in the outputs. For a built panel the expected error is empty, so the old sentence
        // must have been wiped as well.
        EXPECT_EQ(panel.built, c.error.empty());
        EXPECT_EQ(panel.error, c.error);
        EXPECT_EQ(panel.Empty(), !c.error.empty());
        // The other-thread row is left out because Opens would run here on the test's own thread,
        // where nothing stands against opening.
        if (!c.error.empty() && !c.otherThread) {
            // The open hook answers the same for the owner.
            EXPECT_EQ(Opens(author), c.error);
        }
        // Back to an editor editing on de_dust2.
        Access::Recording(*editor_).recording.reset();
        Access::Recording(*editor_).pendingReplay.reset();
        Access::Geometry(*editor_).geometryCapture = kNoGeometryCapture;
        Access::Library(*editor_).pendingRequestId.clear();
        Access::TrySession(*editor_).reset();
        Access::Active(*editor_) = true;
        Access::Draft(*editor_).map = "de_dust2";
        engine_->GameServer().mapName = "de_dust2";
    }
}

TEST_F(DevSceneEditorEquipmentSimTest, ThePanelOffersTheWholeCatalogueAndTheStoredChoice) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    // A choice stored before (by any module) is the current loadout.
    ASSERT_TRUE(others_.loadout.SetSlot("PreAim", training::WeaponSlot::kPrimary, "weapon_m4a1"));
    const Panel panel = BuildPanel();
    ASSERT_TRUE(panel.built) << panel.error;
    EXPECT_EQ(panel.error, "");
    // Only the primary was stored by this test; the pistol and the knife are what the panel
    // reports for slots nobody has picked.
    EXPECT_EQ(panel.selection, (training::TrainingLoadoutWeapons{
                                   "weapon_m4a1", std::string("weapon_deagle"), "weapon_knife"}));
    // The pairs point into `panel`, which therefore has to outlive the loop.
    const std::pair<const std::vector<training::WeaponCatalogRow>*, training::WeaponSlot> lists[] =
        {{&panel.primary, training::WeaponSlot::kPrimary},
         {&panel.secondary, training::WeaponSlot::kSecondary},
         {&panel.knife, training::WeaponSlot::kKnife}};
    for (const auto& [rows, slot] : lists) {
        const auto table = training::WeaponCatalog::Table(slot);
        // Fatal because the loop below indexes the rows by the table's size. It also catches the
        // stale row BuildPanel put into the primary list.
        ASSERT_EQ(rows->size(), table.size()) << static_cast<int>(slot);
        for (std::size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ((*rows)[i].className, table[i].className);
        }
    }
}

TEST_F(DevSceneEditorEquipmentSimTest, OnlyTheOwnerAliveOnATeamOpensThePanel) {
    const players::PlayerRef author = Author();
    const players::PlayerRef other = Author("other");
    const players::PlayerRef watcher = JoinSpectator("watcher");
    StartEditing(author);
    EXPECT_EQ(Opens(author), "opens");
    EXPECT_EQ(Opens(other), kEditorEquipmentTestOwner);
    // The owner check holds for the pick as well as for opening, so a player who skips the panel
    // and picks directly gets no further.
    EXPECT_EQ(Pick(other, 0, "weapon_m4a1"), kEditorEquipmentTestOwner);

    // Without an owner any live human on T or CT opens it and, claiming it, becomes the owner;
    // a pick still needs one.
    Access::Owner(*editor_).reset();
    // The author could open the panel in this state, yet his pick is refused: opening tolerates a
    // missing owner, storing a weapon does not.
    EXPECT_EQ(Pick(author, 0, "weapon_m4a1"), kEditorEquipmentTestOwner);
    EXPECT_EQ(Opens(watcher), kEditorEquipmentTestLive);
    // A stale session: the player service's own sentence.
    const std::string stale = Opens(players::PlayerRef{other.slot, other.sessionId + 99});
    // The exact words belong to the player service and are not pinned here. It is enough that the
    // call is refused, says something, and does not blame a player who is not alive.
    EXPECT_NE(stale, "opens");
    EXPECT_NE(stale, kEditorEquipmentTestLive);
    EXPECT_FALSE(stale.empty());
    ASSERT_EQ(Opens(other), "opens");
    // From here the roles are swapped: the author who started the session is refused and the other
    // player's pick is taken.
    editor_->ClaimOwnerForEquipment(other);
    EXPECT_EQ(Pick(author, 0, "weapon_m4a1"), kEditorEquipmentTestOwner);
    EXPECT_EQ(Pick(other, 0, "weapon_m4a1"), "taken");

    // A dead owner is refused.
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(other.slot, error)) << error;
    EXPECT_EQ(Opens(other), kEditorEquipmentTestLive);
    EXPECT_EQ(Pick(other, 0, "weapon_awp"), kEditorEquipmentTestLive);
    // The refused awp leaves the rifle he picked while he was alive.
    EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_m4a1");
}

TEST_F(DevSceneEditorEquipmentSimTest, APickIsStoredOnlyOnceItIsInHisHands) {
    const players::PlayerRef author = Author();
    StartEditing(author);
    ASSERT_EQ(Pick(author, 0, "weapon_m4a1"), "taken");
    EXPECT_TRUE(Holds(author, "weapon_m4a1"));
    ASSERT_EQ(Pick(author, 2, "weapon_knife_karambit"), "taken");
    // The baseline for every refusal below. The pistol was never picked, so it shows that picks
    // for slots 0 and 2 leave slot 1 alone.
    const std::vector<std::string> before = Stored();
    EXPECT_EQ(before,
              (std::vector<std::string>{"weapon_m4a1", "weapon_deagle", "weapon_knife_karambit"}));

    struct Refusal {
        std::int32_t slot;
        std::string_view weapon;
    };
    // One row for each way to miss the catalogue: a slot past the knife's 2, a real pistol asked
    // for as a primary, a name that does not exist, and no name at all.
    constexpr Refusal kRefused[] = {
        {3, "weapon_ak47"},
        {0, "weapon_deagle"},
        {1, "weapon_bogus"},
        {2, ""},
    };
    for (const Refusal& r : kRefused) {
        SCOPED_TRACE(std::to_string(r.slot) + " " + std::string(r.weapon));
        EXPECT_EQ(Pick(author, r.slot, r.weapon), kEditorEquipmentTestNotInCatalog);
        EXPECT_EQ(Stored(), before);
    }

    // The game refuses to put the new weapon in his hand: the stored choice stays the old one.
    engine_->Server().Weapons().RefuseSelection(true);
    // The answer is kept and checked after the refusal is switched off, so the simulated server is
    // back to normal for the later pick.
    const std::string failed = Pick(author, 0, "weapon_awp");
    engine_->Server().Weapons().RefuseSelection(false);
    // The engine's own sentence reaches the caller unchanged instead of one of the editor's.
    EXPECT_EQ(failed, "The engine rejected player weapon selection.");
    EXPECT_EQ(Stored(), before);
    // The panel is asked too, since it must go on showing the stored rifle and not the awp that
    // failed.
    EXPECT_EQ(BuildPanel().selection.primary, "weapon_m4a1");

    // The next pick goes through.
    ASSERT_EQ(Pick(author, 1, "weapon_usp_silencer"), "taken");
    // Proves that the failed pick left nothing behind that blocks a later one, here in another
    // slot.
    EXPECT_TRUE(Holds(author, "weapon_usp_silencer"));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"weapon_m4a1", "weapon_usp_silencer",
                                                  "weapon_knife_karambit"}));
}

}  // namespace
}  // namespace vorelix::dev
