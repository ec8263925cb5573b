// The Spray change requests on the simulated server: the map switch's start request (official
// scenes, the live Bot AI level, the caller's source) and its refusals, the mode switch's probe
// of the packed scenes (refused with the session kept, even on local scenes) and its request,
// the difficulty's range and restart notice, the loadout items of the menus, a loadout choice
// given to the live training player or kept for his next spawn, the equipment panel's pick with
// its roll-back, who may change the loadout, and the surface-failure line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "spray/spray_control_module.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_module.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayRequestsAccess = SprayControlModuleAccess;
using SprayRequestsSlot = training::WeaponSlot;

// Exercises the changes a player can ask of the Spray module, checking the answer and also what a
// refusal must leave alone. Map and mode switches end in the start callback, which InstallStart
// replaces with a recorder: requests_ shows the payload asked for while the session under test
// runs on. Difficulty and loadout changes act in place, on the module's status and on the stored
// choice in others_.loadout. Where a live session matters StartOk comes first, and BindPlayer
// follows where somebody is to be armed.
constexpr std::string_view kSprayRequestsIncompleteText =
    "SprayControl map switch request is incomplete.";
// The answer to a name that is given but cannot be accepted. An empty name, like a missing start
// callback, gets the incomplete text instead.
constexpr std::string_view kSprayRequestsInvalidMapText = "SprayControl map name is invalid.";
constexpr std::string_view kSprayRequestsLoadoutInvalidText =
    "SprayControl loadout selection is invalid.";
constexpr std::string_view kSprayRequestsRefusedSelection =
    "The engine rejected player weapon selection.";

// GoogleTest builds a new fixture for each test, so requests_ starts empty and its size counts the
// starts asked for within that test, even when InstallStart is called again.
class SprayRequestsTest : public SprayModuleSimTest {
  protected:
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper but not
    // the calling test, which runs on with the failure recorded.
    void StartOk(const training::StartTrainingPayload& payload, std::uint64_t session) {
        std::string error;
        ASSERT_TRUE(module_->Start(payload, false, session, error)) << error;
    }
    // The coordinator's start callback: each request recorded, answered with `accept` (and
    // `refusal` as its error when it refuses).
    void InstallStart(bool accept = true, std::string refusal = {}) {
        // The answer and the text are captured by value, since the callback is called after this
        // helper has returned. Another call replaces the callback but keeps the requests recorded
        // so far.
        module_->SetModuleCallbacks(
            [this, accept, refusal](const training::StartTrainingPayload& payload,
                                    std::string& error) {
                requests_.push_back(payload);
                // Written on acceptance as well, so an accepted request leaves the error empty
                // unless the test gave a text.
                error = refusal;
                return accept;
            },
            [](std::string&) { return true; });
    }
    // A human on CT, spawned, bound as the training player.
    players::PlayerRef BindPlayer(const std::string& name = "Player") {
        const players::PlayerRef player = JoinSpawned(name, false);
        // Needs a joined player, as the binding holds his current identity. Tests that want a
        // second, unbound human call JoinSpawned directly.
        SprayRequestsAccess::BindTrainingPlayer(*module_, players_.CurrentIdentity(player));
        return player;
    }
    bool Holds(const players::PlayerRef& player, std::string_view weapon) {
        const std::vector<std::string> held = Weapons(player);
        return std::find(held.begin(), held.end(), weapon) != held.end();
    }
    // The loadout item `item` parsed (and stored), then applied for `player`.
    bool ChooseLoadout(std::string_view item, const players::PlayerRef& player,
                       std::string& error) {
        SprayRequestsSlot slot{};
        std::string slot_label;
        std::string weapon_label;
        // Parsing already stores the choice, so an item that parses but cannot be applied has
        // still changed the stored loadout.
        if (!SprayRequestsAccess::ParseLoadoutSelection(*module_, item, slot, slot_label,
                                                        weapon_label, error)) {
            return false;
        }
        // Gets the slot and no weapon name: what it hands over is the choice parsing has just
        // stored.
        return SprayRequestsAccess::ApplyLoadoutSelection(*module_, player, slot, error);
    }
    std::vector<training::StartTrainingPayload> requests_;
};

TEST_F(SprayRequestsTest, AMapSwitchAsksForOfficialScenesOfTheNewMapAtTheLiveLevel) {
    // A scene editor try on local scenes, with a scenario picked.
    WriteSprayScene(scenes_, "normal", "scene", 3);
    // The payload is filled with values that must not reach the request: a preview flag, a local
    // directory, a target and a scenario id. The locale is the one that has to carry over.
    training::StartTrainingPayload payload = LocalPayload("normal");
    payload.editorPreview = true;
    payload.editorSceneDirectory = scenes_;
    payload.targetId = "scene";
    payload.scenarioId = "scene";
    payload.locale = "de";
    StartOk(payload, 1);
    InstallStart();
    std::string error;
    ASSERT_TRUE(SprayRequestsAccess::ApplyBotAiDifficultyChange(*module_, 3, error)) << error;
    // Copied after the difficulty change, which writes its level into the accepted payload. Taken
    // earlier, the copy would differ from the payload for that reason and the comparison after the
    // switch would fail.
    const training::StartTrainingPayload accepted = module_->AcceptedPayload();

    ASSERT_TRUE(SprayRequestsAccess::RequestMapSwitch(*module_, "de_mirage", error, "command"))
        << error;
    ASSERT_EQ(requests_.size(), 1u);
    const training::StartTrainingPayload& request = requests_[0];
    EXPECT_EQ(request.module, "SprayControl");
    EXPECT_EQ(request.map, "de_mirage");
    EXPECT_EQ(request.locale, "de");
    EXPECT_EQ(request.scenarioSource, "official");
    EXPECT_FALSE(request.editorPreview);
    EXPECT_TRUE(request.editorSceneDirectory.empty());
    // The scenario and target have to be absent, not empty strings: they named a scene of the
    // session being left.
    EXPECT_EQ(request.scenarioId, std::nullopt);
    EXPECT_EQ(request.targetId, std::nullopt);
    // The level set during the session, which shows that the request follows later changes.
    EXPECT_EQ(request.botAiDifficulty, 3);
    EXPECT_EQ(request.sprayMode, "normal");
    EXPECT_EQ(request.source, "command");
    EXPECT_EQ(module_->AcceptedPayload(), accepted) << "the running session's payload is kept";

    // No source named: the menu's.
    ASSERT_TRUE(SprayRequestsAccess::RequestMapSwitch(*module_, "de_inferno", error, ""));
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_EQ(requests_[1].source, "menu");

    // The coordinator's refusal comes back as it is.
    InstallStart(false, "busy");
    // The same call reaches the replaced callback, and its text is handed to the caller unchanged.
    // The mode switch differs: it gives the player a general text and keeps the reason for the
    // log.
    EXPECT_FALSE(SprayRequestsAccess::RequestMapSwitch(*module_, "de_nuke", error, "menu"));
    EXPECT_EQ(error, "busy");
}

TEST_F(SprayRequestsTest, AMapSwitchWithoutAStartOrWithABadNameRequestsNothing) {
    // With a session running, the missing callback is the one thing that stops the first request.
    StartOk(Payload("normal"), 1);
    std::string error;
    EXPECT_FALSE(SprayRequestsAccess::RequestMapSwitch(*module_, "de_mirage", error, "menu"));
    EXPECT_EQ(error, kSprayRequestsIncompleteText) << "no start callback installed";

    InstallStart();
    // The last row gives its length because it holds a zero byte: built from the bare literal, the
    // view would end after "m". The others cover a command separator, a space, a trailing line
    // break and a path.
    const struct {
        std::string_view map;
        std::string_view error;
    } cases[] = {
        {"", kSprayRequestsIncompleteText},
        {"de_dust2;quit", kSprayRequestsInvalidMapText},
        {"de dust2", kSprayRequestsInvalidMapText},
        {"de_dust2\n", kSprayRequestsInvalidMapText},
        {"../../cfg/server", kSprayRequestsInvalidMapText},
        {std::string_view("m\0p", 3), kSprayRequestsInvalidMapText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.map));
        EXPECT_FALSE(SprayRequestsAccess::RequestMapSwitch(*module_, c.map, error, "command"));
        EXPECT_EQ(error, c.error);
    }
    // These are plain letters, so the length is the reason for the refusal.
    const std::string too_long(65, 'a');
    EXPECT_FALSE(SprayRequestsAccess::RequestMapSwitch(*module_, too_long, error, "command"));
    EXPECT_EQ(error, kSprayRequestsInvalidMapText);
    // The callback was installed before the rows ran, so an empty list proves that these names are
    // refused before it is called.
    EXPECT_TRUE(requests_.empty());
}

// The pack holds de_dust2's normal and transfer scenes only; the session runs on local scenes
// that do have an expert dataset, which the probe does not look at.
TEST_F(SprayRequestsTest, AModeWithoutPackedScenesIsRefusedAndTheSessionRunsOn) {
    std::string error;
    // Before any start the mode switch is refused with a text of its own. The log check further
    // down finds a single surface-failure line, so this refusal writes none.
    EXPECT_FALSE(SprayRequestsAccess::SwitchMode(*module_, SprayMode::kNormal, error, "menu"));
    EXPECT_EQ(error, "SprayControl mode switch requires an active training session.");

    WriteSprayScene(scenes_, "normal", "scene", 3);
    // Gives the session's own directory an expert scene, so the refusal below can only come from
    // looking in the pack.
    WriteSprayScene(scenes_, "expert", "scene", 3);
    StartOk(LocalPayload("normal"), 1);
    InstallStart();
    const training::StartTrainingPayload accepted = module_->AcceptedPayload();
    // Read just before the refused switch, so the check measures that one call, whatever was
    // counted earlier.
    const std::uint64_t failures = module_->Status().surfaceFailures;

    EXPECT_FALSE(SprayRequestsAccess::SwitchMode(*module_, SprayMode::kExpert, error, "menu"));
    EXPECT_EQ(error,
              "Unable to load scenes for expert on de_dust2. Current training has been "
              "kept.");
    // The probe runs before the callback: a mode without packed scenes does not get as far as a
    // request.
    EXPECT_TRUE(requests_.empty());
    EXPECT_TRUE(module_->Status().sessionActive);
    EXPECT_EQ(module_->Mode(), SprayMode::kNormal);
    EXPECT_EQ(module_->AcceptedPayload(), accepted);
    EXPECT_EQ(module_->Status().surfaceFailures, failures + 1);
    EXPECT_EQ(LogWith("[VORELIX] Spray surface failure: ").size(), 1u);

    // A mode the pack has: official scenes of the same map, level and locale.
    ASSERT_TRUE(SprayRequestsAccess::SwitchMode(*module_, SprayMode::kTransfer, error, "command"))
        << error;
    // One request in total, so the refused expert switch added none.
    ASSERT_EQ(requests_.size(), 1u);
    const training::StartTrainingPayload& request = requests_[0];
    EXPECT_EQ(request.sprayMode, "transfer");
    EXPECT_EQ(request.scenarioSource, "official");
    EXPECT_FALSE(request.editorPreview);
    EXPECT_TRUE(request.editorSceneDirectory.empty());
    EXPECT_EQ(request.scenarioId, std::nullopt);
    EXPECT_EQ(request.targetId, std::nullopt);
    EXPECT_EQ(request.source, "command");
    // These four are compared with the accepted payload rather than with literals, because the
    // switch has to carry them over, whatever the fixture's defaults are.
    EXPECT_EQ(request.module, accepted.module);
    EXPECT_EQ(request.map, accepted.map);
    EXPECT_EQ(request.locale, accepted.locale);
    EXPECT_EQ(request.botAiDifficulty, accepted.botAiDifficulty);

    // The coordinator refuses: the player reads the retry text, the log the reason.
    InstallStart(false, "coordinator busy");
    // The recorder starts nothing, so the session is still in normal mode. Asking for the mode it
    // already runs in goes to the callback all the same, as the logged reason shows.
    EXPECT_FALSE(SprayRequestsAccess::SwitchMode(*module_, SprayMode::kNormal, error, "menu"));
    EXPECT_EQ(error, "Could not switch training mode. Check the training log and retry.");
    EXPECT_EQ(module_->Status().lastError, "coordinator busy");
    EXPECT_EQ(LogWith("[VORELIX] Spray surface failure: coordinator busy").size(), 1u);
}

TEST_F(SprayRequestsTest, TheDifficultyIsClampedAndOnlyAChangeRestartsTheSession) {
    // The range is 0 to 3: 7 becomes 3 and -2 becomes 0, and the call still succeeds. These rows
    // run without a session, where the level is just stored.
    const struct {
        std::int64_t level;
        std::int64_t applied;
    } cases[] = {{7, 3}, {-2, 0}, {2, 2}};
    std::string error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_TRUE(SprayRequestsAccess::ApplyBotAiDifficultyChange(*module_, c.level, error))
            << error;
        EXPECT_EQ(module_->BotAiLevel(), c.applied);
        // The status keeps the level unsigned, hence the cast; clamping first means no negative
        // level gets there.
        EXPECT_EQ(module_->Status().botAiLevel, static_cast<std::uint64_t>(c.applied));
        EXPECT_EQ(module_->AcceptedPayload().botAiDifficulty, c.applied);
        EXPECT_FALSE(SprayRequestsAccess::AiRefreshPending(*module_)) << "no session: stored";
    }

    training::StartTrainingPayload payload = Payload("normal");
    // Starting takes the payload's level over the 2 stored by the last row. The next call
    // therefore asks for the level already live.
    payload.botAiDifficulty = 1;
    StartOk(payload, 1);
    constexpr std::string_view restart =
        "[Spray] Difficulty updated; restarting current scenario in 1 second.";
    // Counted after the start, which may publish too, so the later checks see just what the
    // difficulty calls add.
    const std::size_t published = EventsWith("training-started").size();

    // The level already live: applied again and published, no restart.
    ASSERT_TRUE(SprayRequestsAccess::ApplyBotAiDifficultyChange(*module_, 1, error)) << error;
    EXPECT_FALSE(SprayRequestsAccess::AiRefreshPending(*module_));
    EXPECT_EQ(Progress(0, restart), 0u);
    EXPECT_EQ(EventsWith("training-started").size(), published + 1);

    // A change: the round ends with the restart scheduled, the bots are prepared again and the
    // desk is told of the restart (and of the state on the way).
    ASSERT_TRUE(SprayRequestsAccess::ApplyBotAiDifficultyChange(*module_, 9, error)) << error;
    // 9 is clamped to 3 before it matters, and 3 differs from the live 1, so this is a change.
    EXPECT_EQ(module_->BotAiLevel(), 3);
    EXPECT_EQ(module_->AcceptedPayload().botAiDifficulty, 3);
    EXPECT_TRUE(SprayRequestsAccess::AiRefreshPending(*module_));
    EXPECT_EQ(module_->FlowState(), SprayFlowState::kRestartScheduled);
    EXPECT_EQ(Progress(0, restart), 1u);
    // A lower bound, as the flow publishes on its way to the restart. If 4 were published after
    // the start, the unchanged level makes 5 and the change has to bring at least 7.
    EXPECT_GT(EventsWith("training-started").size(), published + 2);
}

TEST_F(SprayRequestsTest, LoadoutItemsNameACatalogueRowOfTheirSlot) {
    // Read from the catalogue instead of written out, so the limits tested below follow its size
    // when rows are added.
    std::vector<training::WeaponCatalogRow> primaries;
    std::string error;
    ASSERT_TRUE(training::WeaponCatalog::ListChoices("SprayControl", SprayRequestsSlot::kPrimary,
                                                     primaries, error));
    // With at least three rows, the last one differs from row 1, so the two primary choices below
    // store different weapons.
    ASSERT_GT(primaries.size(), 2u);
    // Rows count from zero, so the size itself is the first index past the end.
    const std::string past_end = "primary:" + std::to_string(primaries.size());
    // An index has to be digits alone: "-0" and " 1" would pass a lenient number parser, and the
    // 23-digit one overflows 64 bits. An empty error means the item is not a loadout item at all.
    // The row before those sets a text, so parsing has to clear the error.
    const struct {
        std::string item;
        std::string_view error;
    } refusals[] = {
        {"primary:", kSprayRequestsLoadoutInvalidText},
        {"primary:1x", kSprayRequestsLoadoutInvalidText},
        {"primary:-0", kSprayRequestsLoadoutInvalidText},
        {"primary: 1", kSprayRequestsLoadoutInvalidText},
        {past_end, kSprayRequestsLoadoutInvalidText},
        {"primary:" + std::to_string(primaries.size() + 5), kSprayRequestsLoadoutInvalidText},
        {"primary:" + std::to_string(primaries.size() * 10), kSprayRequestsLoadoutInvalidText},
        {"primary:99999999999999999999999", kSprayRequestsLoadoutInvalidText},
        {"secondary:0", "SprayControl loadout slot is unavailable."},  // none in this module
        {"map:de_dust2", ""},                                          // not a loadout item
        {"primar", ""},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.item);
        SprayRequestsSlot slot{};
        std::string slot_label;
        std::string weapon_label;
        EXPECT_FALSE(SprayRequestsAccess::ParseLoadoutSelection(*module_, c.item, slot, slot_label,
                                                                weapon_label, error));
        EXPECT_EQ(error, c.error);
        // Checked after every row, so a refused item that still changed the store is caught at
        // once.
        EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_ak47");
    }

    // The expected labels are views into primaries, which must not change while the rows run. A
    // leading zero is allowed, so "01" means row 1. The slot label is a text key, while the weapon
    // label is the name shown.
    const struct {
        std::string item;
        SprayRequestsSlot slot;
        std::string_view slotLabel;
        std::string_view weaponLabel;
        std::string_view stored;
    } choices[] = {
        {"primary:" + std::to_string(primaries.size() - 1), SprayRequestsSlot::kPrimary,
         "common.playerLoadout.primary", primaries.back().displayName, primaries.back().className},
        {"primary:01", SprayRequestsSlot::kPrimary, "common.playerLoadout.primary",
         primaries[1].displayName, primaries[1].className},
        {"knife:0", SprayRequestsSlot::kKnife, "common.playerLoadout.knife", "Default Knife",
         "weapon_knife"},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.item);
        SprayRequestsSlot slot{};
        std::string slot_label;
        std::string weapon_label;
        ASSERT_TRUE(SprayRequestsAccess::ParseLoadoutSelection(*module_, c.item, slot, slot_label,
                                                               weapon_label, error))
            << error;
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(slot_label, c.slotLabel);
        EXPECT_EQ(weapon_label, c.weaponLabel);
        const std::string& shown = c.slot == SprayRequestsSlot::kKnife
                                       ? module_->Status().knifeWeapon
                                       : module_->Status().primaryWeapon;
        EXPECT_EQ(shown, c.stored);
    }
    // The last primary row stays stored, so the knife choice after it has not touched the primary.
    EXPECT_EQ(others_.loadout.StoredPrimary(), primaries[1].className);
}

TEST_F(SprayRequestsTest, ALoadoutChoiceIsInHisHandsAtOnceOrAtHisNextSpawn) {
    StartOk(Payload("normal"), 1);
    const players::PlayerRef player = BindPlayer();
    std::string error;
    ASSERT_TRUE(ChooseLoadout("primary:1", player, error)) << error;  // M4A4
    EXPECT_TRUE(Holds(player, "weapon_m4a1"));
    // The record of what he was given, kept apart from the stored choice; the two part ways once
    // he is dead.
    EXPECT_EQ(SprayRequestsAccess::Equipment(*module_).weapons.primary, "weapon_m4a1");

    // Dead: stored and answered as done; nothing is handed over now.
    ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    // The answer is still success, although there is no live player to arm.
    ASSERT_TRUE(ChooseLoadout("primary:2", player, error)) << error;  // M4A1-S
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_m4a1_silencer");
    EXPECT_EQ(module_->Status().primaryWeapon, "weapon_m4a1_silencer");
    // Store and status have moved on to the silenced rifle while this record keeps the old one.
    // That difference shows that nothing was handed over.
    EXPECT_EQ(SprayRequestsAccess::Equipment(*module_).weapons.primary, "weapon_m4a1");
}

TEST_F(SprayRequestsTest, OnlyTheTrainingPlayerChangesTheLoadoutDuringASession) {
    StartOk(Payload("normal"), 1);
    const players::PlayerRef player = BindPlayer();
    // Human and spawned like the bound player, so the missing binding is what shuts him out.
    const players::PlayerRef other = JoinSpawned("Other", false);
    EXPECT_TRUE(SprayRequestsAccess::MayChangeSession(*module_, player));
    EXPECT_FALSE(SprayRequestsAccess::MayChangeSession(*module_, other));
    // Taken once he has spawned, so both later comparisons start from what he really carries.
    const std::vector<std::string> held = Weapons(other);

    std::string error;
    EXPECT_FALSE(SprayRequestsAccess::ApplyLoadoutSelection(*module_, other,
                                                            SprayRequestsSlot::kPrimary, error));
    EXPECT_EQ(error, training::kOnlyTrainingPlayerText);
    EXPECT_EQ(Weapons(other), held);
    // The panel takes its own way in, with its own refusal text, and has to stop before storing:
    // the primary is still the AK-47 afterwards.
    EXPECT_FALSE(
        module_->SelectEquipment(other, SprayRequestsSlot::kPrimary, "weapon_m4a1", error));
    EXPECT_EQ(error, "SprayControl equipment requires the active training player.");
    EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_ak47");
    EXPECT_EQ(Weapons(other), held);
}

TEST_F(SprayRequestsTest, AnEquipmentPickReplacesTheWeaponOrRollsTheChoiceBack) {
    std::string error;
    // Alive and human before any session starts, so the missing session is what refuses him.
    const players::PlayerRef early = JoinSpawned("Early", false);
    EXPECT_FALSE(
        module_->SelectEquipment(early, SprayRequestsSlot::kPrimary, "weapon_m4a1", error));
    EXPECT_EQ(error, "SprayControl equipment requires the active training player.") << "no session";

    StartOk(Payload("normal"), 1);
    const players::PlayerRef player = BindPlayer();
    ASSERT_TRUE(module_->SelectEquipment(player, SprayRequestsSlot::kPrimary, "weapon_m4a1", error))
        << error;
    EXPECT_TRUE(Holds(player, "weapon_m4a1"));
    EXPECT_EQ(module_->Status().primaryWeapon, "weapon_m4a1");

    // A class the module does not offer for the slot.
    EXPECT_FALSE(module_->SelectEquipment(player, SprayRequestsSlot::kKnife, "weapon_awp", error));
    // The class is checked against what the module offers for that slot, so a weapon's name is no
    // use in the wrong slot.
    EXPECT_EQ(error, "SprayControl equipment selection is not available for this module.");

    // The game refuses to put the new weapon in his hand: the old choice is stored again and
    // the record of what he holds is dropped.
    static_cast<void>(
        players_.SelectWeaponByName(players::IdentityOf(player), "weapon_knife", error));
    // Set after the knife is in his hand, because that selection has to succeed; the refusal would
    // stop it as well.
    engine_->Server().Weapons().RefuseSelection(true);
    EXPECT_FALSE(
        module_->SelectEquipment(player, SprayRequestsSlot::kPrimary, "weapon_famas", error));
    // Lifted before the checks, so the simulated server is back to normal for whatever follows,
    // even if one of them fails.
    engine_->Server().Weapons().RefuseSelection(false);
    EXPECT_EQ(error, kSprayRequestsRefusedSelection);
    // weapon_famas was stored before the engine refused, so the earlier pick has to be put back,
    // in the store and in the status.
    EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_m4a1");
    EXPECT_EQ(module_->Status().primaryWeapon, "weapon_m4a1");
    // The record goes back to no pawn and no weapons instead of to the old rifle: after a failed
    // exchange it cannot vouch for what he holds.
    EXPECT_EQ(SprayRequestsAccess::Equipment(*module_).pawnHandle, -1);
    EXPECT_TRUE(SprayRequestsAccess::Equipment(*module_).weapons.primary.empty());

    // Dead, he cannot be armed from the panel.
    ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    // Unlike a menu choice, which is stored for the next spawn, a panel pick for a dead player is
    // an error and leaves the store as it was.
    EXPECT_FALSE(
        module_->SelectEquipment(player, SprayRequestsSlot::kPrimary, "weapon_famas", error));
    EXPECT_EQ(error, "SprayControl equipment requires a live human player.");
    EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_m4a1");
}

TEST_F(SprayRequestsTest, ASurfaceFailureIsCountedKeptAndLoggedOnOneLine) {
    // The counter is compared with its earlier value, so the test does not depend on it starting
    // at zero.
    const std::uint64_t before = module_->Status().surfaceFailures;
    SprayRequestsAccess::LogSurfaceFailure(*module_, "first");
    SprayRequestsAccess::LogSurfaceFailure(*module_, "map\n[VORELIX] forged");
    EXPECT_EQ(module_->Status().surfaceFailures, before + 2);
    // Kept with its real line break, for readers of the status.
    EXPECT_EQ(module_->Status().lastError, "map\n[VORELIX] forged");
    EXPECT_EQ(LogWith("[VORELIX] Spray surface failure: first").size(), 1u);
    // In the log the break is written as the four characters \x0A, so the text after it stays
    // inside the same line and cannot pass for one of its own.
    EXPECT_EQ(LogWith("[VORELIX] Spray surface failure: map\\x0A[VORELIX] forged").size(), 1u);
}

}  // namespace
}  // namespace vorelix::spray
