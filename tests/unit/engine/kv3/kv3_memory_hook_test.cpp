// KV3MemoryHook over the simulated engine in the test process: the served-folder test, the
// loads it serves from the pack and those it leaves to the game's loader, what each refusal
// counts, Install's failures, the verdict's disabling and Uninstall.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/kv3/kv3_memory_hook.h"
#include "engine/kv3/kv3_served_path.h"
#include "sim/engine/sim_engine.h"
#include "unit/engine/kv3/kv3_test_pack.h"

namespace vorelix::engine {
namespace {

using kv3_test::BuildKv3TestPack;
using kv3_test::ViewOf;
using sim::engine::SimEngine;
using sim::engine::SimEngineOptions;
using sim::engine::SimKv3Load;
using sim::engine::SimKv3Loader;

struct ServedPathCase {
    const char* name;
    bool served;
};

TEST(Kv3ServedPathTest, MatchesTheServedFolderWhateverTheCaseAndSeparators) {
    const ServedPathCase cases[] = {
        {"scripts/ai/_v/20/nades/trees/idle.kv3", true},
        {"SCRIPTS\\AI\\_V\\20\\idle.kv3", true},
        {"scripts//ai\\\\/_v/x", true},
        {"scripts/ai/_v/", true},
        {"scripts/ai/_v2/x.kv3", false},
        {"scripts/ai/_v", false},
        {"/scripts/ai/_v/x.kv3", false},
        {"\\scripts/ai/_v/x.kv3", false},
        {"c:scripts/ai/_v/x.kv3", false},
        {"scripts/ai:/_v/x.kv3", false},
        {"scripts/ai/_w/x.kv3", false},
        {"scripts/bots/x.kv3", false},
        {"", false},
        {nullptr, false},
    };
    for (const ServedPathCase& c : cases) {
        EXPECT_EQ(IsKv3ServedPath(c.name), c.served) << (c.name != nullptr ? c.name : "(null)");
    }
}

// Marks as the plug-in's status block does, and counts what it marked.
class CountingMarker final : public OperationMarker {
  public:
    bool Run(std::string_view operation_name, bool (*run)(void*), void* context) noexcept override {
        EXPECT_EQ(operation_name, kKv3LoadOperation);
        ++marked;
        inside = true;
        const bool result = run(context);
        inside = false;
        return result;
    }
    int marked = 0;
    bool inside = false;
};

class Kv3MemoryHookTest : public ::testing::Test {
  protected:
    explicit Kv3MemoryHookTest(SimEngineOptions options = {}) : engine_(std::move(options)) {
        kv3_test::WriteGameFile(engine_.GameFolder(), kv3_test::kGamePath, kv3_test::kGameDocument);
        hook_.SetOperationMarker(&marker_);
    }

    void Install() {
        std::string error;
        ASSERT_TRUE(hook_.Install(ViewOf(pack_), error)) << error;
        EXPECT_TRUE(error.empty());
    }

    SimKv3Load Load(std::string_view path) { return engine_.LoadKv3(std::string(path)); }

    SimEngine engine_;
    content::testing::TestPack pack_ = BuildKv3TestPack();
    CountingMarker marker_;
    KV3MemoryHook hook_;
};

TEST_F(Kv3MemoryHookTest, InstallOpensTheStoreAndResolvesTier0) {
    Install();
    const KV3MemoryStatus status = hook_.GetStatus();
    EXPECT_EQ(status.status, KV3MemoryHook::kInstalled);
    EXPECT_TRUE(status.tier0Found);
    EXPECT_TRUE(status.tier0Verified);
    EXPECT_TRUE(status.loadKv3Resolved && status.loadKv3FromFileResolved && status.targetsValid);
    EXPECT_TRUE(status.detourLive);
    EXPECT_TRUE(status.storeOpen);
    EXPECT_EQ(status.storeEntries, 3u);
    EXPECT_NE(status.loadKv3, status.loadKv3FromFile);
    EXPECT_TRUE(hook_.Store().IsOpen());
}

struct LoadCase {
    std::string_view path;
    bool result;
    SimKv3Loader loader;
    // Counter deltas: matched, served, missing, rejected, load failures.
    std::uint64_t matched, served, missing, rejected, loadFailures;
};

TEST_F(Kv3MemoryHookTest, ServesTheFolderFromThePackAndPassesEverythingElseToTheGame) {
    Install();
    const LoadCase cases[] = {
        {kv3_test::kServedPath, true, SimKv3Loader::kMemory, 1, 1, 0, 0, 0},
        {"SCRIPTS\\AI\\_v\\\\20\\nades\\TREES\\Idle.KV3", true, SimKv3Loader::kMemory, 1, 1, 0, 0,
         0},
        {kv3_test::kGamePath, true, SimKv3Loader::kFile, 0, 0, 0, 0, 0},
        {"scripts/ai/_v2/idle.kv3", false, SimKv3Loader::kFile, 0, 0, 0, 0, 0},
        // Never the disk, whether or not the pack has the entry.
        {"scripts/ai/_v/20/absent.kv3", false, SimKv3Loader::kNone, 1, 0, 1, 0, 0},
        {"scripts/ai/_v/20/../../../game_tree.kv3", false, SimKv3Loader::kNone, 1, 0, 0, 1, 0},
        {kv3_test::kBrokenPath, false, SimKv3Loader::kMemory, 1, 0, 0, 0, 1},
        {kv3_test::kTamperedPath, false, SimKv3Loader::kNone, 1, 0, 1, 0, 0},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        const KV3MemoryStatus before = hook_.GetStatus();
        const int markedBefore = marker_.marked;
        const SimKv3Load load = Load(c.path);
        const KV3MemoryStatus after = hook_.GetStatus();
        EXPECT_EQ(load.result, c.result);
        EXPECT_EQ(load.loader, c.loader);
        EXPECT_EQ(after.matched - before.matched, c.matched);
        EXPECT_EQ(after.served - before.served, c.served);
        EXPECT_EQ(after.missing - before.missing, c.missing);
        EXPECT_EQ(after.rejected - before.rejected, c.rejected);
        EXPECT_EQ(after.loadFailures - before.loadFailures, c.loadFailures);
        // Only matched loads run marked.
        EXPECT_EQ(marker_.marked - markedBefore, static_cast<int>(c.matched));
        EXPECT_FALSE(marker_.inside);
        if (c.matched != 0) {
            EXPECT_EQ(after.lastKey, content::MakeContentKey(c.path).key);
        }
        // A refusal of its own does not turn the detour off: that is the frame's verdict.
        EXPECT_TRUE(after.detourLive);
    }
    const SimKv3Load served = Load(kv3_test::kServedPath);
    EXPECT_EQ(served.document, kv3_test::kServedDocument);
    // The parser got the name as the game gave it.
    EXPECT_EQ(engine_.Kv3().MemoryFileNames().front(), kv3_test::kServedPath);
}

TEST_F(Kv3MemoryHookTest, ReadFailuresOfTheStoreShowInTheStatus) {
    Install();
    EXPECT_FALSE(Load(kv3_test::kTamperedPath).result);
    const KV3MemoryStatus status = hook_.GetStatus();
    EXPECT_EQ(status.storeReadFailures, 1u);
    EXPECT_EQ(status.storeLastReadStatus, content::ContentPackStatus::kEntryHashMismatch);
    EXPECT_TRUE(status.storeOpen);
}

TEST_F(Kv3MemoryHookTest, WithoutAnArenaAMatchedLoadFailsWithoutReadingThePack) {
    Install();
    const void* load = engine_.Image("tier0.dll").Export(sdk::kLoadKV3FromFileExport);
    const std::uint64_t format = 0;
    const std::string path(kv3_test::kServedPath);
    EXPECT_FALSE(reinterpret_cast<sdk::LoadKV3FromFileFn>(const_cast<void*>(load))(
        nullptr, nullptr, path.c_str(), "GAME", *reinterpret_cast<const sdk::KV3ID_t*>(&format),
        0));
    const KV3MemoryStatus status = hook_.GetStatus();
    EXPECT_EQ(status.loadFailures, 1u);
    EXPECT_EQ(status.storeReads, 0u);
}

TEST_F(Kv3MemoryHookTest, TheVerdictTurnsTheDetourOffAndKeepsTheStore) {
    Install();
    hook_.DisableAfterFailure(KV3MemoryHook::kDisabledAfterReadFailures);
    const KV3MemoryStatus status = hook_.GetStatus();
    EXPECT_EQ(status.status, KV3MemoryHook::kDisabledAfterReadFailures);
    EXPECT_FALSE(status.detourLive);
    EXPECT_TRUE(status.storeOpen);
    // The game's loader has the folder back: the pack's entry is not on disk.
    const SimKv3Load load = Load(kv3_test::kServedPath);
    EXPECT_FALSE(load.result);
    EXPECT_EQ(load.loader, SimKv3Loader::kFile);
    EXPECT_EQ(hook_.GetStatus().matched, 0u);
}

TEST_F(Kv3MemoryHookTest, UninstallRestoresTheGameLoaderAndClearsEverything) {
    Install();
    ASSERT_TRUE(Load(kv3_test::kServedPath).result);
    hook_.Uninstall();
    const KV3MemoryStatus status = hook_.GetStatus();
    EXPECT_EQ(status.status, 0);
    EXPECT_FALSE(status.detourLive || status.tier0Found || status.targetsValid);
    EXPECT_FALSE(status.storeOpen);
    EXPECT_EQ(status.loadKv3, 0u);
    EXPECT_EQ(status.matched + status.served + status.lastKey, 0u);
    EXPECT_EQ(Load(kv3_test::kServedPath).loader, SimKv3Loader::kFile);
    EXPECT_TRUE(Load(kv3_test::kGamePath).result);
    // A second Install brings it all back.
    Install();
    EXPECT_EQ(Load(kv3_test::kServedPath).loader, SimKv3Loader::kMemory);
}

TEST_F(Kv3MemoryHookTest, AWrongPackDigestFailsWithTheStoreStatusAndNoDetour) {
    pack_.digest[0] ^= 1;
    std::string error;
    EXPECT_FALSE(hook_.Install(ViewOf(pack_), error));
    EXPECT_EQ(error, "Embedded ContentPack V1 initialization failed: pack-hash-mismatch.");
    const KV3MemoryStatus status = hook_.GetStatus();
    EXPECT_EQ(status.status, KV3MemoryHook::kContentPackFailed);
    EXPECT_FALSE(status.storeOpen || status.detourLive);
    EXPECT_EQ(Load(kv3_test::kGamePath).loader, SimKv3Loader::kFile);
}

class Kv3WithoutExportsTest : public Kv3MemoryHookTest {
  protected:
    static SimEngineOptions Options() {
        SimEngineOptions options;
        options.images.withoutKv3Exports = true;
        return options;
    }
    Kv3WithoutExportsTest() : Kv3MemoryHookTest(Options()) {}
};

TEST_F(Kv3WithoutExportsTest, AMissingDecoratedExportIsTheAbiRefusalWithTheStoreStillOpen) {
    std::string error;
    EXPECT_FALSE(hook_.Install(ViewOf(pack_), error));
    EXPECT_EQ(error, "tier0.dll does not expose the verified CKV3Arena KV3 ABI.");
    const KV3MemoryStatus status = hook_.GetStatus();
    EXPECT_EQ(status.status, KV3MemoryHook::kAbiMissing);
    EXPECT_TRUE(status.tier0Found);
    EXPECT_FALSE(status.loadKv3Resolved || status.loadKv3FromFileResolved || status.detourLive);
    // Readers of packed content depend only on the store.
    EXPECT_TRUE(status.storeOpen);
}

class Kv3UnauditedTier0Test : public Kv3MemoryHookTest {
  protected:
    static SimEngineOptions Options() {
        SimEngineOptions options;
        options.unauditedModule = "tier0.dll";
        return options;
    }
    Kv3UnauditedTier0Test() : Kv3MemoryHookTest(Options()) {}
};

TEST_F(Kv3UnauditedTier0Test, AnotherTier0DigestIsOnlyReported) {
    Install();
    const KV3MemoryStatus status = hook_.GetStatus();
    EXPECT_TRUE(status.tier0Found);
    EXPECT_FALSE(status.tier0Verified);
    EXPECT_TRUE(status.detourLive);
    EXPECT_TRUE(Load(kv3_test::kServedPath).result);
}

TEST(Kv3MemoryHookWithoutGameTest, Tier0NotLoadedIsRefusedAfterTheStoreOpened) {
    content::testing::TestPack pack = BuildKv3TestPack();
    KV3MemoryHook hook;
    std::string error;
    EXPECT_FALSE(hook.Install(ViewOf(pack), error));
    EXPECT_EQ(error, "tier0.dll is not loaded; KV3 memory hook cannot be resolved.");
    EXPECT_EQ(hook.GetStatus().status, KV3MemoryHook::kTier0Unavailable);
    EXPECT_TRUE(hook.GetStatus().storeOpen);
}

}  // namespace
}  // namespace vorelix::engine
