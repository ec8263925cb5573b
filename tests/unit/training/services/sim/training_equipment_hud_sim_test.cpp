// The equipment panel on the simulated server with a running training session and the shipped
// English texts: Toggle's choice of player and its refusals, the panel drawn through the write
// cache, clicks from the client's custom HUD acting on the next frame, weapon results, Refresh's
// close reasons, and the layout and style files holding every id and class the code writes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "os/thread.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "runtime/main_thread_dispatcher.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/services/training_equipment_hud.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_coordinator.h"
#include "training/session/training_event_publisher.h"
#include "training/session/training_module_registry.h"
#include "ui/custom_hud_click.h"
#include "ui/custom_hud_service.h"
#include "ui/hud_service.h"
#include "ui/menu_service.h"
#include "ui/menu_session_handle.h"
#include "unit/golden_file.h"
#include "unit/hud_layout_contract.h"
#include "unit/players/sim/player_sim_fixture.h"
#include "unit/runtime/log_capture.h"
#include "unit/training/named_training_module.h"

namespace vorelix::training {
namespace {

using sim::server::HudLayoutCall;
using sim::server::HudLayoutCallKind;

constexpr std::uint64_t kMap = 1;  // the entity system's generation, which clicks carry

using NamedModule = fixtures::NamedTrainingModule;

// Accepts each event and leaves the error string untouched, so a session's start or stop in these
// tests can't fail because its events were refused.
class EquipmentAcceptingSender final : public TrainingEventSender {
  public:
    bool Send(std::string_view, std::string_view, bool, std::string&) override { return true; }
};

// Packs a handle into the form SendClick takes: the low 14 bits stay, and the ten bits from bit 15
// move down to bit 14. For index 5 and serial 3 the handle is 98309 (0x18005) and the result 49157
// (0xC005). Bit 14 and the bits from 25 up are dropped, so handles that differ only there pack
// alike.
std::uint32_t PackedOf(entities::EntityHandle handle) {
    return (handle & 0x3FFF) | (((handle >> 15) & 0x3FF) << 14);
}

// Builds the whole log line with its newline, because PanelLines returns captured lines unchanged
// and the tests compare them for equality.
std::string ClosedLine(std::int32_t slot, entities::EntityHandle handle, std::string_view reason) {
    return "[VORELIX] equipment-hud closed slot=" + std::to_string(slot) +
           " handle=" + std::to_string(handle) + " reason=" + std::string(reason) + "\n";
}

// Expected record of a text written to a panel. The fields are positional: the variable's name is
// the constant "text", the value follows it, and the trailing flag stays false because only class
// and capture records use it.
HudLayoutCall Text(entities::EntityHandle handle, std::int32_t slot, std::string panel,
                   std::string value) {
    return {HudLayoutCallKind::kDialogVariable,
            handle,
            slot,
            std::move(panel),
            "text",
            std::move(value),
            false};
}

// Expected record of a class switched on or off. The class name sits where Text has its variable
// name, and the value stays empty, so a whole record can be compared with ==.
HudLayoutCall Class(entities::EntityHandle handle, std::int32_t slot, std::string panel,
                    std::string name, bool on) {
    return {HudLayoutCallKind::kHasClass, handle, slot, std::move(panel), std::move(name), "", on};
}

// Expected record of the input capture being taken or released. It belongs to the layout as a
// whole, so panel, name and value are empty.
HudLayoutCall Capture(entities::EntityHandle handle, std::int32_t slot, bool on) {
    return {HudLayoutCallKind::kInputCapture, handle, slot, "", "", "", on};
}

// Wires the panel to real HUD, menu, localizer and coordinator objects over the simulated server.
// Only the module host is replaced: PrepareHud's callbacks answer from selection_, secondary_ and
// the three error strings, and write each request to journal_.
class TrainingEquipmentHudSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because the lines below use its interfaces_, entitySystem_
        // and lifecycle_.
        PlayerServiceSimTest::SetUp();
        std::string error;
        ASSERT_TRUE(customHud_.Prepare(interfaces_.ServerCodeAnchor(),
                                       interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                                       &lifecycle_, entitySystem_.get(), os::CurrentThreadId(),
                                       error))
            << error;
        // The handler reaches hud_ when a click arrives, not when it is subscribed, so subscribing
        // before PrepareHud is fine. A result of 0 means that the subscription failed.
        ASSERT_NE(customHud_.SubscribeClicks(
                      group_, [this](const ui::CustomHudClick& click) { hud_.HandleClick(click); }),
                  0U);
        hudText_.Prepare(interfaces_, os::CurrentThreadId());
        menus_.Prepare(nullptr, os::CurrentThreadId());
        menus_.SetMapGeneration(kMap);
        // Loads the shipped English bundle, so the expected texts follow the product's wording and
        // a key's absence from it can show up in a test.
        ASSERT_TRUE(
            localizer_.StoreBundle("en", testing::ReadWholeFile(VORELIX_ENGLISH_BUNDLE), error))
            << error;
        for (NamedModule& module : modules_) {
            ASSERT_TRUE(registry_.Register(&module));
        }
        publisher_.Bind(&sender_);
        coordinator_.Bind(&registry_, &publisher_, os::CurrentThreadId());
        // Gives the same default availability for every module, so whether a session starts
        // doesn't depend on map data.
        coordinator_.SetAvailabilityCheck([](std::string_view) { return TrainingAvailability{}; });
        // The coordinator, the menus and map_ all get kMap. A panel remembers the generation it
        // was opened under, so these have to agree at the start.
        coordinator_.OnMapActivated("de_dust2", kMap);
        PrepareHud();
    }

    void TearDown() override {
        // The panel goes first: resetting it closes an open layout, which still needs customHud_.
        // Clearing the dispatcher next drops clicks that were posted but not run, before the
        // services they would use are reset.
        hud_.Reset();
        dispatcher_.Clear();
        coordinator_.Shutdown();
        menus_.Reset();
        hudText_.Reset();
        customHud_.Reset();
        PlayerServiceSimTest::TearDown();
    }

    void PrepareHud() {
        // The map is supplied by a callback that copies map_ at the time of asking, so a test can
        // end or change the map just by editing the member. The callbacks capture this, so hud_
        // must not use them once the fixture is gone.
        hud_.Prepare(
            &customHud_, &players_, &hudText_, &localizer_, &coordinator_, [this] { return map_; },
            &menus_, &dispatcher_,
            [this](std::string_view module, players::PlayerRef player, std::string& error) {
                // Written before the answer is decided, so a refused check shows in the journal
                // too. The tests use this to tell how far an opening got.
                journal_.push_back("open-check " + std::string(module) + " " +
                                   std::to_string(player.slot));
                // An empty openCheckError_ means that opening is allowed; other text refuses it
                // and becomes the error the panel reports.
                error = openCheckError_;
                return error.empty();
            },
            [this](std::string_view module, TrainingEquipmentView& view, std::string& error) {
                return ReadView(module, view, error);
            },
            [this](std::string_view module, players::PlayerRef player, EquipmentSlotKind kind,
                   std::string_view weapon, std::string& error) {
                // The slot kind is journalled as its number, so a karambit chosen by the player in
                // slot 0 gives "equip PreAim 0 2 weapon_knife_karambit", and a primary has 0 in
                // place of the 2.
                journal_.push_back(
                    "equip " + std::string(module) + " " + std::to_string(player.slot) + " " +
                    std::to_string(static_cast<int>(kind)) + " " + std::string(weapon));
                // A refusal returns before the selection is touched, so a failed equip leaves the
                // next view showing the old weapon.
                error = applyError_;
                if (!error.empty()) {
                    return false;
                }
                // The secondary lives in the fixture's own secondary_, because selection_ starts
                // with no secondary and the reference needs a plain string to bind to in each
                // branch.
                std::string& chosen = kind == EquipmentSlotKind::kPrimary ? selection_.primary
                                      : kind == EquipmentSlotKind::kKnife ? selection_.knife
                                                                          : secondary_;
                // Storing the choice here is what makes the next ReadView return it, and so what
                // moves the panel's selection after a click.
                chosen = weapon;
                return true;
            });
    }

    // The module's equipment as the module host gives it: the catalogue's choices for the
    // module and the player's current weapons (no secondary where the module has none).
    bool ReadView(std::string_view module, TrainingEquipmentView& view, std::string& error) {
        // Journalled ahead of the failure check, so a failed read counts as a read.
        journal_.push_back("read " + std::string(module));
        if (!readError_.empty()) {
            error = readError_;
            return false;
        }
        view.primary = selection_.primary;
        // Cleared first so that a reused view can't keep a secondary from an earlier read; it is
        // filled again only if the catalogue gives the module that slot. For SprayControl it stays
        // empty.
        view.secondary.reset();
        if (WeaponCatalog::SlotAvailable(module, WeaponSlot::kSecondary)) {
            view.secondary = secondary_;
        }
        view.knife = selection_.knife;
        // The chain stops at the first list that fails, so error holds that failure and isn't
        // overwritten by a later list.
        return WeaponCatalog::ListChoices(module, WeaponSlot::kPrimary, view.primaries, error) &&
               WeaponCatalog::ListChoices(module, WeaponSlot::kSecondary, view.secondaries,
                                          error) &&
               WeaponCatalog::ListChoices(module, WeaponSlot::kKnife, view.knives, error);
    }

    // An ASSERT in a helper returns from the helper alone: after a failed start the test is marked
    // failed but carries on with its next line.
    void StartSession(std::string_view module) {
        StartTrainingPayload payload;
        payload.module = std::string(module);
        payload.map = "de_dust2";
        payload.locale = "en";
        std::string error;
        ASSERT_TRUE(coordinator_.Start(payload, error)) << error;
    }

    // `module`'s session, its trainee (slot 0 unless others joined first) and his panel open.
    players::PlayerRef OpenFor(std::string_view module) {
        // The session has to run before Toggle, which refuses without one. The trainee must also
        // be the only living human at that point, or the choice of player is ambiguous.
        StartSession(module);
        const players::PlayerRef trainee = JoinSpawned("trainee", false);
        // EXPECT rather than ASSERT, because this function returns a value and ASSERT works only
        // in functions returning void.
        EXPECT_TRUE(hud_.Toggle(true));
        // Drops the opening draw and its journal entries, so a test can compare Calls() and
        // journal_ whole with what its own action caused. LastTexts and ClassOn then see only
        // changes made after opening.
        engine_->HudLayouts().ClearRecords();
        journal_.clear();
        return trainee;
    }

    // Read from the current panel, so a test that closes the panel copies the handle beforehand
    // for the line it expects.
    entities::EntityHandle Handle() const { return hud_.Panel().handle; }

    // A click from the client through the custom HUD's hook, run on the next frame.
    void ClientClick(std::int32_t slot, std::string_view button) {
        // Sending only posts the work; Drain stands for the next frame and runs it. The last
        // argument picks the unwrapped form of the message.
        ASSERT_TRUE(engine_->ClientMessages().SendClick(slot, PackedOf(Handle()), button, false));
        dispatcher_.Drain();
    }

    // A click that matches the open panel in slot, handle and map. Tests pass it straight to
    // HandleClick, or alter one field first, to reach checks that a click through the hook would
    // not.
    ui::CustomHudClick ClickOf(std::string_view button) const {
        return {hud_.Panel().player.slot, Handle(), kMap, button};
    }

    const std::vector<HudLayoutCall>& Calls() { return engine_->HudLayouts().Calls(); }

    // The last text each panel was given, over every call recorded.
    std::map<std::string, std::string> LastTexts() {
        // Later calls overwrite earlier ones: a value written as "AK-47" and then "M4A4" comes
        // back as "M4A4". A panel not written since the last ClearRecords has no entry, and
        // indexing the map then gives an empty string.
        std::map<std::string, std::string> texts;
        for (const HudLayoutCall& call : Calls()) {
            if (call.kind == HudLayoutCallKind::kDialogVariable) {
                texts[call.panel] = call.value;
            }
        }
        return texts;
    }

    // The panels whose class `name` was last switched on.
    std::set<std::string> ClassOn(std::string_view name) {
        // Keeps the last state for each panel before collecting. With Selected put on
        // equipment_primary_0, then taken off it and put on equipment_primary_1, only the second
        // is returned. A class never recorded and one switched off look the same here.
        std::map<std::string, bool> state;
        for (const HudLayoutCall& call : Calls()) {
            if (call.kind == HudLayoutCallKind::kHasClass && call.name == name) {
                state[call.panel] = call.on;
            }
        }
        std::set<std::string> on;
        for (const auto& [panel, set] : state) {
            if (set) {
                on.insert(panel);
            }
        }
        return on;
    }

    // Placeholders stay as they are in the bundle, such as "Equipped {0}.", since no arguments are
    // passed.
    std::string English(std::string_view key) { return localizer_.Translate("en", key); }

    // Keeps only the panel's own lines, so log output from the session, the players or the menus
    // doesn't upset an exact comparison.
    static std::vector<std::string> PanelLines(const runtime::testing::LogCapture& log) {
        std::vector<std::string> lines;
        for (const std::string& line : log.lines()) {
            if (line.find("equipment-hud") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    ui::CustomHudService customHud_;
    hooks::HookRegistry hookRegistry_;
    // Declared after hookRegistry_, which it refers to, so it is also destroyed before it.
    hooks::HookGroup group_{hookRegistry_, "framework.core"};
    ui::HudService hudText_;
    ui::MenuService menus_;
    i18n::Localizer localizer_;
    // The first three modules offer the equipment panel in these tests; DevBotPool has a session
    // but no panel and serves the refusal case.
    std::array<NamedModule, 4> modules_{NamedModule("PreAim"), NamedModule("SprayControl"),
                                        NamedModule("SniperTraining"), NamedModule("DevBotPool")};
    TrainingModuleRegistry registry_;
    EquipmentAcceptingSender sender_;
    TrainingEventPublisher publisher_;
    TrainingCoordinator coordinator_;
    runtime::MainThreadDispatcher dispatcher_;
    // Active, with the generation the coordinator was given. Changing either member makes the
    // panel see another map context.
    ActiveMapState map_{true, kMap};
    TrainingLoadoutWeapons selection_{"weapon_ak47", std::nullopt, "weapon_knife"};
    std::string secondary_ = "weapon_deagle";
    // These three make the view reader, the open check and the equip call fail with their text;
    // empty means success.
    std::string readError_;
    std::string openCheckError_;
    std::string applyError_;
    // The order of calls to the module host callbacks, which shows both what the panel asked for
    // and where it stopped.
    std::vector<std::string> journal_;
    // Declared last and so destroyed first, while the services it was given pointers to still
    // exist.
    TrainingEquipmentHud hud_;
};

TEST_F(TrainingEquipmentHudSimTest, ToggleOpensForTheOneHumanAndAnUnchangedViewSendsNothing) {
    StartSession("PreAim");
    // The bot joins ahead of the trainee, so taking simply the first player would pick the wrong
    // one.
    JoinSpawned("bot", true);
    const players::PlayerRef trainee = JoinSpawned("trainee", false);
    runtime::testing::LogCapture log;
    ASSERT_TRUE(hud_.Toggle(true));

    const entities::EntityHandle handle = Handle();
    EXPECT_EQ(
        PanelLines(log),
        std::vector<std::string>{
            "[VORELIX] equipment-hud opened slot=" + std::to_string(trainee.slot) +
            " handle=" + std::to_string(handle) + " module=PreAim layout=training_equipment\n"});
    // The view is read before the open check is asked, so a module whose view can't be read never
    // gets the check.
    EXPECT_EQ(journal_, (std::vector<std::string>{
                            "read PreAim", "open-check PreAim " + std::to_string(trainee.slot)}));
    EXPECT_EQ(customHud_.OpenLayoutCount(), 1U);
    EXPECT_EQ(entitySystem_->GetDesignerName(handle).value_or(""), "custom_hud_layout");
    const TrainingEquipmentPanel& panel = hud_.Panel();
    EXPECT_EQ(panel.player.slot, trainee.slot);
    EXPECT_EQ(panel.player.sessionId, trainee.sessionId);
    EXPECT_EQ(panel.mapGeneration, kMap);
    EXPECT_EQ(panel.sessionValue, coordinator_.Session()->sessionId);
    EXPECT_EQ(panel.moduleName, "PreAim");

    // Everything went to the trainee's layout; the input capture came last.
    for (const HudLayoutCall& call : Calls()) {
        EXPECT_EQ(call.entity, handle) << call.panel;
        EXPECT_EQ(call.slot, trainee.slot) << call.panel;
    }
    // Stops here if nothing was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().back(), Capture(handle, trainee.slot, true));
    std::map<std::string, std::string> texts = LastTexts();
    EXPECT_EQ(texts["EquipmentTitle"], English("training.equipment.title"));
    EXPECT_EQ(texts["EquipmentDescription"], English("training.equipment.description"));
    EXPECT_EQ(texts["EquipmentPrimaryValue"], "AK-47");
    EXPECT_EQ(texts["EquipmentSecondaryValue"], "Desert Eagle");
    EXPECT_EQ(texts["EquipmentKnifeValue"], "Default Knife");
    EXPECT_EQ(texts["EquipmentPrimaryName7"], "AWP");
    EXPECT_EQ(texts["EquipmentKnifeName2"], "Karambit");
    EXPECT_EQ(texts["EquipmentFeedback"], "");
    // One choice in each slot plus the active tab. The indexes follow the catalogue's order, where
    // AK-47, Desert Eagle and the default knife come first, matching the fixture's starting
    // selection.
    EXPECT_EQ(ClassOn("Selected"),
              (std::set<std::string>{"equipment_primary_0", "equipment_secondary_0",
                                     "equipment_knife_0", "equipment_tab_weapons"}));
    EXPECT_EQ(ClassOn("Unavailable"), std::set<std::string>{});
    // The panel opens on the weapons tab, so the knives grid is the hidden one.
    EXPECT_EQ(ClassOn("Hidden"), std::set<std::string>{"EquipmentKnivesGrid"});
    EXPECT_EQ(ClassOn("Error"), std::set<std::string>{});

    // Drawn again from the same view: the write cache sends nothing.
    engine_->HudLayouts().ClearRecords();
    // A fresh view with equal contents rather than the same object, so the silence below comes
    // from comparing what would be written.
    TrainingEquipmentView view;
    std::string error;
    ASSERT_TRUE(ReadView("PreAim", view, error)) << error;
    ASSERT_TRUE(hud_.RenderTab(view, error)) << error;
    EXPECT_TRUE(Calls().empty());
}

TEST_F(TrainingEquipmentHudSimTest, AViewWithoutASecondarySelectsNoneAndShowsTheModulesRule) {
    StartSession("SprayControl");
    JoinSpawned("trainee", false);
    ASSERT_TRUE(hud_.Toggle(true));
    std::map<std::string, std::string> texts = LastTexts();
    EXPECT_EQ(texts["EquipmentSecondaryValue"], English("training.equipment.none"));
    EXPECT_EQ(texts["EquipmentDescription"], English("training.equipment.restrictionSpray"));
    // The weapons tab is in this set too, so the check is on the button prefix and not on the
    // set's size.
    for (const std::string& panel : ClassOn("Selected")) {
        EXPECT_EQ(panel.find("equipment_secondary_"), std::string::npos) << panel;
    }
    // The module admits no secondary and, of the primaries, rifles and SMGs only.
    const std::set<std::string> unavailable = ClassOn("Unavailable");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(unavailable.count("equipment_secondary_" + std::to_string(i)), 1U) << i;
    }
    // Index 7 is the AWP, which this module refuses, and index 0 the AK-47, a rifle it admits.
    // Checking both shows that the class follows the weapon and isn't put on the whole slot.
    EXPECT_EQ(unavailable.count("equipment_primary_7"), 1U);
    EXPECT_EQ(unavailable.count("equipment_primary_0"), 0U);
}

TEST_F(TrainingEquipmentHudSimTest, ToggleRefusesWithoutItsContextAndLogsNothing) {
    const players::PlayerRef trainee = JoinSpawned("trainee", false);
    runtime::testing::LogCapture log;
    std::string error;
    struct Case {
        const char* what;
        std::function<void()> before;
        bool allowOpen;
    };
    // The cases build on each other and their order matters: the PreAim session started in the
    // third stays for those after it, so that from there on the map, the trainee's death or the
    // lack of a human is the one thing that stops the panel.
    const Case cases[] = {
        {"no session", [] {}, true},
        {"a module without the panel", [this] { StartSession("DevBotPool"); }, true},
        {"opening not allowed", [this] { StartSession("PreAim"); }, false},
        {"no active map", [this] { map_.active = false; }, true},
        {"a dead trainee",
         [&] {
             // Undoes the previous case, so the refusal here is due to the trainee's death and not
             // to the map.
             map_.active = true;
             ASSERT_TRUE(engine_->Server().Kill(trainee.slot, error)) << error;
         },
         true},
        {"only a bot alive",
         [&] {
             ASSERT_TRUE(engine_->Server().Disconnect(trainee.slot, 0, error)) << error;
             // Ends the trainee's session in the player service as well as his connection, leaving
             // the bot as the only candidate.
             players_.EndSession(trainee.slot);
             JoinSpawned("bot", true);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        EXPECT_FALSE(hud_.Toggle(c.allowOpen));
        EXPECT_FALSE(hud_.IsOpen());
    }
    EXPECT_TRUE(PanelLines(log).empty());
    // Not even a view was read: the refusals come before the module host is asked for anything.
    EXPECT_TRUE(journal_.empty());
    EXPECT_EQ(customHud_.OpenLayoutCount(), 0U);
    EXPECT_TRUE(Calls().empty());

    // The same context with a human again opens the panel; unprepared, nothing opens.
    JoinSpawned("human", false);
    // The bot is still connected, so this also shows that a bot beside one human doesn't make the
    // choice ambiguous.
    EXPECT_TRUE(hud_.Toggle(true));
    hud_.Reset();
    EXPECT_FALSE(hud_.IsPrepared());
    EXPECT_FALSE(hud_.Toggle(true));
}

TEST_F(TrainingEquipmentHudSimTest, TwoValidHumansGiveTheAmbiguousPlayerLineAndNoPanel) {
    StartSession("PreAim");
    JoinSpawned("first", false);
    JoinSpawned("second", false);
    runtime::testing::LogCapture log;
    EXPECT_FALSE(hud_.Toggle(true));
    // Unlike the other refusals this one is logged, but it too comes before the view is read.
    EXPECT_EQ(PanelLines(log), std::vector<std::string>{
                                   "[VORELIX] equipment-hud open rejected: ambiguous-player\n"});
    EXPECT_TRUE(journal_.empty());
    EXPECT_EQ(customHud_.OpenLayoutCount(), 0U);
}

TEST_F(TrainingEquipmentHudSimTest, AnOpenFailureTellsThePlayerAndLeavesNoPanel) {
    StartSession("PreAim");
    const players::PlayerRef trainee = JoinSpawned("trainee", false);
    const std::string slot = std::to_string(trainee.slot);
    struct Case {
        const char* what;
        std::string* failure;
        const char* error;
        std::vector<std::string> journal;
    };
    // Each case points at the fixture's error string that it sets for the one attempt and clears
    // afterwards. The expected journals show the stopping point: a failed read ends the opening
    // before the check, a refused check comes after the read.
    const Case cases[] = {
        {"the view reader",
         &readError_,
         "Player equipment catalog allocation failed.",
         {"read PreAim"}},
        {"the open check",
         &openCheckError_,
         "Equipment is locked while the preview runs.",
         {"read PreAim", "open-check PreAim " + slot}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *c.failure = c.error;
        journal_.clear();
        // Counted before the attempt, so exactly one new message is required in each case,
        // whatever earlier cases printed.
        const std::size_t printed = engine_->NetworkMessages().TextMessages().size();
        runtime::testing::LogCapture log;
        EXPECT_FALSE(hud_.Toggle(true));
        *c.failure = "";
        EXPECT_EQ(PanelLines(log), std::vector<std::string>{"[VORELIX] equipment-hud open failed "
                                                            "slot=" +
                                                            slot + " error=" + c.error + "\n"});
        EXPECT_EQ(journal_, c.journal);
        ASSERT_EQ(engine_->NetworkMessages().TextMessages().size(), printed + 1);
        const auto& notice = engine_->NetworkMessages().TextMessages().back();
        EXPECT_EQ(notice.slot, trainee.slot);
        EXPECT_EQ(notice.dest, ui::HudService::kChatChannel);
        // The player gets the same general text in both cases; the specific error appears only in
        // the log line.
        EXPECT_EQ(notice.text, English("training.equipment.unavailable"));
        EXPECT_FALSE(hud_.IsOpen());
        EXPECT_EQ(customHud_.OpenLayoutCount(), 0U);
    }
}

TEST_F(TrainingEquipmentHudSimTest, ASecondToggleClosesWithBToggleEvenWhenOpeningIsNotAllowed) {
    const players::PlayerRef trainee = OpenFor("PreAim");
    const entities::EntityHandle handle = Handle();
    runtime::testing::LogCapture log;
    // The flag governs opening only. If it also blocked closing, a player could be left with a
    // panel that holds his input.
    EXPECT_TRUE(hud_.Toggle(false));
    EXPECT_FALSE(hud_.IsOpen());
    EXPECT_EQ(hud_.OwnerSlot(), -1);
    EXPECT_EQ(PanelLines(log),
              std::vector<std::string>{ClosedLine(trainee.slot, handle, "B-toggle")});
    // Closing sends one call, the release of the input capture. The texts and classes aren't
    // cleared, as the layout itself is closed.
    EXPECT_EQ(Calls(), std::vector<HudLayoutCall>{Capture(handle, trainee.slot, false)});
    EXPECT_EQ(customHud_.OpenLayoutCount(), 0U);
}

TEST_F(TrainingEquipmentHudSimTest, CloseActsOnItsOwnersSlotOrAnySlot) {
    StartSession("PreAim");
    const players::PlayerRef trainee = JoinSpawned("trainee", false);
    struct Case {
        const char* what;
        std::int32_t slot;
        bool closes;
    };
    // With the trainee in slot 0, the first case closes for slot 1 and must leave his panel alone,
    // the second closes for slot 0, and -1 matches whichever slot owns the panel.
    for (const Case& c :
         {Case{"another slot", trainee.slot + 1, false},
          Case{"the owner's slot", trainee.slot, true}, Case{"any slot", -1, true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(hud_.Toggle(true));
        const entities::EntityHandle handle = Handle();
        runtime::testing::LogCapture log;
        hud_.Close("player-spawn", c.slot);
        EXPECT_EQ(hud_.IsOpen(), !c.closes);
        EXPECT_EQ(PanelLines(log), c.closes ? std::vector<std::string>{ClosedLine(
                                                  trainee.slot, handle, "player-spawn")}
                                            : std::vector<std::string>{});
        // Closes the panel that the first case leaves open, so the next Toggle opens one instead
        // of closing it. After the other two cases there is nothing left to close.
        hud_.Close("map-shutdown", -1);
    }
}

TEST_F(TrainingEquipmentHudSimTest, OnlyTheOpenPanelsOwnClicksWithStrictIdsArePosted) {
    const players::PlayerRef trainee = OpenFor("PreAim");
    // Joins after the panel is open; a second human present earlier would have made Toggle refuse
    // as ambiguous.
    const players::PlayerRef other = JoinSpawned("spectator", false);
    struct Case {
        const char* what;
        std::int32_t slot;
        const char* button;
    };
    // An index must be plain decimal digits without a leading zero and within the slot's list; the
    // 24 primaries end at 23. 18446744073709551616 is 2 to the 64th, which a parser that wraps in
    // 64 bits would read as 0 and so take for the first secondary.
    const Case ignored[] = {
        {"one past the primaries", trainee.slot, "equipment_primary_24"},
        {"a leading zero", trainee.slot, "equipment_primary_01"},
        {"no index", trainee.slot, "equipment_knife_"},
        {"an index overflowing 64 bits", trainee.slot, "equipment_secondary_18446744073709551616"},
        {"a sign", trainee.slot, "equipment_secondary_+1"},
        {"another prefix", trainee.slot, "weapon_primary_1"},
        {"another case", trainee.slot, "Equipment_close"},
        {"another player's click", other.slot, "equipment_close"},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.what);
        const std::uint64_t before = hud_.ClicksIgnored();
        ASSERT_TRUE(
            engine_->ClientMessages().SendClick(c.slot, PackedOf(Handle()), c.button, false));
        // Each click is turned away while it is being handled, so the counter moves at once and no
        // work waits for the next frame.
        EXPECT_EQ(hud_.ClicksIgnored(), before + 1);
        EXPECT_FALSE(dispatcher_.HasQueued());
    }
    // Clicks the hook could not deliver: another layout, or the layout of an earlier map.
    ui::CustomHudClick otherLayout = ClickOf("equipment_close");
    // Flips the lowest bit above the entity index, giving a handle with the same index but another
    // serial. A check of the index alone would accept it.
    otherLayout.handle ^= 1U << 15;
    ui::CustomHudClick earlierMap = ClickOf("equipment_close");
    earlierMap.mapGeneration = kMap + 1;
    hud_.HandleClick(otherLayout);
    hud_.HandleClick(earlierMap);
    EXPECT_FALSE(dispatcher_.HasQueued());

    // The owner's click waits for the next frame; a second one meanwhile is dropped.
    ASSERT_TRUE(engine_->ClientMessages().SendClick(trainee.slot, PackedOf(Handle()),
                                                    "equipment_tab_knives", false));
    EXPECT_TRUE(hud_.Panel().clickPending);
    // This click is valid in itself and is dropped only because one is pending. Had it been
    // queued, Drain would have run two tasks and the panel would not be open below.
    hud_.HandleClick(ClickOf("equipment_close"));
    EXPECT_EQ(dispatcher_.QueuedCount(), 1U);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(dispatcher_.Drain(), 1U);
    EXPECT_FALSE(hud_.Panel().clickPending);
    EXPECT_TRUE(hud_.IsOpen());
    // The knives tab: only the four switches changed.
    const entities::EntityHandle handle = Handle();
    // The old tab is switched off before the new one is switched on, then the grids follow. No
    // text is sent, because the write cache already holds the same values.
    EXPECT_EQ(Calls(), (std::vector<HudLayoutCall>{
                           Class(handle, trainee.slot, "equipment_tab_weapons", "Selected", false),
                           Class(handle, trainee.slot, "equipment_tab_knives", "Selected", true),
                           Class(handle, trainee.slot, "EquipmentWeaponsGrid", "Hidden", true),
                           Class(handle, trainee.slot, "EquipmentKnivesGrid", "Hidden", false)}));
    EXPECT_EQ(hud_.ClicksPosted(), 1U);
    EXPECT_EQ(hud_.ClicksApplied(), 1U);
    // The eight cases above, plus the other layout, the earlier map and the click dropped while
    // one was pending: 11.
    EXPECT_EQ(hud_.ClicksIgnored(), std::size(ignored) + 3);
    // The one read belongs to the tab click. The ignored clicks never reached the module host.
    EXPECT_EQ(journal_, std::vector<std::string>{"read PreAim"});

    // A wrapped click works as well; the close button closes.
    runtime::testing::LogCapture log;
    ASSERT_TRUE(engine_->ClientMessages().SendClick(trainee.slot, PackedOf(handle),
                                                    "equipment_close", true));
    dispatcher_.Drain();
    EXPECT_FALSE(hud_.IsOpen());
    EXPECT_EQ(PanelLines(log),
              std::vector<std::string>{ClosedLine(trainee.slot, handle, "close-button")});
    EXPECT_EQ(customHud_.OpenLayoutCount(), 0U);
}

TEST_F(TrainingEquipmentHudSimTest, AWeaponClickEquipsOnTheNextFrameAndConfirmsOnThePanel) {
    const players::PlayerRef trainee = OpenFor("PreAim");
    const entities::EntityHandle handle = Handle();
    const std::string slot = std::to_string(trainee.slot);
    runtime::testing::LogCapture log;
    ASSERT_TRUE(engine_->ClientMessages().SendClick(trainee.slot, PackedOf(handle),
                                                    "equipment_primary_1", false));
    // The hook's call only posts the click; the module host is not asked until the frame runs.
    EXPECT_TRUE(journal_.empty());
    dispatcher_.Drain();
    // The first read gives the choices in which index 1 is looked up, here weapon_m4a1, and the
    // second, after the equip, gives the view to draw. Without the second the panel would keep
    // marking the old weapon.
    EXPECT_EQ(journal_,
              (std::vector<std::string>{"read PreAim", "equip PreAim " + slot + " 0 weapon_m4a1",
                                        "read PreAim"}));
    EXPECT_EQ(PanelLines(log), std::vector<std::string>{"[VORELIX] equipment-hud equipped slot=" +
                                                        slot + " weapon=weapon_m4a1\n"});
    // The selection moved, the value and the confirmation changed; nothing else was sent.
    EXPECT_EQ(Calls(), (std::vector<HudLayoutCall>{
                           Class(handle, trainee.slot, "equipment_primary_0", "Selected", false),
                           Class(handle, trainee.slot, "equipment_primary_1", "Selected", true),
                           Text(handle, trainee.slot, "EquipmentPrimaryValue", "M4A4"),
                           Text(handle, trainee.slot, "EquipmentFeedback", "Equipped M4A4.")}));
    // Pins the raw text, so the "Equipped M4A4." above is known to come from filling the
    // placeholder with the display name and not from the bundle alone.
    EXPECT_EQ(English("training.equipment.equipped"), "Equipped {0}.");

    // A knife goes to the knife slot with its localized name.
    journal_.clear();
    ClientClick(trainee.slot, "equipment_knife_2");
    // Guards the index below. Entry 0 is the read and entry 1 the equip.
    ASSERT_GE(journal_.size(), 2U);
    EXPECT_EQ(journal_[1], "equip PreAim " + slot + " 2 weapon_knife_karambit");
    EXPECT_EQ(LastTexts()["EquipmentFeedback"], "Equipped Karambit.");
    EXPECT_TRUE(hud_.IsOpen());
}

TEST_F(TrainingEquipmentHudSimTest, ARefusedWeaponShowsTheErrorAndKeepsThePanelOpen) {
    struct Case {
        const char* module;
        const char* button;
        const char* applyError;
        const char* weapon;
        const char* error;
        const char* key;
        bool applierCalled;
    };
    // The two ways to be refused. The sniper module's view doesn't admit the AK-47, so the panel
    // rejects it itself and never calls the equip callback; the P250 is admitted in PreAim, and
    // the callback fails.
    const Case cases[] = {
        {"SniperTraining", "equipment_primary_0", "", "weapon_ak47",
         "Weapon is unavailable in the active training module.", "training.equipment.notAllowed",
         false},
        {"PreAim", "equipment_secondary_3", "Weapon give failed.", "weapon_p250",
         "Weapon give failed.", "training.equipment.selectFailed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const players::PlayerRef trainee = OpenFor(c.module);
        const entities::EntityHandle handle = Handle();
        // Set only after opening, so that it concerns the click alone. It is empty in the first
        // case, where the refusal must come from the panel's own check.
        applyError_ = c.applyError;
        runtime::testing::LogCapture log;
        ClientClick(trainee.slot, c.button);
        EXPECT_EQ(PanelLines(log),
                  std::vector<std::string>{
                      "[VORELIX] equipment-hud equip-failed slot=" + std::to_string(trainee.slot) +
                      " weapon=" + c.weapon + " error=" + c.error + "\n"});
        // One entry is the read alone, two are the read and the equip attempt. Neither case reads
        // again, since a failed equip changes no selection.
        EXPECT_EQ(journal_.size(), c.applierCalled ? 2U : 1U);
        // Only the feedback panel changes: its text, then its error class. The selection marks
        // stay on the weapon the player still has.
        EXPECT_EQ(Calls(), (std::vector<HudLayoutCall>{
                               Text(handle, trainee.slot, "EquipmentFeedback", English(c.key)),
                               Class(handle, trainee.slot, "EquipmentFeedback", "Error", true)}));
        EXPECT_TRUE(hud_.IsOpen());
        // A success afterwards clears the error class.
        applyError_.clear();
        ClientClick(trainee.slot, "equipment_knife_1");
        // The error class was recorded as on just above, so an empty set here means that a later
        // call switched it off.
        EXPECT_EQ(ClassOn("Error"), std::set<std::string>{});
        // Removes the panel and the player, because the next case joins a new trainee and two
        // living humans would make its Toggle refuse.
        hud_.Close("map-shutdown", -1);
        std::string error;
        ASSERT_TRUE(engine_->Server().Disconnect(trainee.slot, 0, error)) << error;
        players_.EndSession(trainee.slot);
    }
}

TEST_F(TrainingEquipmentHudSimTest, RefreshClosesOnTheNextFrameWhenTheContextChanges) {
    StartSession("PreAim");
    const players::PlayerRef trainee = JoinSpawned("trainee", false);
    std::string error;
    std::optional<ui::MenuSessionHandle> menu;
    ui::MenuOpenOptions presented;
    // Gives the menu stub show and hide functions, so it opens for the player without a real
    // centre menu being drawn.
    presented.presentation = ui::MenuPresentation{
        [](std::int32_t, std::uint64_t, ui::MenuPage, std::uint64_t, std::string&) { return true; },
        [](std::int32_t) {}};
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> undo;
        const char* reason;
    };
    // Two reasons cover the five changes: a menu or a death concerns the player, while the map,
    // the module and the session concern the training. Each undo must restore the full opening
    // context, as the next case begins with a Toggle that has to succeed.
    const Case cases[] = {
        {"a centre menu for the player",
         [&] {
             ui::MenuPage page;
             page.title = "Training";
             page.items.push_back({"stop", "Stop", true});
             // The handle is kept outside the lambda so that the menu is still the player's when
             // Refresh looks, and is let go in undo.
             menu = menus_.Open(
                 trainee.slot, page,
                 [](const ui::MenuSelection&) { return ui::MenuSelectionAction::Close; }, presented,
                 error);
             ASSERT_TRUE(menu.has_value()) << error;
         },
         [&] {
             menus_.Close(trainee.slot, error);
             menu.reset();
         },
         "player-or-menu-context-changed"},
        {"the player died", [&] { engine_->Server().Kill(trainee.slot, error); },
         [&] { engine_->Server().Spawn(trainee.slot, error); }, "player-or-menu-context-changed"},
        {"another map", [&] { map_.generation = kMap + 1; }, [&] { map_.generation = kMap; },
         "training-context-changed"},
        {"another module's session", [&] { StartSession("SprayControl"); },
         [&] { StartSession("PreAim"); }, "training-context-changed"},
        {"the session ended",
         [&] { coordinator_.StopWithReason(TrainingStopReason::kAppRequested); },
         [&] { StartSession("PreAim"); }, "training-context-changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(hud_.Toggle(true));
        const entities::EntityHandle handle = Handle();
        runtime::testing::LogCapture log;
        // A refresh with nothing changed keeps the panel, so the closing below is due to the
        // change and not to refreshing itself.
        hud_.Refresh();
        ASSERT_TRUE(hud_.IsOpen());
        c.change();
        // Nothing closes before the frame's refresh.
        EXPECT_TRUE(hud_.IsOpen());
        // Refresh is what compares the panel's remembered context with the present one; the
        // changes don't notify the panel themselves.
        hud_.Refresh();
        EXPECT_FALSE(hud_.IsOpen());
        EXPECT_EQ(PanelLines(log),
                  std::vector<std::string>{ClosedLine(trainee.slot, handle, c.reason)});
        c.undo();
    }
}

TEST_F(TrainingEquipmentHudSimTest, APostedClickOutlivingItsPanelDoesNothing) {
    const players::PlayerRef trainee = OpenFor("PreAim");
    hud_.HandleClick(ClickOf("equipment_primary_1"));
    ASSERT_TRUE(dispatcher_.HasQueued());
    // Closes and reopens before the frame runs, for the same player on the same map. A posted
    // click that checked only for an open panel of that player would equip a weapon through the
    // new one.
    hud_.Close("player-spawn", trainee.slot);
    ASSERT_TRUE(hud_.Toggle(true));
    engine_->HudLayouts().ClearRecords();
    journal_.clear();
    // The task still runs and is counted by the dispatcher; it is the task itself that finds its
    // panel gone and does nothing.
    EXPECT_EQ(dispatcher_.Drain(), 1U);
    EXPECT_TRUE(journal_.empty());
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(hud_.ClicksApplied(), 0U);
    // The new panel takes its own clicks.
    ClientClick(trainee.slot, "equipment_primary_1");
    // Counts just the new panel's click. It also shows that the stale one left no pending mark
    // that would block further clicks.
    EXPECT_EQ(hud_.ClicksApplied(), 1U);
    EXPECT_EQ(selection_.primary, "weapon_m4a1");
}

TEST_F(TrainingEquipmentHudSimTest, ResetClosesWithEquipmentResetAndTakesNoMoreClicks) {
    const players::PlayerRef trainee = OpenFor("PreAim");
    const entities::EntityHandle handle = Handle();
    runtime::testing::LogCapture log;
    hud_.Reset();
    EXPECT_EQ(PanelLines(log),
              std::vector<std::string>{ClosedLine(trainee.slot, handle, "equipment-reset")});
    EXPECT_EQ(customHud_.OpenLayoutCount(), 0U);
    EXPECT_FALSE(hud_.IsPrepared());
    // Taken after Reset, so the check depends only on the click that follows and not on what Reset
    // does to the counter.
    const std::uint64_t ignored = hud_.ClicksIgnored();
    // Matches the closed panel in slot, handle and map, so the refusal is due to the reset and not
    // to a wrong field.
    hud_.HandleClick({trainee.slot, handle, kMap, "equipment_close"});
    EXPECT_EQ(hud_.ClicksIgnored(), ignored + 1);
    EXPECT_FALSE(dispatcher_.HasQueued());
}

// The layout contract: every panel id the code writes is in the layout, each text panel binds
// the dialog variable "text", every class has a style, and every text came from the bundle.
TEST_F(TrainingEquipmentHudSimTest, TheLayoutAndStyleHoldEverythingTheCodeWrites) {
    StartSession("PreAim");
    const players::PlayerRef trainee = JoinSpawned("trainee", false);
    // Opened here and not through OpenFor, which would clear the records: the contract needs the
    // opening draw, where the titles, names and buttons are written.
    ASSERT_TRUE(hud_.Toggle(true));
    // Visits both tabs, a successful equip and a failed one, so the records also hold the tab
    // switches, the confirmation and the error class.
    ClientClick(trainee.slot, "equipment_tab_knives");
    ClientClick(trainee.slot, "equipment_tab_weapons");
    ClientClick(trainee.slot, "equipment_primary_2");
    applyError_ = "Weapon give failed.";
    ClientClick(trainee.slot, "equipment_primary_3");
    ASSERT_TRUE(hud_.IsOpen());
    hud_.Close("map-shutdown", -1);

    // Checks everything recorded since the opening against the layout and the style sheet. The
    // prefix selects the bundle keys that belong to this panel.
    const testing::HudLayoutContract contract = testing::ExpectHudLayoutContract(
        Calls(), VORELIX_CONTENT_DIR "/panorama/layout/custom_game/vorelix/training_equipment.xml",
        VORELIX_CONTENT_DIR "/panorama/styles/custom_game/vorelix/training_equipment.css",
        "training.equipment.");
    // All 15 texts, 55 names, 55 buttons, the 3 values, 2 tabs, 2 grids, feedback and root.
    EXPECT_EQ(contract.panels.size(), 15U + 55U + 55U + 3U + 2U + 2U + 2U);
    // An exact set: a new class written by the code has to be added here as well as to the style
    // sheet.
    EXPECT_EQ(contract.classes,
              (std::set<std::string>{"Error", "Hidden", "Selected", "Unavailable"}));
}

}  // namespace
}  // namespace vorelix::training
