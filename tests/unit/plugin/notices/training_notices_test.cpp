/*
 * Exercises the chat notices of a training: the buy hint, the welcome to a new player and the word
 * that a map has no training data. Calls on the notices either print at once or put a task on a
 * real scheduler; a test moves the manual clock, runs the due tasks and reads the recorded chat
 * lines. Roster, chat and status are fixture fields read at call time, so a player can leave or
 * change between scheduling and showing. The unprepared object is tested on its own at the end.
 */
#include "plugin/notices/training_notices.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "i18n/localizer.h"
#include "os/clock.h"
#include "runtime/main_scheduler.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_coordinator.h"

namespace vorelix::plugin::notices {
namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;

struct ChatLine {
    std::uint32_t slot;
    std::string text;
};

// The notices over a driven clock, a real scheduler, a fake roster and a fake chat.
class TrainingNoticesTest : public ::testing::Test {
  protected:
    // The callbacks refer to the fixture, so sessions, bots and the status can be changed after
    // Prepare.
    TrainingNoticesTest() {
        map.Start("de_mirage");
        // The buy hint goes out only during a training, so the fixture starts with an active one.
        status.state = training::TrainingCoordinatorState::kActive;
        NoticeRoster roster;
        roster.slotSession = [this](std::int32_t slot) { return sessions.at(slot); };
        // The slot must still hold the same session, that session must not be zero, and no bot may
        // sit there. A reference kept from before a player change fails on the session.
        roster.isCurrentHuman = [this](const players::PlayerRef& player) {
            return player.slot >= 0 && sessions.at(player.slot) == player.sessionId &&
                   player.sessionId != 0 && !bots.at(player.slot);
        };
        // Picks the lowest slot with a human, which lets a test tell this fallback from a player
        // who asked for the start himself.
        roster.firstHuman = [this]() -> std::optional<players::PlayerRef> {
            for (std::int32_t slot = 0; slot < 64; ++slot) {
                if (sessions.at(slot) != 0 && !bots.at(slot)) {
                    return players::PlayerRef{slot, sessions.at(slot)};
                }
            }
            return std::nullopt;
        };
        roster.isBot = [this](const players::PlayerRef& player) { return bots.at(player.slot); };
        // Lists bots as well, so leaving them out of the buy hint is up to the notices.
        roster.list = [this](std::vector<players::PlayerRef>& listed) {
            for (std::int32_t slot = 0; slot < 64; ++slot) {
                if (sessions.at(slot) != 0) {
                    listed.push_back({slot, sessions.at(slot)});
                }
            }
            return true;
        };
        notices.Prepare({
            .scheduler = scheduler,
            .localizer = localizer,
            .map = map,
            .roster = std::move(roster),
            .printChat =
                [this](std::uint32_t slot, std::string_view text) {
                    // The line is recorded even when the chat refuses it, so chat counts attempts
                    // and not deliveries.
                    chat.push_back({slot, std::string(text)});
                    return chatAccepts;
                },
            .coordinatorStatus = [this]() -> const training::TrainingCoordinatorStatus& {
                return status;
            },
            .moduleName = [](std::string_view module,
                             std::string_view) { return "Module " + std::string(module); },
            .refreshMenuInput = [this](std::string_view reason) { refreshes.emplace_back(reason); },
            .printConsole = [this](const std::string& line) { console.push_back(line); },
        });
    }

    // Moves the clock and runs the tasks that came due.
    void Advance(std::int64_t ns) {
        ASSERT_TRUE(clock.Advance(ns));
        // Passes the overridden clock's time, so a task runs only when the test has moved the
        // clock far enough.
        scheduler.Run(os::SteadyNowNs(), runtime::MainScheduler::kMaxCallbacksPerFrame);
    }

    std::vector<std::uint32_t> ChatSlots() const {
        std::vector<std::uint32_t> slots;
        for (const ChatLine& line : chat) {
            slots.push_back(line.slot);
        }
        return slots;
    }

    static training::StartTrainingPayload Request(const char* module, const char* map) {
        training::StartTrainingPayload request;
        request.module = module;
        request.map = map;
        return request;
    }

    // Starts at 100 s, so times in the tests are well away from zero.
    os::ManualClock clock{100 * kSecondNs};
    // Declared after the clock it points to, so the override ends before the clock is destroyed.
    os::ScopedClockOverride clockOverride{clock};
    runtime::MainScheduler scheduler;
    i18n::Localizer localizer;
    MapLifecycleRecord map;
    training::TrainingCoordinatorStatus status;
    // Zero means an empty slot; a test puts a player in by setting a session.
    std::array<std::uint64_t, 64> sessions{};
    std::array<bool, 64> bots{};
    std::vector<ChatLine> chat;
    bool chatAccepts = true;
    std::vector<std::string> refreshes;
    std::vector<std::string> console;
    TrainingNotices notices;
};

TEST_F(TrainingNoticesTest, TheBuyHintReachesEachHumanAtMostOnceASecondOnTheClock) {
    sessions[1] = 11;
    sessions[2] = 12;
    sessions[5] = 15;
    bots[5] = true;

    ASSERT_TRUE(notices.ShowTrainingBuyHint());
    // Slot 5 holds a bot and gets no line.
    EXPECT_EQ(ChatSlots(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(chat[0].text,
              "Buying is off during training: choose your weapons in the training "
              "menu (\x04.menu\x01).");

    chat.clear();
    // One nanosecond short of the second: both slots still wait, and the call reports that nobody
    // was reached.
    Advance(kSecondNs - 1);
    EXPECT_FALSE(notices.ShowTrainingBuyHint());
    EXPECT_TRUE(chat.empty());

    Advance(1);
    EXPECT_TRUE(notices.ShowTrainingBuyHint());
    EXPECT_EQ(ChatSlots(), (std::vector<std::uint32_t>{1, 2}));

    // A slot whose client left starts afresh; the resets clear every slot.
    chat.clear();
    // Frees slot 2 alone; slot 1 took its hint a moment ago and stays silent.
    notices.ForgetSlot(2);
    EXPECT_TRUE(notices.ShowTrainingBuyHint());
    EXPECT_EQ(ChatSlots(), (std::vector<std::uint32_t>{2}));
    chat.clear();
    notices.ClearBuyHintCooldowns();
    EXPECT_TRUE(notices.ShowTrainingBuyHint());
    EXPECT_EQ(ChatSlots(), (std::vector<std::uint32_t>{1, 2}));
}

// The refused attempt at 100 s still starts the wait, so the call at 100.5 s makes no new attempt.
TEST_F(TrainingNoticesTest, ARefusedBuyHintStillWaitsItsSecondAndNoneGoesOutsideATraining) {
    sessions[3] = 13;
    chatAccepts = false;
    EXPECT_FALSE(notices.ShowTrainingBuyHint());
    ASSERT_EQ(chat.size(), 1U);

    chatAccepts = true;
    Advance(kSecondNs / 2);
    EXPECT_FALSE(notices.ShowTrainingBuyHint());
    EXPECT_EQ(chat.size(), 1U);

    // At 101.5 s the wait is over, so the idle state alone keeps the hint back.
    Advance(kSecondNs);
    status.state = training::TrainingCoordinatorState::kIdle;
    EXPECT_FALSE(notices.ShowTrainingBuyHint());
    EXPECT_EQ(chat.size(), 1U);
}

TEST_F(TrainingNoticesTest, AWelcomeComesOncePerSessionAfterItsDelayWhileTheSessionHolds) {
    sessions[4] = 40;
    status.locale = "";
    notices.ScheduleTrainingMenuWelcome(4, 40);
    notices.ScheduleTrainingMenuWelcome(4, 40);  // the game puts the client in again
    Advance(TrainingNotices::kWelcomeDelayNs - 1);
    EXPECT_TRUE(chat.empty());
    Advance(1);
    // Two lines make one welcome, so scheduling the same session twice did not double it.
    ASSERT_EQ(chat.size(), 2U);
    EXPECT_EQ(chat[0].slot, 4U);
    EXPECT_EQ(chat[0].text, " \x04Welcome to Vorelix training.\x01");
    EXPECT_EQ(chat[1].text, "Type \x04.menu\x01 in chat to open the training menu.");

    // The same session is not welcomed again; after the client left, the slot's next one is.
    chat.clear();
    notices.ScheduleTrainingMenuWelcome(4, 40);
    Advance(10 * kSecondNs);
    EXPECT_TRUE(chat.empty());
    // Forgetting the slot and the new session 41 together stand for a client that left and was
    // replaced.
    notices.ForgetSlot(4);
    sessions[4] = 41;
    notices.ScheduleTrainingMenuWelcome(4, 41);
    Advance(TrainingNotices::kWelcomeDelayNs);
    EXPECT_EQ(ChatSlots(), (std::vector<std::uint32_t>{4, 4}));
}

// Slot 6 fails because session 60 became 61. Slot 7 keeps its session, so there only the bot check
// can stop the welcome.
TEST_F(TrainingNoticesTest, AWelcomeWhoseSessionLeftOrWhoseSlotHoldsABotIsNotShown) {
    sessions[6] = 60;
    notices.ScheduleTrainingMenuWelcome(6, 60);
    sessions[6] = 61;  // another player took the slot before the welcome was due
    sessions[7] = 70;
    bots[7] = true;
    notices.ScheduleTrainingMenuWelcome(7, 70);
    Advance(TrainingNotices::kWelcomeDelayNs);
    EXPECT_TRUE(chat.empty());
}

TEST_F(TrainingNoticesTest, AMissingMapDataStartWaitsForAHumanAndIsToldOnceAfterTheJoinDelay) {
    status.lastErrorCode = "TRAINING_MAP_DATA_MISSING";
    notices.HandleTrainingStartOutcome(Request("Prefire", "de_mirage"), false, status,
                                       std::nullopt);
    // A failed start asks for a refresh of the menu input, whether or not anyone can be told.
    EXPECT_EQ(refreshes, (std::vector<std::string>{"training-start-failed"}));
    EXPECT_TRUE(notices.HasPendingNoMapDataNotice());  // nobody to tell yet
    EXPECT_TRUE(chat.empty());

    sessions[9] = 90;
    notices.ScheduleTrainingNoMapDataNotice({9, 90});
    // The second task comes due with the first but finds the notice already shown, so the player
    // reads it once.
    notices.ScheduleTrainingNoMapDataNotice({9, 90});
    Advance(TrainingNotices::kNoMapDataNoticeDelayNs - 1);
    EXPECT_TRUE(chat.empty());
    Advance(1);
    ASSERT_EQ(chat.size(), 2U);
    EXPECT_EQ(chat[0].slot, 9U);
    EXPECT_NE(chat[0].text.find("Module Prefire has no training data for"), std::string::npos);
    // The second line offers the same module on a map other than the one that failed.
    EXPECT_EQ(chat[1].text, "Try Module Prefire on Dust II.");
    EXPECT_FALSE(notices.HasPendingNoMapDataNotice());
}

// Both slots hold humans and slot 2 would be the first one found, so lines to slot 3 show that the
// requester is preferred.
TEST_F(TrainingNoticesTest, TheNoticeGoesToTheRequesterAtOnceAndIsDroppedWithItsMap) {
    sessions[2] = 20;
    sessions[3] = 30;
    status.lastErrorCode = "TRAINING_MAP_DATA_MISSING";
    notices.HandleTrainingStartOutcome(Request("Prefire", "de_mirage"), false, status,
                                       players::PlayerRef{3, 30});
    EXPECT_EQ(ChatSlots(), (std::vector<std::uint32_t>{3, 3}));
    EXPECT_FALSE(notices.HasPendingNoMapDataNotice());

    // Kept while nobody can be told, then the map ends: the joining player hears nothing.
    chat.clear();
    // Empties every slot, so the notice has nobody to go to and stays pending.
    sessions = {};
    notices.HandleTrainingStartOutcome(Request("Prefire", "de_mirage"), false, status,
                                       std::nullopt);
    ASSERT_TRUE(notices.HasPendingNoMapDataNotice());
    sessions[3] = 31;
    notices.ScheduleTrainingNoMapDataNotice({3, 31});
    // Ending the map and starting another changes the generation the notice was recorded with; the
    // due task then drops it instead of showing it.
    map.End();
    map.Start("de_dust2");
    Advance(TrainingNotices::kNoMapDataNoticeDelayNs);
    EXPECT_TRUE(chat.empty());
    EXPECT_FALSE(notices.HasPendingNoMapDataNotice());
}

TEST_F(TrainingNoticesTest, AnyOtherOutcomeClearsThePendingNoticeAndItsScheduledShowing) {
    status.lastErrorCode = "TRAINING_MAP_DATA_MISSING";
    notices.HandleTrainingStartOutcome(Request("Prefire", "de_mirage"), false, status,
                                       std::nullopt);
    // The player joins after the failure, so the notice is still pending and its showing is only
    // scheduled.
    sessions[8] = 80;
    notices.ScheduleTrainingNoMapDataNotice({8, 80});

    // A failure for another reason replaces the outcome. The task already scheduled still comes
    // due but finds no notice to show.
    status.lastErrorCode = "TRAINING_START_FAILED";
    notices.HandleTrainingStartOutcome(Request("Prefire", "de_mirage"), false, status,
                                       std::nullopt);
    EXPECT_EQ(refreshes.size(), 2U);
    EXPECT_FALSE(notices.HasPendingNoMapDataNotice());
    Advance(TrainingNotices::kNoMapDataNoticeDelayNs);
    EXPECT_TRUE(chat.empty());

    // A success refreshes nothing and clears too (nobody here to be told at once).
    sessions[8] = 0;
    status.lastErrorCode = "TRAINING_MAP_DATA_MISSING";
    notices.HandleTrainingStartOutcome(Request("Prefire", "de_mirage"), false, status,
                                       std::nullopt);
    ASSERT_TRUE(notices.HasPendingNoMapDataNotice());
    notices.HandleTrainingStartOutcome(Request("Prefire", "de_mirage"), true, status, std::nullopt);
    // Three failed starts gave three refreshes; the success added none.
    EXPECT_EQ(refreshes.size(), 3U);
    EXPECT_FALSE(notices.HasPendingNoMapDataNotice());
}

// Covers calls made before Prepare, when there is no scheduler or roster to use: a failed start
// for missing data leaves no pending notice, and the hint reports that nobody was reached.
TEST(TrainingNoticesUnprepared, EveryCallDoesNothing) {
    TrainingNotices notices;
    training::TrainingCoordinatorStatus status;
    status.lastErrorCode = "TRAINING_MAP_DATA_MISSING";
    notices.HandleTrainingStartOutcome({}, false, status, std::nullopt);
    notices.ScheduleTrainingMenuWelcome(1, 1);
    EXPECT_FALSE(notices.HasPendingNoMapDataNotice());
    EXPECT_FALSE(notices.ShowTrainingBuyHint());
}

}  // namespace
}  // namespace vorelix::plugin::notices
