// The step trace's 16 fields in order, as the slow-operation line prints them (the session's ids
// without a scenario or path, "none" without a player or bot, movement "points" where the
// developer path line says "point", scene file ids console-safe), and the developer path line
// with its colours, its once-per key, its cut at 160 bytes on a character boundary and the
// controls dropped from a scene file's id and name.

#include <gtest/gtest.h>

#include <string>

#include "content/scenario/sniper_scenario.h"
#include "runtime/training_developer_diagnostics.h"
#include "sniper/sniper_dev_path_line.h"
#include "sniper/sniper_step_trace.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::sniper {
namespace {

// Builds scenario paths in memory and compares whole output lines, so a change in field order,
// spacing or fallback text fails a test. The step trace goes from a source struct to a list of
// fields and through the developer diagnostics into a captured log line. The developer path line
// is formatted straight from a path with its index and count. Both must cope with ids that come
// from scene files and may hold characters unfit for a console: the trace escapes them, while the
// path line removes them.
content::SniperPath SniperStepTracePath(std::string id, std::string name,
                                        content::SniperPathMode mode,
                                        content::SniperPathMovement movement, bool trace) {
    content::SniperPath path;
    path.id = std::move(id);
    path.name = std::move(name);
    path.mode = mode;
    path.movement = movement;
    path.trace = trace;
    return path;
}

TEST(SniperStepTraceTest, PrintsTheSixteenFieldsInOrderAfterTheSlowOperationHeader) {
    content::SniperScenario scenario;
    scenario.id = "mid";
    const content::SniperPath points = SniperStepTracePath(
        "p1", "P1", content::SniperPathMode::kDuel, content::SniperPathMovement::kPoints, false);
    // Values cast from outside the named modes and movements, which must print as "unknown".
    const content::SniperPath odd =
        SniperStepTracePath("p9", "P9", static_cast<content::SniperPathMode>(7),
                            static_cast<content::SniperPathMovement>(5), false);
    const struct {
        const char* name;
        // The source points at the scenario and paths above, so those must outlive the loop. A
        // given scenario or path wins over the session's ids: the first row prints "mid" and "p1",
        // not "other" and "other-path". With neither given, as in the third row's scenario, the
        // field stays but is empty.
        SniperStepTraceSource source;
        // Starts with a space because it is appended directly after "thresholdUs=500".
        std::string fields;
    } rows[] = {
        {"scenario, point path, player and bot",
         {.stage = "freeze",
          .step = "restore-player",
          .result = "ok",
          .reason = "round-ready",
          .scenario = &scenario,
          .path = &points,
          .sessionScenarioId = "other",
          .sessionPathId = "other-path",
          .player = SniperStepTraceActor{3, 12, true},
          .bot = SniperStepTraceActor{7, 40, false},
          .managedBotReady = true,
          .botProvisionPending = false},
         " stage=freeze step=restore-player result=ok reason=round-ready scenario=mid "
         "trainingPath=p1 movement=points mode=duel playerSlot=3 playerUserId=12 "
         "playerAlive=true botSlot=7 botUserId=40 botAlive=false managedBotReady=true "
         "botProvisionPending=false"},
        {"no scenario, path, player or bot: the session's ids and none",
         {.stage = "bot",
          .step = "ensure",
          .result = "failed",
          .reason = "",
          .sessionScenarioId = "s2",
          .sessionPathId = "p2",
          .botProvisionPending = true},
         " stage=bot step=ensure result=failed reason= scenario=s2 trainingPath=p2 "
         "movement=unknown mode=unknown playerSlot=none playerUserId=none playerAlive=none "
         "botSlot=none botUserId=none botAlive=none managedBotReady=false "
         "botProvisionPending=true"},
        {"a player whose session is gone; unknown path bytes",
         {.stage = "s",
          .step = "t",
          .result = "r",
          .reason = "q",
          .path = &odd,
          .player = SniperStepTraceActor{5, -1, false}},
         " stage=s step=t result=r reason=q scenario= trainingPath=p9 movement=unknown "
         "mode=unknown playerSlot=5 playerUserId=-1 playerAlive=false botSlot=none "
         "botUserId=none botAlive=none managedBotReady=false botProvisionPending=false"},
        {"scene file ids in their console-safe form",
         {.stage = "s",
          .step = "t",
          .result = "r",
          .reason = "q",
          .sessionScenarioId = "a\\b",
          .sessionPathId = "p\xE2\x80\xA8"
                           "x"},
         " stage=s step=t result=r reason=q scenario=a\\\\b "
         "trainingPath=p\\u{2028}x movement=unknown mode=unknown playerSlot=none "
         "playerUserId=none playerAlive=none botSlot=none botUserId=none botAlive=none "
         "managedBotReady=false botProvisionPending=false"},
    };
    training::TrainingDeveloperDiagnostics diagnostics;
    diagnostics.enabled = true;
    diagnostics.slowThresholdUs = 500;
    for (const auto& row : rows) {
        // A fresh capture for each row, so the count below sees only this row's lines.
        runtime::testing::LogCapture log;
        const SniperStepTrace trace = BuildSniperStepTrace(row.source);
        const auto fields = trace.Fields();
        // 499,999 ns is below a 500 µs threshold; 500,000 ns prints.
        if (diagnostics.IsSlow(499'999)) {
            // Reached only if 499,999 ns were judged slow; the extra line would then break the
            // count of one below.
            diagnostics.ReportSlowOperation("sniper", "op", 499'999, fields);
        }
        // The time goes in as nanoseconds and comes out as microseconds: 500,000 prints as
        // durationUs=500.
        diagnostics.ReportSlowOperation("sniper", "path-prepare.freeze.restore-player", 500'000,
                                        fields);
        // Must stop the test when nothing was logged, as the next check reads the first line.
        ASSERT_EQ(log.lines().size(), 1U) << row.name;
        EXPECT_EQ(log.lines()[0],
                  "[VORELIX] debug slow-operation module=sniper "
                  "operation=path-prepare.freeze.restore-player durationUs=500 thresholdUs=500" +
                      row.fields + "\n")
            << row.name;
    }
}

TEST(SniperStepTraceTest, DevPathLineColoursEachValueAndCutsAtOneHundredSixtyBytes) {
    const std::string long_name(150, 'n');
    // 2-byte characters placed so that byte 157 falls inside one.
    std::string wide_name = std::string(124, 'w');
    // Adds 40 bytes, which makes the text 22 + 124 + 40 = 186 bytes before the closing
    // parenthesis, well over the limit.
    for (int i = 0; i < 20; ++i) {
        wide_name += "\xC3\xA9";
    }
    const struct {
        const char* name;
        content::SniperPath path;
        // Counted from 0 but printed from 1: index 2 of 3 gives "3/3".
        std::uint64_t index;
        std::uint64_t count;
        // The literals are split after \x04 where the value starts with a, c, d or f: a hex escape
        // takes in every hex digit that follows, so "\x04a1" in one piece would be read as a
        // single number.
        std::string line;
    } rows[] = {
        {"point path with a name",
         SniperStepTracePath("a1", "Alley", content::SniperPathMode::kCross,
                             content::SniperPathMovement::kPoints, true),
         0, 3,
         "[Sniper Dev] path=\x04"
         "a1 (Alley)\x01 mode=\x04"
         "cross\x01 movement=\x04"
         "point\x01 trace=\x04"
         "true\x01 1/3"},
        {"scene file id and name lose line and direction controls",
         SniperStepTracePath("a\xE2\x80\xA8"
                             "1",
                             "Al\xE2\x80\xAEley", content::SniperPathMode::kCross,
                             content::SniperPathMovement::kPoints, false),
         0, 1,
         "[Sniper Dev] path=\x04"
         "a1 (Alley)\x01 mode=\x04"
         "cross\x01 movement=\x04"
         "point\x01 trace=\x04"
         "false\x01 1/1"},
        {"replay path without id or name",
         SniperStepTracePath("", "", content::SniperPathMode::kDuel,
                             content::SniperPathMovement::kReplay, false),
         2, 3,
         "[Sniper Dev] path=\x04unknown\x01 mode=\x04"
         "duel\x01 movement=\x04replay\x01 trace=\x04"
         "false\x01 3/3"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FormatSniperDevPathLine(row.path, row.index, row.count), row.line) << row.name;
    }

    // Cut: 157 bytes then "...", 160 in all; a character that would be split goes whole.
    const std::string cut =
        FormatSniperDevPathLine(SniperStepTracePath("p", long_name, content::SniperPathMode::kCross,
                                                    content::SniperPathMovement::kPoints, false),
                                0, 1);
    // 22 bytes of header and 150 letters make 172, so the cut at 157 keeps 135 letters of the
    // name.
    const std::string head = "[Sniper Dev] path=\x04p (" + long_name;
    EXPECT_EQ(cut, head.substr(0, 157) + "...");
    const std::string wide =
        FormatSniperDevPathLine(SniperStepTracePath("p", wide_name, content::SniperPathMode::kCross,
                                                    content::SniperPathMovement::kPoints, false),
                                0, 1);
    // Header 22 bytes + 124: the character at bytes 156 and 157 would be cut, so it goes.
    const std::string wide_head = "[Sniper Dev] path=\x04p (" + wide_name;
    // Guards the arithmetic: if the header's length changed, the two-byte character would no
    // longer lie across the cut and the next check would not test the split.
    ASSERT_EQ(wide_head.substr(156, 2), "\xC3\xA9");
    // The result is 159 bytes, one under the limit, since the cut steps back to byte 156 before
    // the dots are added.
    EXPECT_EQ(wide, wide_head.substr(0, 156) + "...");

    // The number and both ids are joined by colons in argument order, so a change in any one of
    // these parts gives another key here.
    EXPECT_EQ(SniperDevPathLineKey(42, "mid", "p1"), "42:mid:p1");
}

}  // namespace
}  // namespace vorelix::sniper
