// The replay bot's loadout and weapon selection on the simulated server's own bots: the bot is
// stripped and given exactly the recording's weapons (knife first) holding frame zero's, a second
// loadout on the same bot and pawn reuses what it holds, the refusals in their own words, when a
// prepared loadout still holds; and the paced selection of each frame's weapon (knives folded,
// confirmation without a select, selects at F, F+8 and F+24 with one inventory check, the
// give-up at F+40, and a new weapon or the previous one starting over).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/training_developer_diagnostics.h"
#include "sim/engine/sim_engine.h"
#include "sim/server/sim_weapons.h"
#include "training/services/bot_replay_playback_service.h"
#include "unit/players/sim/player_motion_sim_fixture.h"

namespace vorelix::training {
namespace {

using players::sim_fixture::ServerPlayer;
using sim::server::ServerCallKind;

// One call of the diagnostic callback, kept as owned strings because the callback gets only views.
// The defaulted equality lets a test compare a whole list of reports, order and text included.
struct Report {
    std::uint8_t severity = 0;
    std::string code;
    std::string message;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& report) {
    // The severity is widened to int, since a std::uint8_t would be streamed as a character.
    return out << int{report.severity} << ' ' << report.code << ' ' << report.message;
}

// One frame per name, in order.
BotReplayRecording Recording(const std::vector<std::string>& weapons) {
    BotReplayRecording recording;
    for (const std::string& weapon : weapons) {
        BotReplayFrame frame;
        // The index is read before the push, so it is the frame's own position: 0 for the first
        // name, 1 for the second.
        frame.index = static_cast<std::int32_t>(recording.frames.size());
        frame.activeWeaponDesignerName = weapon;
        recording.frames.push_back(std::move(frame));
    }
    return recording;
}

// A lone frame for the weapon pacing. Its index keeps the default, because Reconcile passes the
// frame number as a separate argument.
BotReplayFrame Frame(std::string_view weapon) {
    BotReplayFrame frame;
    frame.activeWeaponDesignerName = weapon;
    return frame;
}

// Handles appear in the expected texts as unsigned decimals, so the handle 0xFFFFFFFF is written
// 4294967295 and not -1.
std::string U32(std::uint32_t handle) {
    return std::to_string(handle);
}

class BotReplayLoadoutSimTest : public players::sim_fixture::ServerPlayerSimTest {
  protected:
    void SetUp() override {
        ServerPlayerSimTest::SetUp();
        bot_ = Join("Replay", 2, true);
        Bind(&players_);
    }
    void TearDown() override {
        // The service was bound to the address of players_, so it is reset while the simulated
        // server is still up.
        service_.Reset();
        ServerPlayerSimTest::TearDown();
    }

    // The binding takes addresses of fixture members, which live as long as the service. Passing
    // null is how a test reaches the answers given without a player service.
    void Bind(players::PlayerService* players) {
        BotReplayPlaybackBinding binding;
        binding.players = players;
        binding.diagnostic = &diagnostic_;
        binding.diagnostics = &diagnostics_;
        service_.Prepare(binding);
    }

    sim::server::SimWeapons& Weapons() { return engine_->Server().Weapons(); }

    // The bot's weapons as the game lists them: class names in order.
    std::vector<std::string> Held(const ServerPlayer& player) {
        std::vector<std::string> names;
        // The order comes from the simulated server, but each name is asked of the player service.
        // A failed lookup fails the test and still adds an entry, so the positions keep matching
        // the handles.
        for (const std::uint32_t weapon : Weapons().Weapons(player.pawn)) {
            std::string name;
            std::string error;
            EXPECT_TRUE(
                players_.GetWeaponDesignerName(static_cast<std::int32_t>(weapon), name, error))
                << error;
            names.push_back(name);
        }
        return names;
    }

    // The bot's weapon of that class (the first one), or kNoEntityHandle.
    std::uint32_t HandleOf(std::string_view name) {
        for (const std::uint32_t weapon : Weapons().Weapons(bot_.pawn)) {
            std::string held;
            std::string error;
            if (players_.GetWeaponDesignerName(static_cast<std::int32_t>(weapon), held, error) &&
                held == name) {
                return weapon;
            }
        }
        return entities::kNoEntityHandle;
    }

    // Counts over the server's call log, which goes back to the last ClearCalls. A test has to
    // clear the log just before the step it wants to measure.
    std::size_t CallCount(ServerCallKind kind) const {
        const auto& calls = engine_->Server().Calls();
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& call) { return call.kind == kind; }));
    }

    // The weapons the selects asked for since the last ClearCalls.
    std::vector<std::uint32_t> Selected() {
        std::vector<std::uint32_t> weapons;
        for (const sim::server::ServerCall& call : engine_->Server().Calls()) {
            if (call.kind == ServerCallKind::kSelectWeapon) {
                // A target the entity system cannot resolve is listed as kNoEntityHandle instead
                // of being left out, so the size is still the number of selects.
                weapons.push_back(
                    entitySystem_->HandleOf(call.target).value_or(entities::kNoEntityHandle));
            }
        }
        return weapons;
    }

    // Prepares a loadout that must succeed, then empties the call log so that later counts leave
    // out the gives and selects made here. A failed ASSERT leaves only this helper, and the
    // calling test runs on.
    void Loadout(const BotReplayRecording& recording) {
        std::string error;
        service_.ReconcileLoadout(bot_.identity, recording, error);
        ASSERT_EQ(error, "");
        engine_->Server().ClearCalls();
    }

    // The pacing state is kept in session_, not in the service. Assigning an empty session
    // therefore starts the selection over while the prepared loadout stays.
    void Reconcile(std::string_view weapon, std::uint64_t index) {
        service_.ReconcileWeaponInventory(bot_.identity, Frame(weapon), index, session_);
    }

    std::vector<Report> reports_;
    // This is a member because the binding stores its address. It copies both views, so the
    // reports can be read after the callback has returned.
    BotReplayDiagnosticCallback diagnostic_ = [this](std::uint8_t severity, std::string_view code,
                                                     std::string_view message) {
        reports_.push_back({severity, std::string(code), std::string(message)});
    };
    // Bound by address, so a test can switch enabled after Bind and the service follows it at the
    // next call.
    TrainingDeveloperDiagnostics diagnostics_;
    BotReplayPlaybackService service_;
    BotReplayPlaybackSession session_;
    ServerPlayer bot_;
};

// Each row gives the recording's weapon per frame, the inventory expected in order, and the weapon
// expected in hand. The prepared loadout must then list the same classes and handles as the pawn.
TEST_F(BotReplayLoadoutSimTest, TheBotHoldsExactlyTheRecordingsWeaponsKnifeFirstWithFrameZeros) {
    const struct {
        const char* label;
        // In the first row five frames give four weapons: the padded rifle name is trimmed,
        // weapon_AK47 repeats it in another case, and the bayonet adds nothing beside the knife
        // that is already first.
        std::vector<std::string> frames;
        std::vector<std::string> held;
        std::string active;
    } cases[] = {
        {"weapons in order of first use, knives folded",
         {" weapon_ak47 ", "weapon_deagle", "WEAPON_BAYONET", "weapon_AK47", "weapon_flashbang"},
         {"weapon_knife", "weapon_ak47", "weapon_deagle", "weapon_flashbang"},
         "weapon_ak47"},
        {"a knife variant at frame zero",
         {"weapon_knife_karambit", "weapon_awp"},
         {"weapon_knife", "weapon_awp"},
         "weapon_knife"},
        {"no weapon at frame zero",
         {"", "weapon_deagle"},
         {"weapon_knife", "weapon_deagle"},
         "weapon_knife"},
        {"no frames", {}, {"weapon_knife"}, "weapon_knife"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        // No prepared loadout to reuse; whatever the bot held before goes.
        Bind(&players_);
        // No row expects weapon_m4a1, so it can only be missing from the result if the bot was
        // really stripped first.
        ASSERT_NE(Weapons().Give(bot_.pawn, "weapon_m4a1"), entities::kNoEntityHandle);
        // The text is set beforehand to show that a successful loadout empties the error instead
        // of leaving it alone.
        std::string error = "stale";
        service_.ReconcileLoadout(bot_.identity, Recording(row.frames), error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(Held(bot_), row.held);
        // Frame zero decides the weapon in hand. When it names none, or there are no frames, the
        // knife is in hand.
        EXPECT_EQ(Weapons().ActiveWeapon(bot_.pawn), HandleOf(row.active));

        const std::optional<BotReplayPreparedLoadout>& prepared = service_.PreparedLoadout();
        ASSERT_TRUE(prepared.has_value());
        EXPECT_EQ(prepared->bot.slot, bot_.slot);
        // The expected user id is -1 in every row, so the slot and the session id are what tie the
        // loadout to this bot.
        EXPECT_EQ(prepared->bot.userId, -1);
        EXPECT_EQ(prepared->bot.sessionId, bot_.identity.sessionId);
        EXPECT_EQ(prepared->pawnHandle, static_cast<std::int32_t>(bot_.pawn));
        // The sizes must match before the loop, which indexes the prepared weapons and the pawn's
        // list by the same position.
        ASSERT_EQ(prepared->weapons.size(), row.held.size());
        for (std::size_t i = 0; i < row.held.size(); ++i) {
            EXPECT_EQ(prepared->weapons[i].className, row.held[i]);
            EXPECT_EQ(prepared->weapons[i].handle, Weapons().Weapons(bot_.pawn)[i]);
        }
        EXPECT_TRUE(reports_.empty());
    }
}

TEST_F(BotReplayLoadoutSimTest, ASecondLoadoutOnTheSameBotAndPawnReusesWhatItHolds) {
    const BotReplayRecording recording = Recording({"weapon_ak47", "weapon_deagle"});
    Loadout(recording);
    // The handles are kept as well as the names, because a strip and a new give could restore the
    // same classes under other handles.
    const std::vector<std::uint32_t> weapons = Weapons().Weapons(bot_.pawn);
    const std::uint32_t rifle = HandleOf("weapon_ak47");
    // With the knife in hand, the second loadout has to select frame zero's rifle again, which
    // makes that one select visible in the call log.
    ASSERT_TRUE(Weapons().Select(bot_.pawn, HandleOf("weapon_knife")));
    // A note under a wrong handle, and one for another bot that must change nothing.
    service_.RecordPreparedWeapon(bot_.identity, "WEAPON_AK47", 123456);
    // The slot is the same and only the session id differs by one, so the slot alone must not be
    // enough for a match. Had the note been taken, the list would have four entries instead of
    // three.
    service_.RecordPreparedWeapon({bot_.slot, -1, bot_.identity.sessionId + 1}, "weapon_p250", 7);
    // The name was noted in capitals and still found the entry for weapon_ak47. It changed that
    // handle instead of adding a second rifle.
    ASSERT_EQ(service_.PreparedLoadout()->weapons[1].handle, 123456U);
    ASSERT_EQ(service_.PreparedLoadout()->weapons.size(), 3U);
    engine_->Server().ClearCalls();

    std::string error;
    service_.ReconcileLoadout(bot_.identity, recording, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(CallCount(ServerCallKind::kRemoveWeapons), 0U);
    EXPECT_EQ(CallCount(ServerCallKind::kGiveNamedItem), 0U);
    // Reuse means no strip and no give, only the select that puts the rifle back in hand.
    EXPECT_EQ(Selected(), std::vector<std::uint32_t>{rifle});
    EXPECT_EQ(Weapons().Weapons(bot_.pawn), weapons);
    EXPECT_EQ(Weapons().ActiveWeapon(bot_.pawn), rifle);
    const std::vector<BotReplayPreparedWeapon>& prepared = service_.PreparedLoadout()->weapons;
    ASSERT_EQ(prepared.size(), 3U);
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        // The wrong handle 123456 must be gone: reuse takes the handles from what the pawn holds,
        // not from the earlier notes.
        EXPECT_EQ(prepared[i].handle, weapons[i]);
    }

    // A weapon gone: stripped and given again.
    ASSERT_TRUE(Weapons().Drop(bot_.pawn, HandleOf("weapon_deagle")));
    engine_->Server().ClearCalls();
    service_.ReconcileLoadout(bot_.identity, recording, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(CallCount(ServerCallKind::kRemoveWeapons), 1U);
    // Three gives for one missing weapon: the knife, the rifle and the pistol are all given again
    // after the strip, not just the pistol.
    EXPECT_EQ(CallCount(ServerCallKind::kGiveNamedItem), 3U);
    EXPECT_EQ(Held(bot_),
              (std::vector<std::string>{"weapon_knife", "weapon_ak47", "weapon_deagle"}));
}

// Every row first prepares a valid loadout for bot_, so an empty PreparedLoadout afterwards is the
// work of the refused call.
TEST_F(BotReplayLoadoutSimTest, ALoadoutRefusedInItsOwnWordsDropsThePreparedOne) {
    const BotReplayRecording recording = Recording({"weapon_ak47"});
    const ServerPlayer human = Join("Ann", 3);
    const ServerPlayer dead = Join("Dead", 2, true);
    std::string error;
    // The bot is killed after joining, so its identity is a real one and only its state makes the
    // loadout fail.
    ASSERT_TRUE(engine_->Server().Kill(dead.slot, error)) << error;

    const struct {
        const char* label;
        players::PlayerIdentity bot;
        bool withPlayers;
        std::string error;
    } cases[] = {
        {"a human", human.identity, true, "Replay Bot Pawn is unavailable."},
        {"a dead bot", dead.identity, true, "Replay Bot Pawn is unavailable."},
        {"no player service", bot_.identity, false, "Replay player service is unavailable."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        Bind(&players_);
        Loadout(recording);
        ASSERT_TRUE(service_.PreparedLoadout().has_value());
        // The service is taken away only after Loadout has run, since preparing a loadout needs
        // it.
        if (!row.withPlayers) {
            // Unbound from the player service, the loadout in place as a failing call finds it.
            Bind(nullptr);
        }
        service_.ReconcileLoadout(row.bot, recording, error);
        EXPECT_EQ(error, row.error);
        EXPECT_FALSE(service_.PreparedLoadout().has_value());
        // The refusal has to come before the strip. Loadout emptied the log, so a single removal
        // would be counted here.
        EXPECT_EQ(CallCount(ServerCallKind::kRemoveWeapons), 0U);
    }
    // These refusals reach the caller through the error text alone; the diagnostic callback stays
    // silent over all the rows.
    EXPECT_TRUE(reports_.empty());
}

TEST_F(BotReplayLoadoutSimTest, ARequiredWeaponTheBotDoesNotHoldAfterTheGiveIsReported) {
    // Without the item definition field the silenced rifle is listed as the plain one.
    sim::engine::SimEngineOptions options;
    // The field has to be gone before the engine starts, so the options are changed first and then
    // handed to Restart.
    ASSERT_TRUE(options.schema.RemoveField("CEconItemView", "m_iItemDefinitionIndex"));
    service_.Reset();
    Restart(std::move(options));
    // The bot that SetUp joined belongs to the server before the restart, so a new one joins and
    // the service is bound again before the loadout.
    bot_ = Join("Replay", 3, true);
    Bind(&players_);

    std::string error;
    service_.ReconcileLoadout(bot_.identity, Recording({"weapon_m4a1_silencer"}), error);
    // One text serves twice: the caller gets it as the error, and the diagnostic callback gets it
    // as a report of severity 3.
    const std::string text = "Replay Bot does not own required weapon: weapon_m4a1_silencer";
    EXPECT_EQ(error, text);
    EXPECT_FALSE(service_.PreparedLoadout().has_value());
    EXPECT_EQ(reports_, (std::vector<Report>{{3, "replay-loadout-missing-weapon", text}}));
}

// Each row prepares the same loadout, changes one thing and asks again. The answer depends on the
// bot, on its pawn being alive and the same, and on the handles held, but not on which weapon is
// in hand.
TEST_F(BotReplayLoadoutSimTest, APreparedLoadoutHoldsOnlyForItsBotPawnAndHandles) {
    const BotReplayRecording recording = Recording({"weapon_ak47", "weapon_deagle"});
    const ServerPlayer other = Join("Other", 2, true);
    // Nothing has been prepared yet, so there is no loadout that could be current.
    EXPECT_FALSE(service_.IsPreparedLoadoutCurrent(bot_.identity, recording));
    Loadout(recording);
    // Against another recording: every weapon it needs must be in the loadout.
    EXPECT_FALSE(service_.IsPreparedLoadoutCurrent(
        bot_.identity, Recording({"weapon_ak47", "weapon_deagle", "weapon_awp"})));
    // A recording that needs less is served as well: the rifle in the loadout is surplus and does
    // no harm.
    EXPECT_TRUE(service_.IsPreparedLoadoutCurrent(bot_.identity, Recording({"weapon_deagle"})));
    const struct {
        const char* label;
        std::function<void()> change;
        bool current;
    } cases[] = {
        {"as prepared", [] {}, true},
        {"another weapon in hand",
         [this] { ASSERT_TRUE(Weapons().Select(bot_.pawn, HandleOf("weapon_knife"))); }, true},
        {"another bot", [this, &other] { bot_ = other; }, false},
        {"dead",
         [this] {
             std::string error;
             ASSERT_TRUE(engine_->Server().Kill(bot_.slot, error)) << error;
         },
         false},
        {"a weapon dropped",
         [this] { ASSERT_TRUE(Weapons().Drop(bot_.pawn, HandleOf("weapon_deagle"))); }, false},
        {"a weapon given anew",
         [this] {
             // The bot ends up with the same classes as before, but the pistol is a new entity.
             // Comparing class names alone would miss this.
             ASSERT_TRUE(Weapons().Drop(bot_.pawn, HandleOf("weapon_deagle")));
             ASSERT_NE(Weapons().Give(bot_.pawn, "weapon_deagle"), entities::kNoEntityHandle);
         },
         false},
        // Last: the controller keeps naming the new pawn.
        {"a new pawn",
         [this] {
             // It carries the same weapons: only the pawn differs.
             const std::uint32_t pawn = CreateEntity("CCSPlayerPawn", "player", 300);
             // The new pawn gets the old pawn's weapon services, so the weapon handles are
             // unchanged and cannot be what makes the loadout stale.
             Write(Object(pawn), "CBasePlayerPawn", "m_pWeaponServices",
                   Services(bot_.pawn, "m_pWeaponServices"));
             // The link is made both ways: the pawn names its controller, and the controller names
             // the pawn in both of its handle fields.
             SetField<std::uint32_t>(pawn, "CBasePlayerPawn", "m_hController", bot_.controller);
             SetField<std::uint32_t>(bot_.controller, "CBasePlayerController", "m_hPawn", pawn);
             SetField<std::uint32_t>(bot_.controller, "CCSPlayerController", "m_hPlayerPawn", pawn);
         },
         false},
    };
    // Rows may overwrite bot_, as the other bot's row does, so the original is kept and restored
    // before each one.
    const ServerPlayer bot = bot_;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        bot_ = bot;
        std::string error;
        // The spawn also revives the bot for the row after the one that killed it.
        ASSERT_TRUE(engine_->Server().Spawn(bot_.slot, error)) << error;
        bot_.pawn = Handles(bot_).pawn;  // a spawn brings a new pawn
        Loadout(recording);
        row.change();
        EXPECT_EQ(service_.IsPreparedLoadoutCurrent(bot_.identity, recording), row.current);
        // An ASSERT inside a row's change, or inside Loadout, returns only from that function.
        // This check ends the test, so later rows don't run on a broken setup.
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Loadout left the rifle in hand, so the first frame that names it is confirmed at once: no
// select, no attempt counted, and the requested handle stays -1.
TEST_F(BotReplayLoadoutSimTest, AWeaponAlreadyInHandIsConfirmedWithoutASelect) {
    Loadout(Recording({"weapon_ak47", "weapon_deagle"}));
    // The confirmation is a developer note of severity 1, which is reported only when this is
    // switched on.
    diagnostics_.enabled = true;
    const std::uint32_t rifle = HandleOf("weapon_ak47");

    Reconcile("weapon_ak47", 5);
    EXPECT_EQ(session_.weapon.confirmedWeapon, "weapon_ak47");
    EXPECT_EQ(session_.weapon.pendingWeapon, "");
    EXPECT_EQ(session_.weapon.requestedWeaponHandle, -1);
    EXPECT_EQ(session_.weapon.selectionAttempts, 0);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(reports_, (std::vector<Report>{{1, "replay-weapon-selection-confirmed",
                                              "frame=5 weapon=weapon_ak47 attempts=0 "
                                              "activeHandle=" +
                                                  U32(rifle)}}));
}

// Each row starts from a confirmed rifle and feeds one frame. The name must either become a
// pending weapon after folding or leave the rifle confirmed.
TEST_F(BotReplayLoadoutSimTest, AFramesWeaponIsFoldedBeforeItIsCompared) {
    const struct {
        const char* frame;
        const char* pending;  // "" when the frame changes nothing
    } cases[] = {
        {"weapon_knife_karambit", "weapon_knife"},
        {"WEAPON_BAYONET", "weapon_knife"},
        {" weapon_knife\t", "weapon_knife"},
        {"weapon_deagle", "weapon_deagle"},
        {"", ""},
        {"   ", ""},
        {"WEAPON_AK47", ""},
        {"Weapon_deagle", ""},
        {"deagle", ""},
    };
    Loadout(Recording({"weapon_ak47", "weapon_deagle"}));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.frame);
        // The rifle may still be in hand from Loadout or from the row before, so a select that
        // returns false is fine as long as the rifle is active.
        ASSERT_TRUE(Weapons().Select(bot_.pawn, HandleOf("weapon_ak47")) ||
                    Weapons().ActiveWeapon(bot_.pawn) == HandleOf("weapon_ak47"));
        session_ = {};
        Reconcile("weapon_ak47", 0);
        ASSERT_EQ(session_.weapon.confirmedWeapon, "weapon_ak47");
        engine_->Server().ClearCalls();

        Reconcile(row.frame, 1);
        EXPECT_EQ(session_.weapon.pendingWeapon, row.pending);
        // Blank names, a name without the prefix and Weapon_deagle with its capital are ignored,
        // and WEAPON_AK47 brings no change from the confirmed rifle. None of them may clear the
        // confirmation or cause a select.
        if (*row.pending == '\0') {
            EXPECT_EQ(session_.weapon.confirmedWeapon, "weapon_ak47");
            EXPECT_TRUE(Selected().empty());
            continue;
        }
        // The handle is looked up by the folded name, since the inventory lists every knife
        // variant as weapon_knife.
        const std::uint32_t wanted = HandleOf(row.pending);
        EXPECT_EQ(session_.weapon.confirmedWeapon, "");
        EXPECT_EQ(Selected(), std::vector<std::uint32_t>{wanted});
        EXPECT_EQ(session_.weapon.requestedWeaponHandle, static_cast<std::int32_t>(wanted));
        // The first select came at frame 1, and the next step is due eight frames later: 1 + 8 =
        // 9.
        EXPECT_EQ(session_.weapon.nextSelectionFrame, 9U);
        // Nothing before the next selection frame; confirmed at it.
        Reconcile(row.frame, 8);
        EXPECT_EQ(session_.weapon.pendingWeapon, row.pending);
        Reconcile(row.frame, 9);
        EXPECT_EQ(session_.weapon.confirmedWeapon, row.pending);
        EXPECT_EQ(session_.weapon.pendingWeapon, "");
        // The select at frame 1 is still the only one. Frame 9 checks the active weapon before
        // asking again.
        EXPECT_EQ(Selected().size(), 1U);
    }
    // The notes were never switched on here, so selects and confirmations that go well leave no
    // report.
    EXPECT_TRUE(reports_.empty());
}

// The first attempt is at frame 10, so the others fall at 18 (10 + 8) and 34 (10 + 24), and the
// give-up at 50 (10 + 40). Feeding every frame up to 60 would expose any step taken off that
// schedule.
TEST_F(BotReplayLoadoutSimTest, AWeaponThatNeverBecomesActiveIsTriedThreeTimesThenGivenUp) {
    const std::string give = "GiveNamedItem did not return a current game entity.";
    const std::string refused = "The engine rejected player weapon selection.";
    const struct {
        const char* label;
        const char* weapon;
        bool refuse;  // selection refused; else the game cannot make the weapon
        bool notes;
    } cases[] = {
        {"selection refused", "weapon_deagle", true, true},
        {"selection refused, notes off", "weapon_deagle", true, false},
        {"no such weapon", "weapon_unknown", false, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        Loadout(Recording({"weapon_ak47", "weapon_deagle"}));
        const std::string rifle = U32(HandleOf("weapon_ak47"));
        // A weapon the game cannot make never gets a handle, so the notes carry kNoEntityHandle's
        // text 4294967295 as the requested one.
        const std::string wanted = row.refuse ? U32(HandleOf(row.weapon)) : U32(0xFFFFFFFFU);
        session_ = {};
        Reconcile("weapon_ak47", 0);
        // The row before may have left the notes on, in which case confirming the rifle at frame 0
        // is reported. That report is not part of what this row expects.
        reports_.clear();
        diagnostics_.enabled = row.notes;
        // Refusal starts only now, once Loadout has selected the rifle and frame 0 has confirmed
        // it.
        Weapons().RefuseSelection(row.refuse);

        for (std::uint64_t frame = 10; frame <= 60; ++frame) {
            Reconcile(row.weapon, frame);
        }
        const std::string name = row.weapon;
        const std::string result = row.refuse ? "rejected" : "missing-handle";
        const std::string& error = row.refuse ? refused : give;
        // Builds the note expected for one attempt. The active handle stays the rifle's
        // throughout, because no select ever takes effect.
        const auto attempt = [&](int frame, int n) {
            return Report{1, "replay-weapon-selection-attempt",
                          "frame=" + std::to_string(frame) + " weapon=" + name +
                              " attempt=" + std::to_string(n) + " selectResult=" + result +
                              " activeHandle=" + rifle + " requestedHandle=" + wanted +
                              " error=" + error};
        };
        std::vector<Report> expected;
        if (row.notes) {
            // The inventory is checked once, at frame 18 and before the second attempt. An owned
            // weapon passes without an error, while the unknown one is given again and fails.
            expected = {
                attempt(10, 1),
                {1, "replay-weapon-inventory-reconciled",
                 "frame=18 weapon=" + name + " result=" + (row.refuse ? "owned" : "give-failed") +
                     " requestedHandle=" + wanted + " error=" + (row.refuse ? "none" : give)},
                attempt(18, 2),
                attempt(34, 3),
            };
        }
        // The give-up has severity 3 and is expected even with the notes off, where it is the only
        // report.
        expected.push_back({3, "replay-weapon-selection-unconfirmed",
                            "frame=50 weapon=" + name + " attempts=3 activeHandle=" + rifle +
                                " requestedHandle=" + wanted});
        EXPECT_EQ(reports_, expected);
        // An owned weapon is asked for at all three attempts. Without a handle there is nothing to
        // select, yet the attempts still count toward the give-up.
        EXPECT_EQ(Selected().size(), row.refuse ? 3U : 0U);
        EXPECT_TRUE(session_.weapon.selectionAbandoned);
        // The name stays pending after the give-up. That is how frames 51 to 60, which name the
        // same weapon, are known not to be a new request.
        EXPECT_EQ(session_.weapon.pendingWeapon, name);

        // Another weapon starts over, and is selected once the game lets it.
        Weapons().RefuseSelection(false);
        engine_->Server().ClearCalls();
        Reconcile("weapon_knife_butterfly", 61);
        EXPECT_FALSE(session_.weapon.selectionAbandoned);
        // The three attempts spent on the other weapon are not carried over; the knife counts from
        // one.
        EXPECT_EQ(session_.weapon.selectionAttempts, 1);
        EXPECT_EQ(Selected(), std::vector<std::uint32_t>{HandleOf("weapon_knife")});
        // Frame 69 is the knife's own next step, 61 + 8.
        Reconcile("weapon_knife", 69);
        EXPECT_EQ(session_.weapon.confirmedWeapon, "weapon_knife");
        reports_.clear();
    }
}

// Leaving the rifle clears its confirmation, so coming back one frame later is a new request with
// its own attempts and schedule.
TEST_F(BotReplayLoadoutSimTest, GoingBackToTheConfirmedWeaponWhileAnotherIsPendingStartsOver) {
    Loadout(Recording({"weapon_ak47", "weapon_deagle"}));
    const std::uint32_t rifle = HandleOf("weapon_ak47");
    const std::uint32_t pistol = HandleOf("weapon_deagle");
    Reconcile("weapon_ak47", 0);
    ASSERT_EQ(session_.weapon.confirmedWeapon, "weapon_ak47");

    Reconcile("weapon_deagle", 10);
    EXPECT_EQ(session_.weapon.confirmedWeapon, "");
    EXPECT_EQ(session_.weapon.pendingWeapon, "weapon_deagle");
    // Back to the rifle at once: its own first select, not the pistol's pacing.
    Reconcile("weapon_ak47", 11);
    EXPECT_EQ(session_.weapon.pendingWeapon, "weapon_ak47");
    EXPECT_EQ(session_.weapon.selectionAttempts, 1);
    // Counted from the rifle's select at frame 11, so 19. The pistol's schedule would have given
    // 18.
    EXPECT_EQ(session_.weapon.nextSelectionFrame, 19U);
    // The pistol's select had already taken effect, so the rifle needs a select of its own to come
    // back into hand.
    EXPECT_EQ(Selected(), (std::vector<std::uint32_t>{pistol, rifle}));
    Reconcile("weapon_ak47", 19);
    EXPECT_EQ(session_.weapon.confirmedWeapon, "weapon_ak47");
    EXPECT_EQ(session_.weapon.pendingWeapon, "");
}

TEST_F(BotReplayLoadoutSimTest, AFramesWeaponTheLoadoutLacksIsGivenAndNoted) {
    Loadout(Recording({"weapon_ak47"}));
    // The bot holds only the knife and the rifle here. One call gives the missing weapon, adds it
    // to the prepared loadout and selects it.
    Reconcile("weapon_awp", 0);
    const std::uint32_t sniper = HandleOf("weapon_awp");
    ASSERT_NE(sniper, entities::kNoEntityHandle);
    EXPECT_EQ(Selected(), std::vector<std::uint32_t>{sniper});
    const std::vector<BotReplayPreparedWeapon>& prepared = service_.PreparedLoadout()->weapons;
    ASSERT_EQ(prepared.size(), 3U);
    // The new weapon goes behind the knife and the rifle, so the entries already there keep their
    // positions.
    EXPECT_EQ(prepared[2].className, "weapon_awp");
    EXPECT_EQ(prepared[2].handle, sniper);
    Reconcile("weapon_awp", 8);
    EXPECT_EQ(session_.weapon.confirmedWeapon, "weapon_awp");

    // Without a player service nothing happens.
    Bind(nullptr);
    // The frame names a different weapon, which would otherwise clear the confirmation and start a
    // select. The session must stay exactly as it was.
    Reconcile("weapon_ak47", 20);
    EXPECT_EQ(session_.weapon.confirmedWeapon, "weapon_awp");
    EXPECT_EQ(session_.weapon.pendingWeapon, "");
}

}  // namespace
}  // namespace vorelix::training
