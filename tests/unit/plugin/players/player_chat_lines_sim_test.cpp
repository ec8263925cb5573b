// The player_chat listener's lines over the PlayerService on the simulated engine: a consumed
// chat command of a resolved player is reported as handled, the same text from a player id
// that does not resolve as rejected, everything else silently; the player's text only in its
// console-safe form.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin/players/player_chat_lines.h"
#include "unit/plugin/console_capture.h"
#include "unit/plugin/players/plugin_players_fixture.h"

namespace vorelix::plugin {
namespace {

using testing::CapturedLines;
using testing::CapturePrintf;
using testing::PluginPlayersSimTest;

// Each test passes a chat line to Handle with a callback standing in for the chat handlers, then
// compares the printed lines with the exact text expected. The callback's answer decides whether a
// command counts as consumed. Printing goes to CapturePrintf, whose lines are kept outside the
// fixture.
class PlayerChatLinesSimTest : public PluginPlayersSimTest {
  protected:
    void SetUp() override {
        PluginPlayersSimTest::SetUp();
        // Cleared after the base set-up, so a test starts from no lines whatever was printed
        // before it.
        CapturedLines().clear();
    }

    PlayerChatLines lines_{players_, &CapturePrintf};
};

TEST_F(PlayerChatLinesSimTest, OnlyChatCommandsAreReportedHandledOrRejected) {
    const std::int32_t alice = Join("alice");
    const std::string aliceUserId = std::to_string(UserIdOf(alice));
    const std::string aliceSlot = std::to_string(alice);
    const std::int32_t empty = 30;  // no session

    // consumed is only what the callback would answer. In rows with dispatched false the callback
    // never runs, so the true given there has no effect.
    struct Case {
        const char* what;
        std::int32_t playerId;
        std::string text;
        bool consumed;  // what the chat handlers answer
        bool dispatched;
        std::vector<std::string> lines;
    };
    // The prefix includes the underscore: "!vorelix_" alone is a command, "!vorelix" is not. An
    // empty line is not dispatched even for alice, who resolves. Rejected lines end in two full
    // stops because the error sentence brings its own and the line adds another.
    const Case cases[] = {
        {"a consumed command",
         alice,
         "!vorelix_menu",
         true,
         true,
         {"[VORELIX] player_chat command handled: slot=" + aliceSlot + " userId=" + aliceUserId +
          " text=!vorelix_menu."}},
        {"the bare prefix",
         alice,
         "!vorelix_",
         true,
         true,
         {"[VORELIX] player_chat command handled: slot=" + aliceSlot + " userId=" + aliceUserId +
          " text=!vorelix_."}},
        {"a command nobody consumed", alice, "!vorelix_menu", false, true, {}},
        {"a consumed line without the prefix", alice, "!vorelix", true, true, {}},
        {"a consumed plain line", alice, "hello", true, true, {}},
        {"an empty line", alice, "", true, false, {}},
        {"a command from a player id past the slots",
         64,
         "!vorelix_menu",
         true,
         false,
         {"[VORELIX] player_chat command rejected: playerId=64 text=!vorelix_menu error=Player "
          "event reference does not contain a valid PlayerID.."}},
        {"a command from a negative player id",
         -1,
         "!vorelix_x",
         true,
         false,
         {"[VORELIX] player_chat command rejected: playerId=-1 text=!vorelix_x error=Player event "
          "reference does not contain a valid PlayerID.."}},
        {"a command from a slot without a session",
         empty,
         "!vorelix_x",
         true,
         false,
         {"[VORELIX] player_chat command rejected: playerId=30 text=!vorelix_x error=Player "
          "identity resolution found no lifecycle-owned PlayerSession.."}},
        {"a plain line from an unresolved player", 64, "hello", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLines().clear();
        std::vector<players::PlayerRef> dispatched;
        // The returned player says that the line was dispatched, not that it was consumed:
        // "!vorelix_menu" with a callback answering false still returns alice, but prints nothing.
        const std::optional<players::PlayerRef> resolved =
            lines_.Handle({c.playerId, false, c.text},
                          [&](const players::PlayerRef& player, const PlayerChat& chat) {
                              dispatched.push_back(player);
                              EXPECT_EQ(chat.text, c.text);
                              return c.consumed;
                          });
        EXPECT_EQ(CapturedLines(), c.lines);
        ASSERT_EQ(dispatched.size(), c.dispatched ? 1u : 0u);
        EXPECT_EQ(resolved.has_value(), c.dispatched);
        if (c.dispatched) {
            // The session id is compared along with the slot, so a reference to an earlier session
            // in the same slot would not match.
            EXPECT_TRUE(dispatched[0] ==
                        (players::PlayerRef{alice, players_.GetSession(alice)->sessionId}));
        }
    }
}

TEST_F(PlayerChatLinesSimTest, ThePlayersTextCannotEndTheLineOrForgeAnother) {
    const std::int32_t alice = Join("alice");
    // Carriage return and line feed would end the console line and let the rest pass as a line of
    // the plugin's own. Each becomes four visible characters, \x0D and \x0A. The backslash is
    // doubled, so a typed "\x0A" stays distinct from an escaped line feed.
    const std::string typed = "!vorelix_x\r\n[VORELIX] forged\\";
    const std::string safe = "!vorelix_x\\x0D\\x0A[VORELIX] forged\\\\";
    lines_.Handle({alice, true, typed},
                  [](const players::PlayerRef&, const PlayerChat&) { return true; });
    // The same text from id 64, which does not resolve, takes the rejected path, so both kinds of
    // line are shown to escape it.
    lines_.Handle({64, true, typed},
                  [](const players::PlayerRef&, const PlayerChat&) { return true; });
    const std::vector<std::string> expected = {
        "[VORELIX] player_chat command handled: slot=" + std::to_string(alice) +
            " userId=" + std::to_string(UserIdOf(alice)) + " text=" + safe + ".",
        "[VORELIX] player_chat command rejected: playerId=64 text=" + safe +
            " error=Player event reference does not contain a valid PlayerID.."};
    EXPECT_EQ(CapturedLines(), expected);
}

TEST_F(PlayerChatLinesSimTest, ARejectionWithoutASentenceSaysThePlayerLookupFailed) {
    // With an empty sentence the line falls back to "player lookup failed". That text has no full
    // stop of its own, so only the line's single one follows.
    lines_.PrintRejected(7, "!vorelix_menu", "");
    EXPECT_EQ(CapturedLines(),
              (std::vector<std::string>{"[VORELIX] player_chat command rejected: playerId=7 "
                                        "text=!vorelix_menu error=player lookup failed."}));
}

TEST_F(PlayerChatLinesSimTest, ACommandOfAPlayerWhoLeftIsRejected) {
    const std::int32_t alice = Join("alice");
    // Leaving ends the session, so the id alice had no longer resolves although it lies within the
    // slot range.
    Leave(alice);
    std::size_t dispatched = 0;
    const auto dispatch = [&](const players::PlayerRef&, const PlayerChat&) {
        ++dispatched;
        return true;
    };
    lines_.Handle({alice, false, "!vorelix_menu"}, dispatch);
    EXPECT_EQ(dispatched, 0u);
    // The size is asserted before element 0 is read, so a missing line fails the test instead of
    // reading past the end. The line names the playerId from the event, as there is no session to
    // give a user id.
    ASSERT_EQ(CapturedLines().size(), 1u);
    EXPECT_EQ(CapturedLines()[0],
              "[VORELIX] player_chat command rejected: playerId=" + std::to_string(alice) +
                  " text=!vorelix_menu error=Player identity resolution found no lifecycle-owned "
                  "PlayerSession..");
}

}  // namespace
}  // namespace vorelix::plugin
