// Logo billboards on the real plug-in and its shipped document: placed 500 ms after a map start
// as prop_dynamic entities with the billboard model at their placements, removed at map end,
// rebuilt once after a burst of human spawns, all or none when a step fails, and a map without
// an entry skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"
#include "e2e/script_output.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

// Each test case opens its own InstalledPlugin, feeds it one script and judges the outcome from
// two sides: the printed text that comes back and the live entities of the simulated engine. Every
// script ends by unloading, so the state in the middle of a run is gone when the text returns; a
// test that needs it captures it in the callback that runs after each script line. The callback
// picks its moment by line number, so adding or removing a script line shifts the numbers compared
// there. Delays are counted in frames of 1/64 second, 15.625 ms each.
constexpr char kConfiguredBillboardModel[] = "models/vorelix/logo_billboard.vmdl";
// These are prefixes up to the first value. The plural "billboards" keeps the summary lines apart
// from the per-entity "logo billboard spawned: " lines, which the first test matches separately.
constexpr char kConfiguredBillboardsSpawned[] = "[VORELIX] logo billboards spawned: ";
constexpr char kConfiguredBillboardsFailed[] = "[VORELIX] logo billboards failed: ";
constexpr char kConfiguredBillboardsSkipped[] = "[VORELIX] logo billboards skipped: ";
constexpr char kConfiguredBillboardsClear[] = "[VORELIX] configured logo billboards clear: ";

// Runs the script's lines in order; `between` runs after each line with its number (from 1).
std::string RunConfiguredBillboardScript(InstalledPlugin& plugin, const std::string& script,
                                         const std::function<void(std::size_t)>& between = {}) {
    std::ostringstream out;
    ScriptRunner runner({plugin.Host(), plugin.Engine(), &plugin.Install()}, out,
                        ScriptRunner::Pacing::kAsFastAsPossible);
    std::istringstream in(script);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A refused
        // line therefore marks the test failed, but the rest of the script still runs.
        EXPECT_TRUE(runner.RunLine(line, number)) << line << '\n' << out.str();
        // An empty std::function throws when called, so the default argument has to be tested
        // first.
        if (between) {
            between(number);
        }
    }
    // Finish comes before the text is read, so anything it prints is part of the result.
    runner.Finish();
    return out.str();
}

// The live prop_dynamic entities the game knows, as "model origin angles".
std::vector<std::string> LiveConfiguredBillboardProps(sim::engine::SimEngine& engine) {
    std::vector<std::string> props;
    for (const std::uint32_t handle : engine.Entities().Handles()) {
        const server::SimEntityState* state = engine.EntityLifecycle().State(handle);
        // A handle may have no lifecycle state, and such a handle is passed over. The model is not
        // filtered here: a prop_dynamic with another model would appear in the list and break the
        // comparisons.
        if (state == nullptr || state->designer != "prop_dynamic") {
            continue;
        }
        std::ostringstream text;
        // Default stream formatting drops trailing zeros, so a height prints as 96 here where the
        // plug-in's own log prints 96.00.
        text << state->model << ' ' << state->origin[0] << ' ' << state->origin[1] << ' '
             << state->origin[2] << ' ' << state->angles[0] << ' ' << state->angles[1] << ' '
             << state->angles[2];
        props.push_back(text.str());
    }
    // Sorting makes the result independent of the order of the handles. It is text order, not
    // numeric order.
    std::sort(props.begin(), props.end());
    return props;
}

TEST(LogoBillboards, PlacedHalfASecondAfterTheMapStartsAndRemovedAtItsEnd) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    std::vector<std::string> early;
    std::vector<std::string> placed;
    // 31 frames are short of 500 ms, 33 past it.
    const std::string text = RunConfiguredBillboardScript(
        plugin,
        "load\nallplugins\nmap de_dust2\nframes 31\nframes 2\nentities prop_dynamic\nendmap\n"
        "unload\n",
        [&](std::size_t line) {
            if (line == 4) {
                early = LiveConfiguredBillboardProps(plugin.Engine());
            } else if (line == 5) {
                placed = LiveConfiguredBillboardProps(plugin.Engine());
            }
        });
    EXPECT_TRUE(early.empty()) << text;
    // Listed in the sorted text order of the helper: "-512" comes before "1280", and that before
    // "256". The log lines below follow the placement index instead, where 256 is second and 1280
    // third.
    const std::vector<std::string> shipped = {
        std::string(kConfiguredBillboardModel) + " -512 1024 96 0 90 0",
        std::string(kConfiguredBillboardModel) + " 1280 2048 160 0 -90 0",
        std::string(kConfiguredBillboardModel) + " 256 -768 128 0 180 0",
    };
    EXPECT_EQ(placed, shipped) << text;
    EXPECT_EQ(TextLinesStartingWith(text, "[VORELIX] logo billboard spawned: "),
              (std::vector<std::string>{
                  "[VORELIX] logo billboard spawned: map=de_dust2 index=1 "
                  "model=models/vorelix/logo_billboard.vmdl "
                  "material=materials/vorelix/logo_billboard/vorelix_logo_billboard.vmat "
                  "origin=(-512.00 1024.00 96.00) angles=(0.00 90.00 0.00).",
                  "[VORELIX] logo billboard spawned: map=de_dust2 index=2 "
                  "model=models/vorelix/logo_billboard.vmdl "
                  "material=materials/vorelix/logo_billboard/vorelix_logo_billboard.vmat "
                  "origin=(256.00 -768.00 128.00) angles=(0.00 180.00 0.00).",
                  "[VORELIX] logo billboard spawned: map=de_dust2 index=3 "
                  "model=models/vorelix/logo_billboard.vmdl "
                  "material=materials/vorelix/logo_billboard/vorelix_logo_billboard.vmat "
                  "origin=(1280.00 2048.00 160.00) angles=(0.00 -90.00 0.00).",
              }))
        << text;
    EXPECT_EQ(TextLinesStartingWith(text, kConfiguredBillboardsSpawned),
              (std::vector<std::string>{
                  "[VORELIX] logo billboards spawned: map=de_dust2 reason=level-init "
                  "placements=3 entities=3 previous=0 "
                  "path=scripts/ai/_v/10/branding/logo-billboards.json."}))
        << text;
    // The simulator's own list shows them too.
    EXPECT_NE(text.find(" designer=prop_dynamic target=- model=models/vorelix/logo_billboard.vmdl "
                        "origin=-512 1024 96 angles=0 90 0\n"),
              std::string::npos)
        << text;
    // Exactly one clear is expected: the unload after the map's end finds nothing left and adds no
    // line.
    EXPECT_EQ(TextLinesStartingWith(text, kConfiguredBillboardsClear),
              (std::vector<std::string>{"[VORELIX] configured logo billboards clear: "
                                        "reason=map-shutdown before=3 deleted=3 error=none."}))
        << text;
    EXPECT_TRUE(LiveConfiguredBillboardProps(plugin.Engine()).empty());
    // Reading the document is no content failure: the KV3 hook's verdict stays quiet.
    EXPECT_EQ(text.find("ContentPack/parser failed closed"), std::string::npos) << text;
}

TEST(LogoBillboards, ABurstOfHumanSpawnsRebuildsOnceAndABotSpawnNever) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    std::string script =
        "load\nallplugins\nmap de_dust2\nframes 40\nconnect Ann\nconnect Bot01 bot\n"
        "team 0 ct\nteam 1 t\nspawn 1\nframes 64\n";
    // Ten spawns within 600 ms; then 750 ms after the last one less a frame, and past it.
    for (int i = 0; i < 10; ++i) {
        // The spawns are 4 frames apart, so the last comes 36 frames (562.5 ms) after the first.
        script += "spawn 0\nframes 4\n";
    }
    // With the 4 frames after the last spawn this makes 47 frames, 734 ms, just short of 750 ms.
    // The first spawn is then 83 frames back, so a delay counted from it would already have run
    // out and shown up in the count.
    script += "frames 43\n";
    std::size_t rebuildsBeforeDue = 0;
    const std::size_t dueLine = 10 + 2 * 10 + 1;
    script += "frames 2\nendmap\nunload\n";
    const std::string text = RunConfiguredBillboardScript(plugin, script, [&](std::size_t line) {
        if (line == dueLine) {
            // The text is returned only after the whole script, so the callback counts in the
            // plug-in's own lines.
            for (const std::string& l : plugin.Lines()) {
                rebuildsBeforeDue += l.starts_with(kConfiguredBillboardsSpawned) ? 1 : 0;
            }
        }
    });
    // The one line is the level-init placement. The bot's spawn was followed by 64 frames, a full
    // second, so a rebuild caused by it would have been counted here as well.
    EXPECT_EQ(rebuildsBeforeDue, 1u) << text;
    // The final two frames bring the wait to 49 frames, 766 ms, and the single rebuild falls due.
    // Its previous=3 agrees with the before=3 of the refresh clear.
    EXPECT_EQ(TextLinesStartingWith(text, kConfiguredBillboardsSpawned),
              (std::vector<std::string>{
                  "[VORELIX] logo billboards spawned: map=de_dust2 reason=level-init "
                  "placements=3 entities=3 previous=0 "
                  "path=scripts/ai/_v/10/branding/logo-billboards.json.",
                  "[VORELIX] logo billboards spawned: map=de_dust2 reason=player-spawn "
                  "placements=3 entities=3 previous=3 "
                  "path=scripts/ai/_v/10/branding/logo-billboards.json."}))
        << text;
    EXPECT_EQ(TextLinesStartingWith(text, kConfiguredBillboardsClear),
              (std::vector<std::string>{"[VORELIX] configured logo billboards clear: "
                                        "reason=refresh before=3 deleted=3 error=none.",
                                        "[VORELIX] configured logo billboards clear: "
                                        "reason=map-shutdown before=3 deleted=3 error=none."}))
        << text;
}

TEST(LogoBillboards, AFailedStepLeavesNoBillboardOfTheRebuild) {
    struct BillboardFailureCase {
        const char* what;
        server::EntityCallKind kind;
        // Which call of that kind fails, counted from 1.
        std::uint32_t nth;
        std::string failed;
        // An empty string means that no clear line may appear.
        std::string clear;
    };
    // The doubled full stop in the failed lines is expected: the error text ends with its own and
    // the log line adds another. When the third spawn fails, two billboards already stand and are
    // taken back, hence before=2 deleted=2; when the first create fails there is nothing to take
    // back.
    const BillboardFailureCase cases[] = {
        {"third spawn", server::EntityCallKind::kSpawn, 3,
         "[VORELIX] logo billboards failed: map=de_dust2 reason=level-init stage=spawn index=3 "
         "error=Owned entity became invalid during DispatchSpawn..",
         "[VORELIX] configured logo billboards clear: reason=refresh-failed before=2 deleted=2 "
         "error=none."},
        {"first create", server::EntityCallKind::kCreate, 1,
         "[VORELIX] logo billboards failed: map=de_dust2 reason=level-init stage=create index=1 "
         "error=CreateEntityByName rejected the designer name..",
         ""},
    };
    for (const BillboardFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledPlugin plugin;
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        std::vector<std::string> left;
        const std::string text = RunConfiguredBillboardScript(
            plugin, "load\nallplugins\nmap de_dust2\nframes 40\nendmap\nunload\n",
            [&](std::size_t line) {
                // The failure is armed after "map", before the frames in which the delayed
                // placement runs. The next line's 40 frames, 625 ms, carry the run past the delay,
                // so the capture there shows what the failed placement left.
                if (line == 3) {
                    plugin.Engine().EntityLifecycle().FailCall(c.kind, c.nth);
                } else if (line == 4) {
                    left = LiveConfiguredBillboardProps(plugin.Engine());
                }
            });
        EXPECT_TRUE(left.empty()) << text;
        EXPECT_EQ(TextLinesStartingWith(text, kConfiguredBillboardsFailed),
                  std::vector<std::string>{c.failed})
            << text;
        EXPECT_TRUE(TextLinesStartingWith(text, kConfiguredBillboardsSpawned).empty()) << text;
        // Nothing stood at the map's end, so its clear logs nothing.
        const std::vector<std::string> clears =
            TextLinesStartingWith(text, kConfiguredBillboardsClear);
        EXPECT_EQ(clears,
                  c.clear.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.clear})
            << text;
    }
}

TEST(LogoBillboards, AMapWithoutAnEntryOrWithoutEntityServicesGetsNone) {
    struct BillboardSkipCase {
        const char* what;
        const char* map;
        // A non-zero salt alters the generated engine images; zero leaves them as the other tests
        // use them.
        std::uint32_t buildSalt;
        std::string line;
    };
    const BillboardSkipCase cases[] = {
        {"no entry", "de_inferno", 0,
         "[VORELIX] logo billboards skipped: map=de_inferno reason=level-init config=missing "
         "path=scripts/ai/_v/10/branding/logo-billboards.json."},
        {"teleport on an unaudited build", "de_dust2", 0x5A17,
         "[VORELIX] logo billboards failed: map=de_dust2 reason=level-init stage=entity-services "
         "lifecycleReady=yes teleportReady=no."},
    };
    for (const BillboardSkipCase& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledPluginOptions options;
        // Set before the plug-in is constructed, since the options are moved into it.
        options.engine.images.buildSalt = c.buildSalt;
        InstalledPlugin plugin(std::move(options));
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        const std::string text = RunConfiguredBillboardScript(
            plugin, "load\nallplugins\nmap " + std::string(c.map) + "\nframes 40\nunload\n");
        // The expected line itself tells which outcome to look for: a missing entry is reported as
        // skipped, missing teleport support as failed.
        const std::string_view prefix = c.line.starts_with(kConfiguredBillboardsSkipped)
                                            ? kConfiguredBillboardsSkipped
                                            : kConfiguredBillboardsFailed;
        // Comparing the whole list also proves that the outcome is logged once, not repeated over
        // the 40 frames.
        EXPECT_EQ(TextLinesStartingWith(text, prefix), std::vector<std::string>{c.line}) << text;
        EXPECT_TRUE(LiveConfiguredBillboardProps(plugin.Engine()).empty()) << text;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
