// The preparation trace's 22 fields in order, as the slow-operation line prints them (the
// session's scenario id when the step gives none, "none" without a player or bot, also inside
// "actors", a life state that could not be read as "none", scene file ids and the map
// console-safe), and the developer bot line with its colours, its optional scenario part, the
// controls dropped from a scene file's id and name, and its cut at 160 bytes on a character
// boundary.

#include <gtest/gtest.h>

#include <string>

#include "runtime/training_developer_diagnostics.h"
#include "spray/spray_preparation_trace.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::spray {
namespace {

// A row names the inputs it needs and leaves the others at their defaults, so its text also pins
// how an unset field prints, such as scenarioIndex=-1 in the second row. The scenario id is chosen
// by presence, not by content: mid_spray wins over other, a missing id falls back to s2, but an id
// given as empty text stays empty and does not fall back to session. An index of -7 comes out as
// -1, while the largest 64-bit generation prints in full.
TEST(SprayPreparationTraceTest, PrintsTheTwentyTwoFieldsInOrderAfterTheSlowOperationHeader) {
    const struct {
        const char* name;
        SprayPreparationTraceSource source;
        // Starts with a space because the header before it ends right after thresholdUs=0. The
        // five counts are repeated in it three times, inside actors, as botCounts and as single
        // fields, so a change to one of them, say 3/2/5/1/true, has to be made in all three
        // places.
        std::string fields;
    } rows[] = {
        {"scenario given, player and bot, every count",
         {.stage = "bot",
          .step = "enumerate",
          .result = "ok",
          .reason = "bots-ready",
          .flow = "Preparing",
          .scenarioId = "mid_spray",
          .sessionScenarioId = "other",
          .map = "de_mirage",
          .scenarioIndex = 4,
          .sessionGeneration = 17,
          .player = SprayPreparationTraceActor{3, 12, true},
          .bot = SprayPreparationTraceActor{7, 40, false},
          .desiredBots = 3,
          .preparedBots = 2,
          .managedBots = 5,
          .readyBots = 1,
          .botProvisionPending = true},
         " stage=bot step=enumerate result=ok reason=bots-ready flow=Preparing "
         "scenario=mid_spray actors=p=3/12/true;b=7/40/false;counts=3/2/5/1/true "
         "botCounts=3/2/5/1/true map=de_mirage scenarioIndex=4 sessionGeneration=17 "
         "playerSlot=3 playerUserId=12 playerAlive=true botSlot=7 botUserId=40 botAlive=false "
         "desiredBots=3 preparedBots=2 managedBots=5 readyBots=1 botProvisionPending=true"},
        {"no scenario, player or bot: the session's id and none",
         {.stage = "player",
          .step = "spawn",
          .result = "failed",
          .flow = "Idle",
          .sessionScenarioId = "s2"},
         " stage=player step=spawn result=failed reason= flow=Idle scenario=s2 "
         "actors=p=none/none/none;b=none/none/none;counts=0/0/0/0/false "
         "botCounts=0/0/0/0/false map= scenarioIndex=-1 sessionGeneration=0 playerSlot=none "
         "playerUserId=none playerAlive=none botSlot=none botUserId=none botAlive=none "
         "desiredBots=0 preparedBots=0 managedBots=0 readyBots=0 botProvisionPending=false"},
        {"no player service or unreadable life state; an empty scenario given; index below -1",
         {.stage = "s",
          .step = "t",
          .result = "r",
          .reason = "q",
          .flow = "Unknown",
          .scenarioId = "",
          .sessionScenarioId = "session",
          .scenarioIndex = -7,
          .sessionGeneration = 18446744073709551615ULL,
          .player = SprayPreparationTraceActor{5, -1, std::nullopt},
          .bot = SprayPreparationTraceActor{9, 61, std::nullopt}},
         " stage=s step=t result=r reason=q flow=Unknown scenario= "
         "actors=p=5/-1/none;b=9/61/none;counts=0/0/0/0/false botCounts=0/0/0/0/false map= "
         "scenarioIndex=-1 sessionGeneration=18446744073709551615 playerSlot=5 "
         "playerUserId=-1 playerAlive=none botSlot=9 botUserId=61 botAlive=none desiredBots=0 "
         "preparedBots=0 managedBots=0 readyBots=0 botProvisionPending=false"},
        {"scene file id and map in their console-safe form",
         {.stage = "s",
          .step = "t",
          .result = "r",
          .reason = "q",
          .flow = "Ready",
          .sessionScenarioId = "a\\b\xE2\x80\xA8"
                               "c",
          .map = "de_x\n[VORELIX] y"},
         " stage=s step=t result=r reason=q flow=Ready scenario=a\\\\b\\u{2028}c "
         "actors=p=none/none/none;b=none/none/none;counts=0/0/0/0/false "
         "botCounts=0/0/0/0/false map=de_x\\x0A[VORELIX] y scenarioIndex=-1 "
         "sessionGeneration=0 playerSlot=none playerUserId=none playerAlive=none botSlot=none "
         "botUserId=none botAlive=none desiredBots=0 preparedBots=0 managedBots=0 readyBots=0 "
         "botProvisionPending=false"},
    };
    // Threshold 0: every step prints, and 999 ns reads as 0 µs.
    training::TrainingDeveloperDiagnostics diagnostics;
    diagnostics.enabled = true;
    diagnostics.slowThresholdUs = 0;
    // The capture is created anew for every row, so the count of one line below covers this row's
    // report alone.
    for (const auto& row : rows) {
        runtime::testing::LogCapture log;
        const SprayPreparationTrace trace = BuildSprayPreparationTrace(row.source);
        // The operation name is the same for all rows while stage and step vary, which shows that
        // the header comes from the arguments here and the rest from the trace.
        diagnostics.ReportSlowOperation("spray", "prepare.bot.enumerate", 999, trace.Fields());
        // Fatal on purpose: without a captured line, reading the first one below would be out of
        // range.
        ASSERT_EQ(log.lines().size(), 1U) << row.name;
        // Compares the whole line with its closing newline, so order, spacing and a stray extra
        // field all count.
        EXPECT_EQ(log.lines()[0],
                  "[VORELIX] debug slow-operation module=spray operation=prepare.bot.enumerate "
                  "durationUs=0 thresholdUs=0" +
                      row.fields + "\n")
            << row.name;
    }
}

// The split literals are needed because a hex escape swallows every hex digit after it: \x04
// directly followed by b2 would be read as one escape, while \x04 before Long or Mid ends by
// itself. In the last row U+2028 and U+202E must vanish with all three of their bytes, leaving b1
// and Catwalk between the line's own colour bytes.
TEST(SprayPreparationTraceTest, DevBotLineColoursEachValueAndShowsTheScenarioOnlyWithAName) {
    const struct {
        const char* name;
        std::string_view botId;
        std::string_view scenarioName;
        // Counted from 0 but printed from 1: index 1 of 3 desired bots reads 2/3.
        std::uint64_t orderIndex;
        std::uint64_t desiredBots;
        std::string line;
    } rows[] = {
        {"bot and scenario", "b2", "Long A", 1, 3,
         "[Spray Dev] bot=\x04"
         "b2\x01 scenario=\x04Long A\x01 2/3"},
        {"no display name: no scenario part", "b1", "", 0, 2,
         "[Spray Dev] bot=\x04"
         "b1\x01 1/2"},
        {"no bot id", "", "Mid", 2, 3, "[Spray Dev] bot=\x04unknown\x01 scenario=\x04Mid\x01 3/3"},
        {"scene file id and name lose colour, line and direction controls",
         "b\x04"
         "1\xE2\x80\xA8",
         "Ca\x01t\xE2\x80\xAEwalk\n", 0, 2,
         "[Spray Dev] bot=\x04"
         "b1\x01 scenario=\x04"
         "Catwalk\x01 1/2"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(
            FormatSprayDevBotLine(row.botId, row.scenarioName, row.orderIndex, row.desiredBots),
            row.line)
            << row.name;
    }
}

// A line over the limit keeps at most 157 bytes and gains a three-byte mark, so it ends at 160 or
// less. The first two rows sit on either side of the limit: 17 + 138 + 5 = 160 stays whole, and
// one more x makes 161, of which 17 + 139 and the colour byte are the 157 kept.
TEST(SprayPreparationTraceTest, DevBotLineAbove160BytesKeeps157BytesOfWholeCharacters) {
    // "[Spray Dev] bot=\x04" is 17 bytes; without a scenario name "\x01 1/3" adds 5.
    const std::string head = "[Spray Dev] bot=\x04";
    // Offsets count from 0, so a cut after 157 bytes keeps offsets 0 to 156. That would leave the
    // first byte of é or the first two of €, and the partial character has to go: the results are
    // 156 + 3 = 159 and 155 + 3 = 158 bytes.
    std::string two_byte = std::string(139, 'w');    // "é" at bytes 156 and 157
    std::string three_byte = std::string(138, 'w');  // "€" at bytes 155 to 157
    // Ten repeats bring the full lines to 181 and 190 bytes, well past the limit, so both are cut.
    for (int i = 0; i < 10; ++i) {
        two_byte += "\xC3\xA9";
        three_byte += "\xE2\x82\xAC";
    }
    const struct {
        const char* name;
        std::string botId;
        std::string line;
    } rows[] = {
        {"160 bytes stay whole", std::string(138, 'x'), head + std::string(138, 'x') + "\x01 1/3"},
        {"161 bytes: 157, the colour byte the last, and the mark", std::string(139, 'x'),
         head + std::string(139, 'x') + "\x01..."},
        {"a 200-character id", std::string(200, 'x'), head + std::string(140, 'x') + "..."},
        {"a two-byte character across the limit goes whole", two_byte,
         head + std::string(139, 'w') + "..."},
        {"a three-byte character across the limit goes whole", three_byte,
         head + std::string(138, 'w') + "..."},
    };
    for (const auto& row : rows) {
        const std::string line = FormatSprayDevBotLine(row.botId, "", 0, 3);
        // The empty scenario name drops that part of the line, which the byte sums above rely on;
        // index 0 of 3 gives the 1/3 ending.
        EXPECT_EQ(line, row.line) << row.name;
        // Checks the limit through the shared constant as well, apart from the literal lengths in
        // the rows.
        EXPECT_LE(line.size(), kSprayDevBotLineMaxBytes) << row.name;
    }
}

}  // namespace
}  // namespace vorelix::spray
