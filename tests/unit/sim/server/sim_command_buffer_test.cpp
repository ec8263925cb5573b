// The server's command buffer: lines handed to IVEngineServer2 wait for the end of the frame and
// then run in order, each announced; "NAME VALUE" sets the game's variable in its type, the bot
// behaviour tree loads through tier0's LoadKV3FromFile, a level change still reaches the server.
// And the console's variables that refuse the plug-in or are gone.

#include "sim/server/sim_command_buffer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/command.h"
#include "sdk/engine_memory.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::server {
namespace {

using ServerCommandFn = void(VORELIX_GAME_CALL*)(void* self, const char* command);
using Lines = std::vector<std::string>;

// Queues server command lines through the engine's virtual table, runs frames and reads back what
// the lines did to variables, the bot tree and the level. The fixture's HandOver only fills the
// buffer; a RunFrame has to follow before Value or BotAiTree can show an effect. The observer
// gathers the announcements of every frame in announced_ until a test clears it. Further tests
// work on the console directly, with its lookups, refused and removed names, and the last one
// converts variable texts with no engine at all.
class SimCommandBufferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_.Game().CommandBuffer().SetObserver(
            [this](std::string_view text) { announced_.emplace_back(text); });
    }

    // The caller supplies the line break, and the text is later announced exactly as it was given
    // here.
    void HandOver(const char* line) {
        void* engine_server = engine_.Interface("Source2EngineToServer001");
        ASSERT_NE(engine_server, nullptr);
        sdk::VirtualSlot<ServerCommandFn>(engine_server, sdk::engine_server_slot::kServerCommand)(
            engine_server, line);
    }
    // Looks names up with FindAny so that variables refusing the plug-in can be read too. A name
    // that is gone yields nullopt, which differs from the empty text of a variable set to "".
    std::optional<std::string> Value(std::string_view name) {
        const sdk::ConVarData* data = engine_.Console().Data(engine_.Console().FindAny(name));
        return data != nullptr ? SimConVarText(*data) : std::nullopt;
    }

    engine::SimEngine engine_;
    Lines announced_;
};

TEST_F(SimCommandBufferTest, LinesRunAfterTheFrameInOrderEachAnnounced) {
    // A map has to be running first so that the later changelevel shows as a move from de_dust2 to
    // de_inferno.
    engine_.Server().StartMap("de_dust2");
    // The changelevel is deliberately not the last line: mp_warmup_end behind it must still run in
    // the same frame. The double blank and the quotes test that announcements keep the raw text
    // while the stored values lose both.
    for (const char* line : {"bot_quota 10\n", "bot_quota_mode  fill\n", "bot_join_team \"any\"\n",
                             "mp_limitteams x\n", "changelevel de_inferno\n", "mp_warmup_end\n"}) {
        HandOver(line);
    }
    EXPECT_TRUE(announced_.empty()) << "nothing runs before the frame ends";
    EXPECT_EQ(Value("bot_quota"), "0");
    EXPECT_EQ(engine_.Game().CommandBuffer().Pending(), 6u);

    engine_.Server().RunFrame();
    EXPECT_EQ(announced_, (Lines{"[sim] server command: bot_quota 10\n",
                                 "[sim] server command: bot_quota_mode  fill\n",
                                 "[sim] server command: bot_join_team \"any\"\n",
                                 "[sim] server command: mp_limitteams x\n",
                                 "[sim] server command: changelevel de_inferno\n",
                                 "[sim] server command: mp_warmup_end\n"}));
    // Each in its type; the quota is only stored (no bot joins); a value that does not convert
    // leaves the variable as it was.
    EXPECT_EQ(Value("bot_quota"), "10");
    EXPECT_EQ(Value("bot_quota_mode"), "fill");
    EXPECT_EQ(Value("bot_join_team"), "any");
    EXPECT_EQ(Value("mp_limitteams"), "2");
    EXPECT_EQ(engine_.Server().ClientCount(), 0u);
    EXPECT_EQ(engine_.GameServer().mapName, "de_inferno") << "the level changed after the frame";
    EXPECT_EQ(engine_.Game().CommandBuffer().Pending(), 0u);

    announced_.clear();
    engine_.Server().RunFrame();
    EXPECT_TRUE(announced_.empty()) << "each line runs once";
}

TEST_F(SimCommandBufferTest, TheBotBehaviourTreeLoadsThroughTier0AndAnEmptyPathClearsIt) {
    constexpr std::string_view kDocument = "<!-- kv3 encoding:text:version{0} -->\n{ tree = 1 }\n";
    // Stored in memory, so the load needs no file on disk. The path missing.kv3 is never stored,
    // which makes its load fail.
    engine_.Kv3().PutMemoryFile("scripts/ai/idle.kv3", std::string(kDocument));
    HandOver("mp_bot_ai_bt \"scripts/ai/idle.kv3\"\n");
    HandOver("mp_bot_ai_bt \"scripts/ai/missing.kv3\"\n");
    engine_.Server().RunFrame();
    // Both lines ran in one frame and the last one counts: its path is kept although the load
    // failed, and the tree loaded just before no longer counts as loaded.
    EXPECT_EQ(engine_.Game().CommandBuffer().BotAiTree(), "scripts/ai/missing.kv3");
    EXPECT_FALSE(engine_.Game().CommandBuffer().BotAiTreeLoaded());
    // Loads the tree again so that the clearing below starts from a loaded state; otherwise a
    // false result there would prove nothing.
    HandOver("mp_bot_ai_bt \"scripts/ai/idle.kv3\"\n");
    engine_.Server().RunFrame();
    EXPECT_TRUE(engine_.Game().CommandBuffer().BotAiTreeLoaded());
    // The three are idle, missing and idle again: a failed load counts, and a path seen before is
    // loaded anew.
    EXPECT_EQ(engine_.Kv3().FileLoads(), 3u) << "each through LoadKV3FromFile";
    HandOver("mp_bot_ai_bt \"\"\n");
    engine_.Server().RunFrame();
    EXPECT_EQ(engine_.Game().CommandBuffer().BotAiTree(), "");
    EXPECT_FALSE(engine_.Game().CommandBuffer().BotAiTreeLoaded());
    EXPECT_EQ(engine_.Kv3().FileLoads(), 3u) << "clearing loads nothing";
    // Nothing was cleared between the frames, so this list covers the whole test: each command's
    // line is followed directly by its outcome.
    EXPECT_EQ(announced_,
              (Lines{"[sim] server command: mp_bot_ai_bt \"scripts/ai/idle.kv3\"\n",
                     "[sim] bot ai tree path=scripts/ai/idle.kv3 result=true loader=file\n",
                     "[sim] server command: mp_bot_ai_bt \"scripts/ai/missing.kv3\"\n",
                     "[sim] bot ai tree path=scripts/ai/missing.kv3 result=false loader=file\n",
                     "[sim] server command: mp_bot_ai_bt \"scripts/ai/idle.kv3\"\n",
                     "[sim] bot ai tree path=scripts/ai/idle.kv3 result=true loader=file\n",
                     "[sim] server command: mp_bot_ai_bt \"\"\n", "[sim] bot ai tree cleared\n"}));
}

// The console's tokenizer takes a value in one pair of double quotes without them, and the
// blanks or tabs around a value are no part of it: `bot_prefix ""` leaves an empty prefix.
TEST_F(SimCommandBufferTest, QuotedValuesLoseTheirQuotesAndTheBlanksAroundThem) {
    struct Case {
        const char* line;
        std::string_view name;
        std::string_view after;
    };
    // The order matters for bot_prefix: it goes from "[BOT]" to empty to "two words" to empty, so
    // each empty value visibly replaces a real one. Blanks inside the quotes stay, those outside
    // go, and a tab parts name and value as well as a blank does.
    const Case cases[] = {
        {"bot_prefix \"[BOT]\"\n", "bot_prefix", "[BOT]"},
        {"bot_prefix \"\"\n", "bot_prefix", ""},
        {"bot_prefix \"two words\"\n", "bot_prefix", "two words"},
        {"bot_prefix \"\" \t\n", "bot_prefix", ""},
        {"bot_quota_mode \"fill\"  \r\n", "bot_quota_mode", "fill"},
        {"bot_quota\t\"7\"\n", "bot_quota", "7"},
        {"game_alias   custom \n", "game_alias", "custom"},
        {"spec_freeze_time \"0.1\"\n", "spec_freeze_time", "0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        HandOver(c.line);
        // One frame per case, because several cases set the same variable and would overwrite each
        // other within a single frame.
        engine_.Server().RunFrame();
        EXPECT_EQ(Value(c.name), std::string(c.after));
    }

    constexpr std::string_view kDocument = "<!-- kv3 encoding:text:version{0} -->\n{ tree = 1 }\n";
    engine_.Kv3().PutMemoryFile("scripts/ai/idle.kv3", std::string(kDocument));
    // The same rule for a command's argument: if a quote or the closing blank stayed in the path,
    // it would not match the stored file and the load would fail.
    HandOver("mp_bot_ai_bt \"scripts/ai/idle.kv3\" \n");
    engine_.Server().RunFrame();
    EXPECT_EQ(engine_.Game().CommandBuffer().BotAiTree(), "scripts/ai/idle.kv3");
    EXPECT_TRUE(engine_.Game().CommandBuffer().BotAiTreeLoaded());
}

// The console knows the names the developers' bot pool sets, each in the game's type, and the
// game's commands the modules run; a dispatch of such a command hands its line to the buffer.
TEST_F(SimCommandBufferTest, TheConsoleKnowsTheBotPoolsVariablesAndCommands) {
    engine::SimConsole& console = engine_.Console();
    const std::pair<std::string_view, sdk::ConVarType> variables[] = {
        {"tv_enable", sdk::ConVarType::kBool},
        {"sv_cheats", sdk::ConVarType::kBool},
        {"game_alias", sdk::ConVarType::kString},
        {"bot_prefix", sdk::ConVarType::kString},
        {"bot_quota_mode", sdk::ConVarType::kString},
        {"bot_quota", sdk::ConVarType::kInt32},
        {"bot_defer_to_human_goals", sdk::ConVarType::kBool},
        {"bot_defer_to_human_items", sdk::ConVarType::kBool},
        {"mp_respawnwavetime_t", sdk::ConVarType::kFloat32},
        {"mp_respawnwavetime_ct", sdk::ConVarType::kFloat32},
        {"mp_use_respawn_waves", sdk::ConVarType::kInt32},
        {"sv_max_deathmatch_respawns_per_tick", sdk::ConVarType::kInt32},
        {"mp_anyone_can_pickup_c4", sdk::ConVarType::kBool},
        {"spec_freeze_deathanim_time", sdk::ConVarType::kFloat32},
        {"spec_freeze_time", sdk::ConVarType::kFloat32},
        {"spec_freeze_time_lock", sdk::ConVarType::kFloat32},
        {"spec_freeze_traveltime", sdk::ConVarType::kFloat32},
        {"mp_warmuptime", sdk::ConVarType::kFloat32},
        {"mp_restartgame", sdk::ConVarType::kInt32},
    };
    for (const auto& [name, type] : variables) {
        SCOPED_TRACE(name);
        // Uses Find, not FindAny, so a variable that exists but refuses the plug-in would fail
        // here.
        const sdk::ConVarData* data = console.Data(console.Find(name));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->type, type);
    }
    for (const std::string_view name :
         {"mp_warmup_end", "mp_bot_ai_bt_clear_cache", "mp_bot_ai_bt"}) {
        EXPECT_NE(console.FindConCommand(name), sdk::kConCommandNone) << name;
        // Commands and variables are looked up separately, and these names must not turn up as
        // variables.
        EXPECT_EQ(console.Find(name), sdk::kConVarNone) << name;
    }

    std::string error;
    ASSERT_TRUE(
        engine_.RunCommand(sdk::kConsoleCommandSlot, "mp_bot_ai_bt \"scripts/ai/x.kv3\"", error))
        << error;
    // The dispatch has only queued the line; the tree's path changes with the next frame.
    EXPECT_EQ(engine_.Game().CommandBuffer().Pending(), 1u);
    engine_.Server().RunFrame();
    // Nothing was stored under this path, so just the path is checked, which is kept even when a
    // load fails.
    EXPECT_EQ(engine_.Game().CommandBuffer().BotAiTree(), "scripts/ai/x.kv3");
}

// A refusing variable is missed by the plug-in's look-up but set by the server's console; a
// removed one is gone for both.
TEST_F(SimCommandBufferTest, RefusingAndRemovedVariables) {
    engine::SimConsole& console = engine_.Console();
    ASSERT_TRUE(console.RefuseConVar("bot_quota"));
    ASSERT_TRUE(console.RemoveConVar("mp_autokick"));
    // Both calls report false for a name that is not there, whether it never existed or was
    // removed a moment ago.
    EXPECT_FALSE(console.RefuseConVar("no_such_variable"));
    EXPECT_FALSE(console.RemoveConVar("mp_autokick"));
    EXPECT_EQ(console.Find("bot_quota"), sdk::kConVarNone);
    EXPECT_NE(console.FindAny("bot_quota"), sdk::kConVarNone);
    EXPECT_EQ(console.FindAny("mp_autokick"), sdk::kConVarNone);

    HandOver("bot_quota 5\n");
    // A line for a removed variable must not bring it back, so Value still finds nothing after the
    // frame.
    HandOver("mp_autokick 0\n");
    engine_.Server().RunFrame();
    EXPECT_EQ(Value("bot_quota"), "5");
    EXPECT_EQ(Value("mp_autokick"), std::nullopt);

    // The name is free again for a new variable.
    sdk::ConVarValue value{};
    // The value is a union, so the member filled here has to match the kInt32 passed along with
    // it.
    value.asInt32 = 3;
    EXPECT_NE(console.AddConVar("mp_autokick", sdk::ConVarType::kInt32, value), sdk::kConVarNone);
    EXPECT_EQ(Value("mp_autokick"), "3");
}

TEST(SimConVarText, SetsAndReadsEachTypeAndRefusesWhatDoesNotConvert) {
    struct Case {
        sdk::ConVarType type;
        std::string_view text;
        std::optional<std::string> after;  // none: refused, the value stays
    };
    // The whole text must convert and fit the type. 4294967296 is 2^32, which would become 0 if
    // cut to 32 bits, and -1 would wrap to 65535 as a uint16; both are refused instead. A bool
    // reads back as a word, so "0" comes out as "false". The vector is refused even though its
    // text holds three numbers.
    const Case cases[] = {
        {sdk::ConVarType::kBool, "true", "true"},
        {sdk::ConVarType::kBool, "0", "false"},
        {sdk::ConVarType::kBool, "yes", std::nullopt},
        {sdk::ConVarType::kInt32, "-7", "-7"},
        {sdk::ConVarType::kInt32, "7x", std::nullopt},
        {sdk::ConVarType::kInt32, "4294967296", std::nullopt},
        {sdk::ConVarType::kUInt16, "-1", std::nullopt},
        {sdk::ConVarType::kFloat32, "0.5", "0.5"},
        {sdk::ConVarType::kString, "any text", "any text"},
        {sdk::ConVarType::kVector3, "1 2 3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SimConVarTypeName(c.type)) + " " + std::string(c.text));
        sdk::ConVarValue value{};
        sdk::ConVarData data;
        data.type = c.type;
        data.userSlotCount = 1;
        data.values = &value;
        // Taken from the variable instead of being written into the table, so a refused case needs
        // no expected text for its type's starting value.
        const std::optional<std::string> before = SimConVarText(data);
        EXPECT_EQ(SimSetConVarText(data, c.text), c.after.has_value());
        EXPECT_EQ(SimConVarText(data), c.after ? c.after : before);
        // No console owns this local value, so the test releases the string itself. For other
        // types the union holds no string pointer, and releasing it would treat a number's bytes
        // as an address.
        if (c.type == sdk::ConVarType::kString) {
            sdk::EngineStringRelease(value.asString);
        }
    }
}

}  // namespace
}  // namespace vorelix::sim::server
