// Custom HUD end to end on the real plug-in: a boot hooks engine2's FilterMessage without the
// custom HUD's line; clicks sent with vorelix_sim's `hudclick` and `hudclickraw` give the
// received and rejected lines (a live layout made with `entity`, direct and wrapped, dead packed
// handles, a stale serial, unparsable wrapped payloads) and every message still reaches the
// engine's own function; `hudclick SLOT latest` clicks on the newest live layout; Unload leaves
// FilterMessage's bytes as generated. The image options that the service cannot bind give its
// line while Load goes on. The install holds the repository's Panorama layouts and styles.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"
#include "sdk/entity_system.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::uint16_t kHudLinkPort = 1;  // nothing listens: readiness does not wait for it
constexpr std::size_t kFilterEntryBytes = 16;
constexpr char kHudUnavailablePrefix[] = "[VORELIX] Custom HUD capability unavailable";
constexpr char kHudClickPrefix[] = "[VORELIX] Custom HUD click";

std::vector<std::uint8_t> FilterEntryBytes(sim::engine::SimEngine& engine) {
    const auto* entry = static_cast<const std::uint8_t*>(engine.ClientMessages().Entry());
    return {entry, entry + kFilterEntryBytes};
}

// The lines of `text` that start with `prefix`, each with its line break.
std::vector<std::string> HudLinesOf(const std::string& text, std::string_view prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line + "\n");
        }
    }
    return lines;
}

class CustomHudEndToEndTest : public InstalledPluginTest {
  protected:
    void Boot() {
        WriteConfig(BridgeConfig(kHudLinkPort));
        LoadOrFail();
        ASSERT_TRUE(host_->AllPluginsLoaded());
        ASSERT_EQ(State(), 3u);
    }
};

TEST_F(CustomHudEndToEndTest, ClicksAreReceivedOrRejectedAndEveryMessageReachesTheEngine) {
    const std::vector<std::uint8_t> generated = FilterEntryBytes(engine_);
    Boot();
    EXPECT_TRUE(LinesStartingWith(kHudUnavailablePrefix).empty());
    EXPECT_NE(FilterEntryBytes(engine_), generated);

    std::ostringstream out;
    ScriptRunner runner({*host_, engine_, nullptr}, out, ScriptRunner::Pacing::kAsFastAsPossible);
    std::size_t number = 0;
    // Runs `line`; what it printed.
    const auto run = [&](const std::string& line) {
        const std::size_t before = out.str().size();
        EXPECT_TRUE(runner.RunLine(line, ++number)) << out.str();
        return out.str().substr(before);
    };
    run("map de_dust2");
    run("connect Player");
    const std::string created = run("entity custom_hud_layout");
    const std::string marker = "[sim] entity created: handle=";
    const std::size_t at = created.find(marker);
    ASSERT_NE(at, std::string::npos) << created;
    const auto layout = static_cast<std::uint32_t>(std::stoul(created.substr(at + marker.size())));
    ASSERT_NE(engine_.Entities().Find(layout), nullptr);
    const std::uint32_t packed = (layout & 0x3FFF) | (((layout >> 15) & 0x3FF) << 14);
    const std::uint32_t stale = packed ^ (1u << 14);
    const std::string handle = std::to_string(layout);

    struct Case {
        std::string line;
        std::uint16_t id;
        std::vector<std::string> expected;
    };
    const auto received = [](std::uint32_t p, const std::string& h, const char* route) {
        return "[VORELIX] Custom HUD click received slot=0 packedHandle=" + std::to_string(p) +
               " handle=" + h + " route=" + route + " button=save\n";
    };
    const auto rejected = [](std::uint32_t p) {
        return "[VORELIX] Custom HUD click rejected slot=0 packedHandle=" + std::to_string(p) +
               " reason=invalid-packed-entity\n";
    };
    const std::string none = "4294967295";
    const std::string parse =
        "[VORELIX] Custom HUD click rejected slot=0 route=wrapped reason=protobuf-parse\n";
    const std::vector<Case> cases = {
        {"hudclick 0 " + std::to_string(packed) + " save",
         390,
         {received(packed, handle, "direct")}},
        {"hudclick 0 " + std::to_string(packed) + " save wrapped",
         72,
         {received(packed, handle, "wrapped")}},
        {"hudclick 0 16777215 save", 390, {received(0xFFFFFF, none, "direct"), rejected(0xFFFFFF)}},
        {"hudclick 0 16777215 save wrapped",
         72,
         {received(0xFFFFFF, none, "wrapped"), rejected(0xFFFFFF)}},
        {"hudclick 0 " + std::to_string(stale) + " save",
         390,
         {received(stale, none, "direct"), rejected(stale)}},
        {"hudclick 0 " + std::to_string(stale) + " save wrapped",
         72,
         {received(stale, none, "wrapped"), rejected(stale)}},
        {"hudclick 0 16000 save", 390, {received(16000, none, "direct"), rejected(16000)}},
        {"hudclickraw 0 ffff", 72, {parse}},
        {"hudclickraw 0 0a0a", 72, {parse}},
        // A whole click, wrapped by hand: layout field 1, button "save" as field 2.
        {"hudclickraw 0 08ffffff071204"
         "73617665",
         72,
         {received(0xFFFFFF, none, "wrapped"), rejected(0xFFFFFF)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string printed = run(c.line);
        EXPECT_EQ(HudLinesOf(printed, kHudClickPrefix), c.expected) << printed;
        EXPECT_EQ(HudLinesOf(printed, "[sim] client message"),
                  std::vector<std::string>{"[sim] client message id=" + std::to_string(c.id) +
                                           " slot=0 reached the engine\n"})
            << printed;
    }
    runner.Finish();
    EXPECT_FALSE(host_->IsLoaded());
    EXPECT_EQ(FilterEntryBytes(engine_), generated);
    // Messages still reach the engine, unhooked.
    const std::size_t filtered = engine_.ClientMessages().Filtered().size();
    engine_.ClientMessages().SendClick(0, packed, "save", false);
    EXPECT_EQ(engine_.ClientMessages().Filtered().size(), filtered + 1);
}

TEST_F(CustomHudEndToEndTest, HudClickRefusesBadWords) {
    Boot();
    std::ostringstream out;
    ScriptRunner runner({*host_, engine_, nullptr}, out, ScriptRunner::Pacing::kAsFastAsPossible);
    std::size_t number = 0;
    ASSERT_TRUE(runner.RunLine("connect Player", ++number));
    for (const char* line : {"hudclick 0 x save", "hudclick 0 1 save twice", "hudclick 9 1 save",
                             "hudclickraw 0 abc", "hudclickraw 0 zz"}) {
        EXPECT_FALSE(runner.RunLine(line, ++number)) << line;
    }
    EXPECT_TRUE(engine_.ClientMessages().Filtered().empty()) << out.str();
}

// `hudclick SLOT latest BUTTON` clicks on the live layout the game made last, by its network
// handle; with none alive it is a script error that sends nothing.
TEST_F(CustomHudEndToEndTest, HudClickLatestNamesTheNewestLiveLayout) {
    Boot();
    std::ostringstream out;
    ScriptRunner runner({*host_, engine_, nullptr}, out, ScriptRunner::Pacing::kAsFastAsPossible);
    std::size_t number = 0;
    const auto run = [&](const std::string& line, bool succeeds = true) {
        const std::size_t before = out.str().size();
        EXPECT_EQ(runner.RunLine(line, ++number), succeeds) << out.str();
        return out.str().substr(before);
    };
    run("map de_dust2");
    run("connect Player");
    const std::string noLayout =
        "[sim] error: line 3: hudclick latest found no live custom HUD layout entity.\n";
    EXPECT_EQ(run("hudclick 0 latest save", false), "[sim] > hudclick 0 latest save\n" + noLayout);
    EXPECT_TRUE(engine_.ClientMessages().Filtered().empty());

    // Each layout made, by its handle; `entity` prints it.
    const auto make = [&] {
        const std::string created = run("entity custom_hud_layout");
        const std::string marker = "[sim] entity created: handle=";
        const std::size_t at = created.find(marker);
        EXPECT_NE(at, std::string::npos) << created;
        return at == std::string::npos
                   ? sdk::kInvalidEntityHandle
                   : static_cast<std::uint32_t>(std::stoul(created.substr(at + marker.size())));
    };
    const auto received = [](std::uint32_t handle, const char* route) {
        const std::uint32_t packed = (handle & 0x3FFF) | (((handle >> 15) & 0x3FF) << 14);
        return std::vector<std::string>{
            "[VORELIX] Custom HUD click received slot=0 packedHandle=" + std::to_string(packed) +
            " handle=" + std::to_string(handle) + " route=" + route + " button=save\n"};
    };
    const std::uint32_t first = make();
    const std::uint32_t second = make();
    EXPECT_EQ(HudLinesOf(run("hudclick 0 latest save"), kHudClickPrefix),
              received(second, "direct"));
    EXPECT_EQ(HudLinesOf(run("hudclick 0 latest save wrapped"), kHudClickPrefix),
              received(second, "wrapped"));

    // Gone, its index made again: the new entity's serial is in the click.
    ASSERT_TRUE(engine_.EntityLifecycle().Remove(second));
    EXPECT_EQ(HudLinesOf(run("hudclick 0 latest save"), kHudClickPrefix),
              received(first, "direct"));
    const std::uint32_t again = make();
    ASSERT_EQ(again & sdk::kEntityIndexMask, second & sdk::kEntityIndexMask);
    EXPECT_EQ(HudLinesOf(run("hudclick 0 latest save"), kHudClickPrefix),
              received(again, "direct"));

    ASSERT_TRUE(engine_.EntityLifecycle().Remove(again));
    ASSERT_TRUE(engine_.EntityLifecycle().Remove(first));
    const std::size_t filtered = engine_.ClientMessages().Filtered().size();
    EXPECT_NE(run("hudclick 0 latest save wrapped", false)
                  .find("hudclick latest found no live custom HUD layout entity."),
              std::string::npos);
    EXPECT_EQ(engine_.ClientMessages().Filtered().size(), filtered);
}

// Every file under `root` by its path below it, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::is_directory(root)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().lexically_relative(root).generic_string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// The panels' layouts and styles go with the plug-in: its install holds the repository's
// Panorama folder exactly, where an installed plug-in's tree holds it.
TEST_F(CustomHudEndToEndTest, TheInstallHoldsTheRepositorysPanoramaFolder) {
    ASSERT_TRUE(std::filesystem::is_directory(Install().PanoramaPath()));
    EXPECT_EQ(FilesBelow(Install().PanoramaPath()), FilesBelow(VORELIX_PANORAMA_SOURCE_DIR));
}

// Each Load-time refusal under the image options: its line, Load goes on, FilterMessage's bytes
// stay as generated.
TEST(CustomHudImageOptions, EachRefusalPrintsItsLineAndLeavesFilterMessageAlone) {
    struct Case {
        const char* what;
        std::string unauditedModule;
        std::uint32_t buildSalt;
        std::string missingPattern;
        std::string removedField;
        std::string line;
    };
    const std::string prefix = std::string(kHudUnavailablePrefix) + ": ";
    const std::string notAudited =
        prefix + "Custom HUD client-message layout is not audited for engine2.dll.";
    const Case cases[] = {
        {"unaudited engine2", "engine2.dll", 0, "", "", notAudited},
        {"unaudited build", "", 1, "", "", notAudited},
        {"class pattern missing", "", 0, "server.CCSCustomHudLayout.SetHasClassForPlayer", "",
         prefix + "Compatibility pattern match count mismatch for "
                  "server.CCSCustomHudLayout.SetHasClassForPlayer: expected 1, got 0."},
        {"layout field missing", "", 0, "", "m_strLayout",
         prefix + "Required Schema field is missing: CCSCustomHudLayout::m_strLayout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledPluginOptions options;
        options.engine.unauditedModule = c.unauditedModule;
        if (c.buildSalt != 0) {
            options.engine.images.buildSalt = c.buildSalt;
        }
        options.engine.images.missingPattern = c.missingPattern;
        if (!c.removedField.empty()) {
            options.engine.schema.RemoveField("CCSCustomHudLayout", c.removedField);
        }
        InstalledPlugin plugin(std::move(options));
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        const std::vector<std::uint8_t> generated = FilterEntryBytes(plugin.Engine());
        plugin.WriteConfig(BridgeConfig(kHudLinkPort));
        plugin.LoadOrFail();
        EXPECT_EQ(plugin.LinesStartingWith(kHudUnavailablePrefix),
                  (std::vector<std::string>{c.line}));
        EXPECT_EQ(FilterEntryBytes(plugin.Engine()), generated);
        plugin.Engine().ClientMessages().SendClick(0, 0xFFFFFF, "save", false);
        EXPECT_TRUE(plugin.LinesStartingWith(kHudClickPrefix).empty());
        std::string error;
        EXPECT_TRUE(plugin.Host().Unload(error)) << error;
        EXPECT_EQ(FilterEntryBytes(plugin.Engine()), generated);
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
