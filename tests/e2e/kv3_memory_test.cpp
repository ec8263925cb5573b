// The content pack and the KV3 hook on the real plug-in: Load's capabilities, the game's KV3
// loads served from the pack or left to the game, the operation marker while a served load
// runs, the frame's verdict after a missing entry, and a tier0 without the loaders' exports.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "e2e/installed_plugin.h"
#include "runtime/fnv1a.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::uint8_t kAvailable = 1;
// Inside the folder the pack serves. SetUp writes no disk file for this path, so once the hook is
// gone the tests check only which loader was asked, not whether the load succeeded.
constexpr std::string_view kIdleTree = "scripts/ai/_v/20/nades/trees/nades_idle.kv3";
constexpr std::string_view kGameTree = "scripts/ai/bots/game_tree.kv3";

// Adds to the installed plug-in one KV3 file on disk outside the pack's folder, and a way to load
// from a thread other than the one stepping frames. Load is left to each test.
class Kv3MemoryTest : public InstalledPluginTest {
  protected:
    explicit Kv3MemoryTest(InstalledPluginOptions options = {})
        : InstalledPluginTest(std::move(options)) {}

    void SetUp() override {
        InstalledPluginTest::SetUp();
        const std::filesystem::path file = Engine().GameFolder() / "game" / "csgo" / kGameTree;
        std::filesystem::create_directories(file.parent_path());
        // The unnamed stream closes at the end of this statement, so the file is complete on disk
        // before a test loads it.
        std::ofstream(file) << "<!-- kv3 encoding:text:version{0} -->\n{ game = 1 }\n";
    }

    // As the game loads: on a worker thread.
    engine::SimKv3Load LoadOnWorker(std::string_view path) {
        engine::SimKv3Load load;
        // Joining before the return keeps the captured references valid and makes the worker's
        // write to the result visible here.
        std::thread([&] { load = Engine().LoadKv3(std::string(path)); }).join();
        return load;
    }
};

TEST_F(Kv3MemoryTest, LoadOpensThePackBehindTheHookAndBringsTheBundlesUp) {
    LoadOrFail();
    for (const std::string_view name :
         {"core.kv3_memory", "core.content_store", "core.localization"}) {
        const CapabilityView record = Capability(name);
        EXPECT_EQ(record.state, kAvailable) << name;
        EXPECT_EQ(record.errorCode, 0u) << name;
    }
    EXPECT_TRUE(LinesStartingWith("[VORELIX] KV3 memory capability unavailable", 0).empty());
    EXPECT_TRUE(LinesStartingWith("[VORELIX] localization capability unavailable", 0).empty());
}

// The loader tells a pack hit (kMemory) from a load left to the game (kFile); kNone means neither
// ran.
struct Kv3LoadCase {
    std::string_view path;
    bool result;
    engine::SimKv3Loader loader;
};

TEST_F(Kv3MemoryTest, ServesThePackFolderPassesTheRestAndRefusesDotDotWithoutFailingClosed) {
    LoadOrFail();
    // The first path is kIdleTree with backslashes and mixed case, and must reach the pack too. In
    // the last, three ".." steps climb from scripts/ai/_v/20/nades to scripts/ai, which names
    // kGameTree. That file exists, so the false result comes from refusing the name, not from a
    // missing file.
    const Kv3LoadCase cases[] = {
        {"SCRIPTS\\AI\\_v\\20\\NADES\\trees\\Nades_Idle.KV3", true, engine::SimKv3Loader::kMemory},
        {kIdleTree, true, engine::SimKv3Loader::kMemory},
        {kGameTree, true, engine::SimKv3Loader::kFile},
        {"scripts/ai/_v/20/nades/../../../bots/game_tree.kv3", false, engine::SimKv3Loader::kNone},
    };
    for (const Kv3LoadCase& c : cases) {
        const engine::SimKv3Load load = LoadOnWorker(c.path);
        EXPECT_EQ(load.result, c.result) << c.path;
        EXPECT_EQ(load.loader, c.loader) << c.path;
    }
    EXPECT_NE(LoadOnWorker(kIdleTree).document.find("nades_idle"), std::string::npos);
    // A failure's verdict is printed by a later frame, so frames must run before its absence means
    // anything.
    Loop().Run(4);
    // A refused name is the caller's fault, not the pack's: the hook stays.
    EXPECT_EQ(Capability("core.kv3_memory").state, kAvailable);
    EXPECT_TRUE(
        LinesStartingWith("[VORELIX] KV3 memory ContentPack/parser failed closed", 0).empty());
    EXPECT_EQ(LoadOnWorker(kIdleTree).loader, engine::SimKv3Loader::kMemory);
}

TEST_F(Kv3MemoryTest, AServedLoadRunsUnderTheOperationMarkerAndRestoresIt) {
    LoadOrFail();
    const std::uint64_t before = Block().words[StatusBlockSnapshot::kOperationMarker];
    // Starts at 0 so that an observer that is never called fails the comparison with the marker's
    // hash below.
    std::uint64_t during = 0;
    Engine().Kv3().SetMemoryLoadObserver(
        [&] { during = Block().words[StatusBlockSnapshot::kOperationMarker]; });
    EXPECT_TRUE(LoadOnWorker(kIdleTree).result);
    // The observer captures locals of this test while the engine outlives the test body, so it is
    // removed before they go.
    Engine().Kv3().SetMemoryLoadObserver(nullptr);
    EXPECT_EQ(during, runtime::Fnv1a64("tier0.LoadKV3FromFile.CKV3Arena"));
    EXPECT_EQ(Block().words[StatusBlockSnapshot::kOperationMarker], before);
}

TEST_F(Kv3MemoryTest, AMatchedPathThePackLacksFailsTheHookClosedOnTheNextFrame) {
    LoadOrFail();
    const engine::SimKv3Load load = LoadOnWorker("scripts/ai/_v/20/nades/trees/absent.kv3");
    EXPECT_FALSE(load.result);
    EXPECT_EQ(load.loader, engine::SimKv3Loader::kNone);  // never the disk
    // Taken after the load and before the frame: with 10 lines printed so far, from is 10 and only
    // what the frame adds is searched.
    const std::size_t from = Lines().size();
    Loop().Run(1);
    const auto lines =
        LinesStartingWith("[VORELIX] KV3 memory ContentPack/parser failed closed", from);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("callbacks=1 parseFailures=0 contentOpenFailures=1 "
                            "contentError=entry-missing"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("error=1902; hook disabled."), std::string::npos) << lines[0];
    const CapabilityView record = Capability("core.kv3_memory");
    EXPECT_NE(record.state, kAvailable);
    EXPECT_EQ(record.errorCode, 1902u);
    EXPECT_EQ(Code(), 1902u);
    // The store stays for its other readers; the game's loader has the folder back.
    EXPECT_EQ(Capability("core.content_store").state, kAvailable);
    // The same path came from memory while the hook was active, so kFile shows that the hook no
    // longer steps in.
    EXPECT_EQ(LoadOnWorker(kIdleTree).loader, engine::SimKv3Loader::kFile);
    // Counting from the same index again shows that further frames do not repeat the verdict.
    Loop().Run(2);
    EXPECT_EQ(
        LinesStartingWith("[VORELIX] KV3 memory ContentPack/parser failed closed", from).size(),
        1u);
}

TEST_F(Kv3MemoryTest, UnloadGivesTheGameItsLoaderBack) {
    LoadOrFail();
    // Destroys the host, so from here only Engine() may be used; Capability, Lines and Block would
    // go through a null host.
    Close();
    EXPECT_EQ(Engine().LoadKv3(std::string(kIdleTree)).loader, engine::SimKv3Loader::kFile);
    EXPECT_TRUE(Engine().LoadKv3(std::string(kGameTree)).result);
}

class Kv3MemoryWithoutExportsTest : public Kv3MemoryTest {
  protected:
    // Static because the options are needed before the base class, which builds the engine from
    // them, is constructed.
    static InstalledPluginOptions Options() {
        InstalledPluginOptions options;
        options.engine.images.withoutKv3Exports = true;
        return options;
    }
    Kv3MemoryWithoutExportsTest() : Kv3MemoryTest(Options()) {}
};

TEST_F(Kv3MemoryWithoutExportsTest,
       Tier0WithoutTheLoadersIsThe1804LineAndThePackStillServesReaders) {
    LoadOrFail();
    EXPECT_TRUE(
        HasLine("[VORELIX] KV3 memory capability unavailable: tier0.dll does not expose "
                "the verified CKV3Arena KV3 ABI."));
    const CapabilityView record = Capability("core.kv3_memory");
    EXPECT_NE(record.state, kAvailable);
    EXPECT_EQ(record.errorCode, 1804u);
    // Only the hook depends on the tier0 exports; the store and the localization read from it come
    // up without them.
    EXPECT_EQ(Capability("core.content_store").state, kAvailable);
    EXPECT_EQ(Capability("core.localization").state, kAvailable);
}

}  // namespace
}  // namespace vorelix::sim::testing
