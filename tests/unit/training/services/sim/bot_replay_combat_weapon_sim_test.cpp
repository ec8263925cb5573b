// The firearm a replay bot takes up when it engages its owner, on the simulated server: which
// prepared weapon is picked, the select and its confirmation a tick later, the three selects of
// a bot that never switches and the second stop of a failure, and the selections that end
// without a word.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/server/sim_weapons.h"
#include "training/services/bot_replay_playback_service.h"
#include "unit/training/services/sim/bot_replay_playback_sim_fixture.h"

namespace vorelix::training::replay_sim {
namespace {

using sim::server::ServerCallKind;
using sim::server::WeaponSwitchRule;

// One frame per weapon, walking as WalkRecording walks.
BotReplayRecording ArmedRecording(const std::vector<std::string>& weapons) {
    // Frame order matters to the tests: the weapon of frame zero is the one the bot holds once
    // prepared. {"weapon_glock", "weapon_ak47"} gives two frames and a bot with the pistol in hand
    // and the rifle still to be taken up.
    BotReplayRecording recording = WalkRecording(weapons.size());
    for (std::size_t i = 0; i < weapons.size(); ++i) {
        recording.frames[i].activeWeaponDesignerName = weapons[i];
    }
    return recording;
}

// Drives the playback service through an engagement and reads the outcome from three places: the
// service's pending selection, the select calls the simulated server recorded, and the diagnostic
// and stop lines in events_. Engage leaves the last two holding only what follows the engagement,
// so the tests can compare them exactly.
class CombatWeaponTest : public BotReplayPlaybackSimTest {
  protected:
    // Starts `recording` with a bot that engages at once, and lets it engage; with `never` the
    // bot takes up no weapon it is given from the start on.
    void Engage(const BotReplayRecording& recording, bool never = false) {
        BotReplayPlaybackStartRequest request = Request(recording, bot_.ref);
        request.earlyEngagement = [](const players::PlayerRef&, const players::PlayerRef&,
                                     std::string& reason) {
            reason = "in sight";
            return true;
        };
        std::string error;
        ASSERT_TRUE(service_.StartPlayback(request, error)) << error;
        const std::uint64_t generation = service_.Session()->generation;
        // Set only after the start, so the weapon of frame zero is in hand as usual and just the
        // later switch to the combat firearm is refused.
        if (never) {
            NeverSwitch();
        }
        // Drops the selects and lines that the start itself produced. Without this Selects() would
        // count them too, and the engagement line would not be at index 0.
        engine_->Server().ClearCalls();
        events_.clear();
        ASSERT_TRUE(service_.CheckEarlyEngagement(generation, "usercmd"));
        // Guards both the index and the erase of three lines below. The reason text set by the
        // callback must turn up at the end of the first line.
        ASSERT_GE(events_.size(), 3U);
        EXPECT_EQ(events_[0], "diag 2 replay-early-engagement in sight");
        events_.erase(events_.begin(), events_.begin() + 3);  // the stop's own lines
    }

    // Looks the handle up afresh in the bot's current inventory, so a weapon that was dropped
    // gives -1. With two weapons of one class name the first listed wins.
    std::int32_t Held(std::string_view name) {
        std::string error;
        std::vector<players::WeaponIdentity> weapons;
        EXPECT_TRUE(players_.ListWeapons(bot_.identity, weapons, error)) << error;
        for (const players::WeaponIdentity& weapon : weapons) {
            if (weapon.className == name) {
                return weapon.handle;
            }
        }
        return -1;
    }

    // -1 with nothing in hand.
    std::int32_t Active() {
        std::int32_t handle = -1;
        std::string error;
        return players_.GetActiveWeapon(bot_.ref, handle, error) ? handle : -1;
    }

    // Counts the select calls since the last ClearCalls, whether or not the weapon changed hands:
    // a bot under NeverSwitch still adds to it. The slot isn't looked at.
    std::size_t Selects() const {
        std::size_t count = 0;
        for (const sim::server::ServerCall& call : engine_->Server().Calls()) {
            count += call.kind == ServerCallKind::kSelectWeapon ? 1 : 0;
        }
        return count;
    }

    void NeverSwitch() {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetWeaponSwitch(bot_.slot,
                                                      {WeaponSwitchRule::Mode::kNever, 0}, error))
            << error;
    }
};

// The two picks are asked separately, so one bot can yield both: with a glock and an ak47
// prepared, the primary is the ak47 and the secondary the glock. Knives and grenades count as
// neither.
TEST_F(CombatWeaponTest, APreparedPrimaryWinsAndTheOneInHandFirst) {
    struct Case {
        const char* label;
        std::vector<std::string> frames;
        const char* inHand;   // selected before the pick; null: frame zero's
        const char* dropped;  // taken away before the pick; null: none
        const char* primary;  // null: none
        const char* secondary;
    };
    const Case cases[] = {
        {"a primary over the pistol in hand",
         {"weapon_glock", "weapon_ak47"},
         nullptr,
         nullptr,
         "weapon_ak47",
         "weapon_glock"},
        {"the primary in hand first",
         {"weapon_ak47", "weapon_m4a1"},
         "weapon_m4a1",
         nullptr,
         "weapon_m4a1",
         nullptr},
        {"else the first prepared",
         {"weapon_ak47", "weapon_m4a1"},
         "weapon_knife",
         nullptr,
         "weapon_ak47",
         nullptr},
        {"a weapon the bot no longer owns",
         {"weapon_ak47", "weapon_m4a1"},
         nullptr,
         "weapon_ak47",
         "weapon_m4a1",
         nullptr},
        {"no firearm but a pistol",
         {"weapon_deagle", "weapon_flashbang"},
         nullptr,
         nullptr,
         nullptr,
         "weapon_deagle"},
        {"knife and grenade only",
         {"weapon_knife", "weapon_hegrenade"},
         nullptr,
         nullptr,
         nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        ASSERT_TRUE(service_.PrepareBot(bot_.ref, ArmedRecording(c.frames), error)) << error;
        if (c.inHand != nullptr) {
            ASSERT_TRUE(players_.SelectWeaponByName(bot_.identity, c.inHand, error)) << error;
        }
        if (c.dropped != nullptr) {
            ASSERT_TRUE(players_.DropWeapon(bot_.identity, Held(c.dropped), error)) << error;
        }
        std::vector<players::WeaponIdentity> owned;
        // Listed after the drop, because the pick is limited to what is owned now. In the dropped
        // case the ak47 is still among the prepared weapons but not in this list, so the m4a1 is
        // picked.
        ASSERT_TRUE(players_.ListWeapons(bot_.identity, owned, error)) << error;
        const BotReplayPreparedWeapon* primary =
            service_.PickPreparedPrimaryFirearm(owned, Active());
        const BotReplayPreparedWeapon* secondary =
            service_.PickPreparedSecondaryFirearm(owned, Active());
        // "none" stands for a null pick on either side, so an expected null compares equal and a
        // mismatch prints names.
        EXPECT_EQ(primary != nullptr ? primary->className : "none",
                  c.primary != nullptr ? c.primary : "none");
        EXPECT_EQ(secondary != nullptr ? secondary->className : "none",
                  c.secondary != nullptr ? c.secondary : "none");
        if (primary != nullptr) {
            // The name alone would not show that the pick refers to the entity the bot is
            // carrying, so the handle is compared as well.
            EXPECT_EQ(static_cast<std::int32_t>(primary->handle), Held(c.primary));
        }
    }
}

// Being in hand is not enough for confirmation: the firearm is already active when Engage returns,
// yet the selection stays pending until the next tick. With the ak47 in hand from frame zero no
// select is sent, attempts stay at 0, and the confirmation still comes one tick later.
TEST_F(CombatWeaponTest, TheFirearmIsSelectedAndConfirmedOnALaterTick) {
    struct Case {
        const char* label;
        std::vector<std::string> frames;
        std::size_t selects;
    };
    const Case cases[] = {
        {"a pistol in hand", {"weapon_glock", "weapon_ak47"}, 1},
        {"the firearm already in hand", {"weapon_ak47", "weapon_glock"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Engage(ArmedRecording(c.frames));
        EXPECT_EQ(Selects(), c.selects);
        ASSERT_TRUE(service_.CombatWeaponSelection().has_value());
        EXPECT_EQ(service_.CombatWeaponSelection()->weaponName, "weapon_ak47");
        EXPECT_EQ(service_.CombatWeaponSelection()->selectAttempts, c.selects);
        EXPECT_EQ(service_.CombatWeaponSelection()->playbackSerial, service_.PlaybackSerial());
        EXPECT_NE(service_.ConfirmationTaskId(), 0U);
        EXPECT_EQ(Active(), Held("weapon_ak47"));
        EXPECT_TRUE(events_.empty()) << "the first check never confirms";
        Tick();
        EXPECT_EQ(events_, (Lines{"diag 2 replay-combat-weapon-confirmed weapon_ak47"}));
        EXPECT_FALSE(service_.CombatWeaponSelection().has_value());
        EXPECT_EQ(service_.ConfirmationTaskId(), 0U);
        // Confirming only reads the active weapon; it must not send another select.
        EXPECT_EQ(Selects(), c.selects);
    }
}

// The first select comes from the engagement, the second and third from the first two ticks, each
// after finding the weapon still not in hand. The third tick sends nothing more and gives up, so
// the loop ends with three selects and no pending selection. Nothing is reported until then.
TEST_F(CombatWeaponTest, ABotThatNeverSwitchesIsSelectedThreeTimesThenGivenUp) {
    const BotReplayRecording recording = ArmedRecording({"weapon_glock", "weapon_ak47"});
    Engage(recording, true);
    for (std::uint8_t attempts = 1; attempts <= 3; ++attempts) {
        // Widened to int because a std::uint8_t would be printed as a character.
        SCOPED_TRACE(int{attempts});
        ASSERT_TRUE(service_.CombatWeaponSelection().has_value());
        EXPECT_EQ(service_.CombatWeaponSelection()->selectAttempts, attempts);
        EXPECT_EQ(Selects(), attempts);
        EXPECT_TRUE(events_.empty());
        Tick();
    }
    EXPECT_FALSE(service_.CombatWeaponSelection().has_value());
    EXPECT_EQ(service_.ConfirmationTaskId(), 0U);
    EXPECT_EQ(Selects(), 3U);
    EXPECT_EQ(events_, (Lines{"diag 3 replay-combat-weapon-select-failed active-weapon-unconfirmed",
                              "stopped trace-combat-weapon-failed 0"}));
    // Further ticks must add no line: the confirmation task is gone, so the failure is reported
    // once.
    Tick(3);
    EXPECT_EQ(events_.size(), 2U);
}

// Each bot here never switches, so no confirmation can end the selection before the change is
// noticed. An ignored change would just lead to a second select on the tick, which writes no line
// either; the checks for a cleared selection and task are what prove the quiet endings.
TEST_F(CombatWeaponTest, ASelectionEndsQuietlyOrFailsWhenItsWorldChanges) {
    const BotReplayRecording pistolFirst = ArmedRecording({"weapon_glock", "weapon_ak47"});
    struct Case {
        const char* label;
        BotReplayRecording recording;
        // Left empty where the recording itself is the cause. The lambdas return void, as
        // ASSERT_TRUE requires.
        std::function<void()> change;  // between the engagement and the check
        Lines events;
    };
    const Case cases[] = {
        {"no firearm to take up",
         ArmedRecording({"weapon_knife", "weapon_flashbang"}),
         {},
         {"diag 3 replay-combat-weapon-select-failed no-owned-prepared-firearm",
          "stopped trace-combat-weapon-failed 0"}},
        {"the firearm is gone",
         pistolFirst,
         [this] {
             std::string error;
             ASSERT_TRUE(players_.DropWeapon(bot_.identity, Held("weapon_ak47"), error)) << error;
         },
         {"diag 3 replay-combat-weapon-select-failed prepared-firearm-not-owned",
          "stopped trace-combat-weapon-failed 0"}},
        {"the owner died",
         pistolFirst,
         [this] {
             std::string error;
             ASSERT_TRUE(engine_->Server().Kill(owner_.slot, error)) << error;
         },
         {}},
        {"the bot has a new pawn",
         pistolFirst,
         [this] {
             std::string error;
             ASSERT_TRUE(engine_->Server().RenewPawn(bot_.slot, error)) << error;
         },
         {}},
        {"a new playback started",
         pistolFirst,
         [this, &pistolFirst] {
             // The pending selection belongs to the playback before this one and must end without
             // touching the new one. Keep this case last, since the check after the loop looks at
             // the playback started here.
             ASSERT_TRUE(Start(pistolFirst));
             events_.clear();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Earlier cases leave a dead owner, a new pawn or a missing rifle behind, so each one
        // begins again.
        Begin({});
        Engage(c.recording, true);
        // Calling an empty std::function would throw std::bad_function_call.
        if (c.change) {
            c.change();
        }
        Tick();
        EXPECT_EQ(events_, c.events);
        EXPECT_FALSE(service_.CombatWeaponSelection().has_value());
        EXPECT_EQ(service_.ConfirmationTaskId(), 0U);
    }
    // The new playback is left as it was.
    EXPECT_TRUE(service_.IsActive());
}

// Calls the failure path directly, with no selection pending. An empty reason is replaced by
// weapon-unavailable, while a given one is passed through unchanged.
TEST_F(CombatWeaponTest, AFailureIsASecondStopForTheModule) {
    service_.FailCombatWeaponSelection(bot_.identity, owner_.identity, "");
    EXPECT_EQ(events_, (Lines{"diag 3 replay-combat-weapon-select-failed weapon-unavailable",
                              "stopped trace-combat-weapon-failed 0"}));
    events_.clear();
    // An exception from the module's stop handler must not leave the service. It becomes one more
    // diagnostic line, after the failure and the stop have been reported as before.
    onStopped_ = [](const BotReplayPlaybackStopSummary&) { throw std::runtime_error("module"); };
    service_.FailCombatWeaponSelection(bot_.identity, owner_.identity, "no-owned-prepared-firearm");
    EXPECT_EQ(events_, (Lines{"diag 3 replay-combat-weapon-select-failed no-owned-prepared-firearm",
                              "stopped trace-combat-weapon-failed 0",
                              "diag 3 replay-combat-weapon-failure-handler callback-failed"}));
}

}  // namespace
}  // namespace vorelix::training::replay_sim
