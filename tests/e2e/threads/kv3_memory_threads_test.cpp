// The KV3 hook on the real plug-in while the game loads KV3 files from several worker threads and
// its frames run: every served load is parsed from the pack, every other load reaches the game's
// loader, and the frame's verdict leaves the hook installed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/installed_plugin.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::uint8_t kAvailable = 1;
constexpr char kFailedClosedPrefix[] = "[VORELIX] KV3 memory ContentPack/parser failed closed";
constexpr std::string_view kGameDocument = "<!-- kv3 encoding:text:version{0} -->\n{ game = 1 }\n";

struct ThreadLoadCase {
    std::string_view path;
    engine::SimKv3Loader loader;
    std::string_view documentPart;  // the loaded document holds it
};

// Served in both spellings the game uses, and passed through from two game folders.
constexpr ThreadLoadCase kCases[] = {
    {"scripts/ai/_v/20/nades/trees/nades_idle.kv3", engine::SimKv3Loader::kMemory, "nades_idle"},
    {"SCRIPTS\\AI\\_v\\20\\NADES\\trees\\Nades_Idle.KV3", engine::SimKv3Loader::kMemory,
     "nades_idle"},
    {"scripts/ai/bots/game_tree.kv3", engine::SimKv3Loader::kFile, "game = 1"},
    {"scripts/ai/_v2/game_tree.kv3", engine::SimKv3Loader::kFile, "game = 1"},
};

constexpr int kThreads = 4;
constexpr int kRounds = 24;  // each thread loads every case this many times

class Kv3MemoryThreadsTest : public InstalledPluginTest {
  protected:
    void SetUp() override {
        InstalledPluginTest::SetUp();
        for (const ThreadLoadCase& c : kCases) {
            if (c.loader == engine::SimKv3Loader::kFile) {
                const std::filesystem::path file = Engine().GameFolder() / "game" / "csgo" / c.path;
                std::filesystem::create_directories(file.parent_path());
                std::ofstream(file, std::ios::binary) << kGameDocument;
            }
        }
    }
};

// What one worker saw that it should not have: the case and the load.
struct WrongLoad {
    std::string path;
    bool result;
    engine::SimKv3Loader loader;
    std::string error;
};

TEST_F(Kv3MemoryThreadsTest, LoadsFromWorkersWhileFramesRunAreEachServedOrPassedThrough) {
    LoadOrFail();
    ASSERT_EQ(Capability("core.kv3_memory").state, kAvailable);
    const std::uint64_t memoryBefore = Engine().Kv3().MemoryLoads();
    const std::uint64_t fileBefore = Engine().Kv3().FileLoads();
    const std::size_t from = Lines().size();

    std::atomic<int> finished{0};
    std::atomic<bool> framesRan{false};
    std::vector<std::vector<WrongLoad>> wrong(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Half the loads before any frame ran, half after: frames and loads overlap.
                if (round == kRounds / 2) {
                    while (!framesRan.load(std::memory_order_acquire)) {
                        std::this_thread::yield();
                    }
                }
                for (std::size_t i = 0; i < std::size(kCases); ++i) {
                    // Each thread starts at another case, so different paths run at once.
                    const ThreadLoadCase& c =
                        kCases[(i + static_cast<std::size_t>(t)) % std::size(kCases)];
                    const engine::SimKv3Load load = Engine().LoadKv3(std::string(c.path));
                    if (!load.result || load.loader != c.loader ||
                        load.document.find(c.documentPart) == std::string::npos) {
                        wrong[t].push_back(
                            {std::string(c.path), load.result, load.loader, load.error});
                    }
                }
            }
            finished.fetch_add(1, std::memory_order_release);
        });
    }
    int frames = 0;
    const bool done = StepUntil([&] {
        if (++frames == 8) {
            framesRan.store(true, std::memory_order_release);
        }
        return frames > 8 && finished.load(std::memory_order_acquire) == kThreads;
    });
    framesRan.store(true, std::memory_order_release);  // never leave a worker waiting
    for (std::thread& worker : workers) {
        worker.join();
    }
    ASSERT_TRUE(done);

    for (int t = 0; t < kThreads; ++t) {
        for (const WrongLoad& load : wrong[t]) {
            ADD_FAILURE() << "thread " << t << ": " << load.path << " result=" << load.result
                          << " loader=" << engine::SimKv3LoaderName(load.loader)
                          << " error=" << load.error;
        }
    }
    const std::uint64_t each = static_cast<std::uint64_t>(kThreads) * kRounds * 2;
    EXPECT_EQ(Engine().Kv3().MemoryLoads() - memoryBefore, each);
    EXPECT_EQ(Engine().Kv3().FileLoads() - fileBefore, each);

    // The frames after the loads keep the hook: nothing failed.
    Loop().Run(4);
    EXPECT_TRUE(LinesStartingWith(kFailedClosedPrefix, from).empty());
    const CapabilityView record = Capability("core.kv3_memory");
    EXPECT_EQ(record.state, kAvailable);
    EXPECT_EQ(record.errorCode, 0u);
    EXPECT_EQ(Engine().LoadKv3(std::string(kCases[0].path)).loader, engine::SimKv3Loader::kMemory);
}

}  // namespace
}  // namespace vorelix::sim::testing
