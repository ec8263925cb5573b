// tier0's file loader in the simulated engine: a file put in memory is read from there under its
// exact name and never from the disk; every other name still reads the game folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "sim/engine/sim_engine.h"

namespace vorelix::sim::engine {
namespace {

constexpr std::string_view kOnDisk = "<!-- kv3 encoding:text:version{0} -->\n{ disk = 1 }\n";
constexpr std::string_view kInMemory = "<!-- kv3 encoding:text:version{0} -->\n{ memory = 1 }\n";

struct MemoryFileCase {
    std::string_view path;
    bool result;
    std::string_view document;  // empty: none
    std::string_view error;     // empty: none
};

TEST(SimKv3, AFileHeldInMemoryIsReadFromThereAndEveryOtherNameFromTheDisk) {
    SimEngine engine;
    for (const char* name : {"scripts/held.kv3", "scripts/disk.kv3"}) {
        const std::filesystem::path file = engine.GameFolder() / "game" / "csgo" / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << kOnDisk;
    }
    engine.Kv3().PutMemoryFile("scripts/held.kv3", std::string(kInMemory));
    engine.Kv3().PutMemoryFile("scripts/broken.kv3", "{ not kv3");
    engine.Kv3().PutMemoryFile("scripts/only_in_memory.kv3", std::string(kInMemory));

    const MemoryFileCase cases[] = {
        {"scripts/held.kv3", true, kInMemory, ""},
        {"scripts/only_in_memory.kv3", true, kInMemory, ""},
        {"scripts/disk.kv3", true, kOnDisk, ""},
        // The exact name only: another spelling is a disk name.
        {"SCRIPTS/held.kv3", false, "", "The KV3 file could not be opened."},
        // Held text still has to parse.
        {"scripts/broken.kv3", false, "", "The KV3 document has no header."},
    };
    for (const MemoryFileCase& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        const SimKv3Load load = engine.LoadKv3(std::string(c.path));
        EXPECT_EQ(load.result, c.result);
        EXPECT_EQ(load.loader, SimKv3Loader::kFile);
        EXPECT_EQ(load.document, c.document);
        EXPECT_EQ(load.error, c.error);
    }
    EXPECT_EQ(engine.Kv3().FileLoads(), std::size(cases));
    EXPECT_EQ(engine.Kv3().MemoryLoads(), 0u);
}

}  // namespace
}  // namespace vorelix::sim::engine
