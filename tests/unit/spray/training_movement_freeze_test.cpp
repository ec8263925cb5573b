// TrainingMovementFreeze against a fake of the player services that records every write: what a
// freeze writes, when a second freeze is a no-op and when it first releases the old one, what a
// release writes, and that a player who left is let go without a write.

#include "spray/training_movement_freeze.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorelix::spray {
namespace {

constexpr players::PlayerRef kMovementFreezeAnn{3, 1003};
constexpr players::PlayerRef kMovementFreezeBob{4, 1004};

// Players by slot; each write is recorded as "<what> <slot> [<value>]".
class MovementFreezeFakePort final : public TrainingMovementFreezePort {
  public:
    struct Player {
        std::uint64_t session = 0;
        bool bot = false;
        bool alive = true;
        std::int32_t pawn = -1;
    };

    bool IsBot(const players::PlayerRef& player) override { return At(player).bot; }
    bool IsAlive(const players::PlayerRef& player, bool& alive, std::string&) override {
        alive = At(player).alive;
        return true;
    }
    bool IsCurrent(const players::PlayerRef& player) override {
        const auto found = players.find(player.slot);
        return found != players.end() && found->second.session == player.sessionId;
    }
    bool GetPawnHandle(const players::PlayerRef& player, std::int32_t& handle,
                       std::string& error) override {
        if (pawnError) {
            error = *pawnError;
            return false;
        }
        handle = At(player).pawn;
        return true;
    }
    bool LookupEntity(std::int32_t handle) override { return handle >= 0; }
    bool ZeroVelocity(const players::PlayerRef& player, std::string& error) override {
        return Write("velocity", player, std::nullopt, error);
    }
    bool ClearBaseVelocity(const players::PlayerRef& player, std::string& error) override {
        return Write("base", player, std::nullopt, error);
    }
    bool SetMoveType(const players::PlayerRef& player, std::uint8_t move_type,
                     std::string& error) override {
        return Write("move", player, move_type, error);
    }

    Player& At(const players::PlayerRef& player) { return players[player.slot]; }

    std::map<std::int32_t, Player> players{
        {kMovementFreezeAnn.slot,
         {.session = kMovementFreezeAnn.sessionId, .bot = false, .alive = true, .pawn = 0x100}},
        {kMovementFreezeBob.slot,
         {.session = kMovementFreezeBob.sessionId, .bot = false, .alive = true, .pawn = 0x101}}};
    std::optional<std::string> pawnError;
    std::string failing;  // the write that fails ("velocity", "base", "move")
    std::vector<std::string> writes;

  private:
    bool Write(const std::string& what, const players::PlayerRef& player, std::optional<int> value,
               std::string& error) {
        std::string line = what + " " + std::to_string(player.slot);
        if (value) {
            line += " " + std::to_string(*value);
        }
        writes.push_back(line);
        if (what == failing) {
            error = what + " write failed.";
            return false;
        }
        return true;
    }
};

using MovementFreezeWrites = std::vector<std::string>;

class TrainingMovementFreezeTest : public ::testing::Test {
  protected:
    bool Freeze(const players::PlayerRef& player = kMovementFreezeAnn) {
        return freeze_.Freeze(port_, player, error_);
    }
    bool Release() { return freeze_.Release(port_, error_); }
    // The writes since the last call.
    MovementFreezeWrites TakeWrites() {
        MovementFreezeWrites writes;
        writes.swap(port_.writes);
        return writes;
    }

    MovementFreezeFakePort port_;
    TrainingMovementFreeze freeze_;
    std::string error_;
};

// A freeze stops the Pawn (velocity, base velocity, move type none); the same player and Pawn
// again writes nothing; a release lets the Pawn walk.
TEST_F(TrainingMovementFreezeTest, AFreezeStopsThePawnOnceAndAReleaseLetsItWalk) {
    ASSERT_TRUE(Freeze()) << error_;
    EXPECT_TRUE(freeze_.frozen);
    EXPECT_EQ(freeze_.PawnHandle(), 0x100);
    EXPECT_EQ(TakeWrites(), (MovementFreezeWrites{"velocity 3", "base 3", "move 3 0"}));
    ASSERT_TRUE(Freeze()) << error_;
    EXPECT_TRUE(TakeWrites().empty());

    ASSERT_TRUE(Release()) << error_;
    EXPECT_FALSE(freeze_.frozen);
    EXPECT_EQ(TakeWrites(), (MovementFreezeWrites{"move 3 2"}));
    ASSERT_TRUE(Release());
    EXPECT_TRUE(TakeWrites().empty());
}

// Another player: the old Pawn walks again before the new one stops. The same player with a
// new Pawn (a respawn): the old freeze goes without touching the new Pawn, then it stops.
TEST_F(TrainingMovementFreezeTest, FreezingAnotherPlayerOrANewPawnReleasesTheOldFreezeFirst) {
    ASSERT_TRUE(Freeze());
    TakeWrites();
    ASSERT_TRUE(Freeze(kMovementFreezeBob)) << error_;
    EXPECT_EQ(TakeWrites(), (MovementFreezeWrites{"move 3 2", "velocity 4", "base 4", "move 4 0"}));
    EXPECT_EQ(freeze_.Player(), kMovementFreezeBob);

    port_.At(kMovementFreezeBob).pawn = 0x202;
    ASSERT_TRUE(Freeze(kMovementFreezeBob)) << error_;
    EXPECT_EQ(TakeWrites(), (MovementFreezeWrites{"velocity 4", "base 4", "move 4 0"}));
    EXPECT_EQ(freeze_.PawnHandle(), 0x202);
}

// A player who left is let go without a write; one whose Pawn cannot be resolved or written
// keeps the freeze for a later release.
TEST_F(TrainingMovementFreezeTest, AReleaseLetsALeftPlayerGoAndKeepsAFreezeItCouldNotUndo) {
    ASSERT_TRUE(Freeze());
    TakeWrites();
    port_.pawnError = "Pawn lookup failed.";
    EXPECT_FALSE(Release());
    EXPECT_EQ(error_, "Pawn lookup failed.");
    EXPECT_TRUE(freeze_.frozen);
    port_.pawnError.reset();
    port_.failing = "move";
    EXPECT_FALSE(Release());
    EXPECT_EQ(error_, "move write failed.");
    EXPECT_TRUE(freeze_.frozen);

    port_.At(kMovementFreezeAnn).session = 2000;  // Ann left; someone else has her slot
    TakeWrites();
    ASSERT_TRUE(Release());
    EXPECT_TRUE(error_.empty());
    EXPECT_FALSE(freeze_.frozen);
    EXPECT_TRUE(TakeWrites().empty());
}

// A freeze step that fails undoes the freeze as far as it goes and answers with that step's
// text; a bot, a dead player or one without a live Pawn is refused before any write.
TEST_F(TrainingMovementFreezeTest, FailuresNameTheStepAndRefusalsWriteNothing) {
    struct Step {
        std::string failing;
        MovementFreezeWrites writes;
        bool frozen;  // a failing move type also fails the undo, which keeps the freeze
    };
    for (const Step& s : {Step{"velocity", {"velocity 3", "move 3 2"}, false},
                          Step{"base", {"velocity 3", "base 3", "move 3 2"}, false},
                          Step{"move", {"velocity 3", "base 3", "move 3 0", "move 3 2"}, true}}) {
        SCOPED_TRACE(s.failing);
        MovementFreezeFakePort port;
        port.failing = s.failing;
        TrainingMovementFreeze freeze;
        std::string error;
        EXPECT_FALSE(freeze.Freeze(port, kMovementFreezeAnn, error));
        EXPECT_EQ(error, s.failing + " write failed.");
        EXPECT_EQ(port.writes, s.writes);
        EXPECT_EQ(freeze.frozen, s.frozen);
    }

    struct Case {
        const char* name;
        void (*arrange)(MovementFreezeFakePort::Player&);
    };
    for (const Case& c :
         {Case{"bot", [](MovementFreezeFakePort::Player& p) { p.bot = true; }},
          Case{"dead", [](MovementFreezeFakePort::Player& p) { p.alive = false; }},
          Case{"no pawn", [](MovementFreezeFakePort::Player& p) { p.pawn = -1; }}}) {
        SCOPED_TRACE(c.name);
        MovementFreezeFakePort port;
        c.arrange(port.At(kMovementFreezeAnn));
        TrainingMovementFreeze freeze;
        std::string error;
        EXPECT_FALSE(freeze.Freeze(port, kMovementFreezeAnn, error));
        EXPECT_EQ(error, "Training movement freeze requires a live human Pawn.");
        EXPECT_FALSE(freeze.frozen);
        EXPECT_TRUE(port.writes.empty());
    }
}

}  // namespace
}  // namespace vorelix::spray
