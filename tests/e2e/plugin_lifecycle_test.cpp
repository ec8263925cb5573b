// The real plug-in library driven by the simulated host: entry point, metadata, Load, Unload
// and what a dump reader sees in the status block.

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"
#include "os/thread.h"
#include "runtime/fnv1a.h"
#include "sim/host/plugin_host.h"

namespace vorelix::sim::testing {
namespace {

using Words = StatusBlockSnapshot;

// An allocation size that only the capability list's own growth reaches before it is full,
// early in Load: the records of its last doubling (32 of 40 bytes).
constexpr std::size_t kCapabilityListGrowth = 32 * 40;

class PluginLifecycleTest : public InstalledPluginTest {
  protected:
    // As a dump reader sees it: whole, between two writes.
    StatusBlockSnapshot Block() const {
        const StatusBlockSnapshot block = InstalledPluginTest::Block();
        EXPECT_TRUE(block.consistent);
        EXPECT_EQ(block.words[Words::kSequenceCounter] % 2, 0u);
        return block;
    }

    // Everything a host may do with a plug-in that is not loaded.
    void PokeWhileNotLoaded() {
        int return_code = 0;
        host_->CreateInterface("ISmmPlugin", &return_code);
        host_->CreateInterface("VorelixDiagnostics001", &return_code);
        for (std::size_t slot = 8; slot <= 15; ++slot) {
            host_->Text(static_cast<PluginText>(slot));
        }
        std::string error;
        host_->Pause(error);
        host_->Unpause(error);
        host_->LevelInit("de_dust2");
        host_->LevelShutdown();
        host_->Loop().Run(3);
        std::vector<CapabilityView> records;
        host_->ReadCapabilities(&records, error);
    }
};

TEST_F(PluginLifecycleTest, CreateInterfaceAnswersOnlyThePluginName) {
    int first_code = -1;
    int second_code = -1;
    void* first = host_->CreateInterface("ISmmPlugin", &first_code);
    void* second = host_->CreateInterface("ISmmPlugin", &second_code);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, host_->Plugin());
    EXPECT_EQ(first_code, 0);
    EXPECT_EQ(second_code, 0);

    for (const char* name : {"ISmmPlugin002", "ismmplugin", "ISmmPlugin ", "", "VEngineCvar007",
                             static_cast<const char*>(nullptr)}) {
        int return_code = 0;
        EXPECT_EQ(host_->CreateInterface(name, &return_code), nullptr) << (name ? name : "null");
        EXPECT_EQ(return_code, 1) << (name ? name : "null");
    }
}

TEST(PluginHostOpen, RefusesWhatIsNotThePlugin) {
    struct Case {
        const char* path;
        const char* errorPart;
    };
    const Case cases[] = {
        {"/nonexistent/vorelix_mm.so",
         "Cannot open the plug-in library: /nonexistent/vorelix_mm.so"},
        {"libm.so.6", "does not export CreateInterface"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(PluginHost::Open(c.path, error), nullptr) << c.path;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}

// A copy of the real plug-in, cut short or with one header field changed, is refused with a
// sentence naming it, before dlopen could fault (SIGBUS) on pages past its end.
TEST(PluginHostOpen, RefusesACutOrForeignElfFileBeforeOpeningIt) {
    std::ifstream in(VORELIX_MM_PATH, std::ios::binary);
    const std::string original{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(original.size(), 65536u);
    Elf64_Ehdr header{};
    std::memcpy(&header, original.data(), sizeof header);
    const std::size_t programTableEnd = header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr);
    // Where the loaded segments end: the debugging sections after them are not mapped.
    std::size_t segmentsEnd = 0;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        std::memcpy(&segment, original.data() + header.e_phoff + i * sizeof segment,
                    sizeof segment);
        segmentsEnd = std::max<std::size_t>(segmentsEnd, segment.p_offset + segment.p_filesz);
    }
    const auto cut = [](std::size_t size) {
        return [size](std::string& file) { file.resize(size); };
    };
    const auto edit = [](auto change) {
        return [change](std::string& file) {
            Elf64_Ehdr copy{};
            std::memcpy(&copy, file.data(), sizeof copy);
            change(copy);
            std::memcpy(file.data(), &copy, sizeof copy);
        };
    };
    constexpr const char* kNotElf = "is not an ELF file.";
    constexpr const char* kTables = "is truncated or damaged: its header tables do not lie inside";
    constexpr const char* kSegment = "is truncated or damaged: a segment reaches past the end";
    constexpr const char* kForeign = "is not a 64-bit little-endian x86-64 shared object.";
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
        const char* errorPart;
    };
    const Case cases[] = {
        {"empty", cut(0), kNotElf},
        {"cut in the magic", cut(3), kNotElf},
        {"cut in the header", cut(sizeof(Elf64_Ehdr) - 1), kNotElf},
        {"the header alone", cut(sizeof(Elf64_Ehdr)), kTables},
        {"cut in the program headers", cut(programTableEnd - 1), kTables},
        {"cut in the segments", cut(segmentsEnd / 2), kTables},
        {"cut after the segments", cut(segmentsEnd), kTables},
        {"one byte short", cut(original.size() - 1), kTables},
        // Without its section table, only the segments show the cut.
        {"cut in the segments, no section table",
         [&](std::string& file) {
             edit([](Elf64_Ehdr& h) {
                 h.e_shoff = 0;
                 h.e_shnum = 0;
             })(file);
             file.resize(segmentsEnd / 2);
         },
         kSegment},
        {"cut in the last segment, no section table",
         [&](std::string& file) {
             edit([](Elf64_Ehdr& h) {
                 h.e_shoff = 0;
                 h.e_shnum = 0;
             })(file);
             file.resize(segmentsEnd - 1);
         },
         kSegment},
        {"32-bit", edit([](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = ELFCLASS32; }), kForeign},
        {"big-endian", edit([](Elf64_Ehdr& h) { h.e_ident[EI_DATA] = ELFDATA2MSB; }), kForeign},
        {"another machine", edit([](Elf64_Ehdr& h) { h.e_machine = EM_AARCH64; }), kForeign},
        {"an executable", edit([](Elf64_Ehdr& h) { h.e_type = ET_EXEC; }), kForeign},
        {"a program header of another size", edit([](Elf64_Ehdr& h) { h.e_phentsize = 48; }),
         kTables},
        {"not ELF at all", [](std::string& file) { file = "#!/bin/sh\n"; }, kNotElf},
    };
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("vorelix-cut-plugin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = original;
        c.change(bytes);
        const std::filesystem::path path = folder / "vorelix_mm.so";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        std::string error;
        EXPECT_EQ(PluginHost::Open(path, error), nullptr);
        EXPECT_EQ(error.find("The plug-in library " + path.string() + " "), 0u) << error;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
    // A directory is not a library file either.
    std::string error;
    EXPECT_EQ(PluginHost::Open(folder, error), nullptr);
    EXPECT_EQ(error, "The plug-in library " + folder.string() + " is not a regular file.");
    std::filesystem::remove_all(folder);
}

TEST_F(PluginLifecycleTest, MetadataAndPauseRefusal) {
    LoadOrFail();
    EXPECT_EQ(host_->ApiVersion(), 17);
    const std::pair<PluginText, const char*> texts[] = {
        {PluginText::kAuthor, "VORELIX"},
        {PluginText::kName, "VORELIX Native"},
        {PluginText::kDescription, "VORELIX private Windows x64 training runtime"},
        {PluginText::kVersion, "0.2.2"},
        {PluginText::kDate, "2026-11-03"},
        {PluginText::kLogTag, "VORELIX"},
    };
    for (const auto& [which, expected] : texts) {
        EXPECT_EQ(host_->Text(which), expected) << static_cast<int>(which);
    }
    EXPECT_FALSE(host_->Text(PluginText::kUrl).empty());

    using Call = bool (PluginHost::*)(std::string&);
    for (const Call call : {&PluginHost::Pause, &PluginHost::Unpause}) {
        std::string error;
        EXPECT_FALSE((host_->*call)(error));
        EXPECT_EQ(error, "VORELIX does not support pause or hot reload.");
    }
    EXPECT_TRUE(host_->IsLoaded());
}

// Refusals before the engine is bound: recorded in the status block, nothing printed, nothing
// registered, and nothing kept that the next Load would trip over.
TEST_F(PluginLifecycleTest, LoadRefusedBeforeBindingIsRecorded) {
    struct Case {
        const char* name;
        bool late;
        // vorelix_sim --fail-allocations SIZE: tier0 refuses the game thread's allocations of
        // at least this size (0: none).
        std::size_t failAllocationsFrom;
        const char* error;
        std::uint64_t code;
    };
    const Case cases[] = {
        {"late load", true, 0, "VORELIX does not support late load or hot reload.", 1001},
        {"capability list out of memory", false, kCapabilityListGrowth,
         "VORELIX failed to register required core capabilities.", 1101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failAllocationsFrom != 0) {
            engine_.Memory().FailAllocations(os::CurrentThreadId(), c.failAllocationsFrom);
        }
        std::string error;
        EXPECT_FALSE(host_->Load(c.late, error));
        engine_.Memory().StopFailing();
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(host_->IsLoaded());
        const StatusBlockSnapshot block = Block();
        EXPECT_EQ(block.words[Words::kLifecycleState], 5u);
        EXPECT_EQ(block.words[Words::kLastStatusCode], c.code);
        EXPECT_TRUE(Lines().empty());
        EXPECT_TRUE(host_->Api().Listeners().empty());
        std::vector<CapabilityView> records;
        ASSERT_TRUE(host_->ReadCapabilities(&records, error)) << error;
        EXPECT_TRUE(records.empty());
    }
    // The list left empty is built whole by the next Load.
    LoadOrFail();
    std::vector<CapabilityView> records;
    std::string error;
    ASSERT_TRUE(host_->ReadCapabilities(&records, error)) << error;
    EXPECT_EQ(records.size(), 21u);
}

TEST_F(PluginLifecycleTest, LoadAndUnloadAsADumpReaderSeesThem) {
    // The block carries its magic only from the first Load on.
    StatusBlockSnapshot before_load;
    std::string read_error;
    EXPECT_FALSE(host_->ReadStatusBlock(&before_load, read_error));
    EXPECT_EQ(read_error, "The plug-in's status block was not found in its writable data.");

    LoadOrFail();
    const StatusBlockSnapshot loaded = Block();
    EXPECT_EQ(std::memcmp(loaded.address, "1XILEROV", 8), 0);
    EXPECT_EQ(loaded.words[Words::kMagic], 0x564F52454C495831ULL);
    EXPECT_EQ(loaded.words[Words::kLayoutVersion], 1u);
    EXPECT_EQ(loaded.words[Words::kLifecycleState], 2u);
    EXPECT_EQ(loaded.words[Words::kLastStatusCode], 0u);
    EXPECT_EQ(loaded.words[Words::kBuildHash], runtime::Fnv1a64("7b1c5a90e2f6-dirty"));
    // The loaded line is the last one Load prints.
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().back(),
              "[VORELIX] native core loaded: version=0.2.2 build=7b1c5a90e2f6-dirty "
              "s2binlib=ready swiftlyHooks=1.5.0-beta.25");

    std::string error;
    ASSERT_TRUE(host_->Unload(error)) << error;
    EXPECT_EQ(Block().words[Words::kLifecycleState], 0u);
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().back(), "[VORELIX] native core unloaded.");
    EXPECT_EQ(host_->Api().PendingConsoleText(), "");
}

TEST_F(PluginLifecycleTest, SilentBeforeLoadAndAfterUnload) {
    PokeWhileNotLoaded();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(host_->Api().PendingConsoleText(), "");

    LoadOrFail();
    std::string error;
    ASSERT_TRUE(host_->Unload(error)) << error;
    const std::vector<std::string> after_unload = Lines();
    PokeWhileNotLoaded();
    EXPECT_EQ(Lines(), after_unload);
    EXPECT_EQ(host_->Api().PendingConsoleText(), "");
}

TEST_F(PluginLifecycleTest, SecondLoadAfterUnloadKeepsTheCapabilityList) {
    LoadOrFail();
    std::string error;
    ASSERT_TRUE(host_->Unload(error)) << error;
    LoadOrFail();
    EXPECT_EQ(Block().words[Words::kLifecycleState], 2u);

    std::vector<CapabilityView> records;
    ASSERT_TRUE(host_->ReadCapabilities(&records, error)) << error;
    ASSERT_EQ(records.size(), 21u);
    struct Expected {
        const char* name;
        std::uint8_t state;
        std::uint64_t code;
    };
    const Expected expected[] = {
        {"core.lifecycle", 1, 0},
        {"core.hook_registry", 1, 0},
        {"core.compat_pack", 2, 2301},
    };
    for (const Expected& e : expected) {
        const auto it = std::find_if(records.begin(), records.end(),
                                     [&](const CapabilityView& r) { return r.name == e.name; });
        ASSERT_NE(it, records.end()) << e.name;
        EXPECT_EQ(it->id, runtime::Fnv1a64(e.name));
        EXPECT_EQ(it->state, e.state) << e.name;
        EXPECT_EQ(it->errorCode, e.code) << e.name;
    }
}

// Records the level events the host delivers, in the game convention.
class RecordingListener final : public sdk::IMetamodListener {
  public:
    VORELIX_GAME_CALL void OnPluginLoad(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnPluginUnload(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnPluginPause(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnPluginUnpause(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnLevelInit(const char* map_name, const char*, const char*, const char*,
                                       bool, bool) override {
        events.push_back(std::string("init ") + map_name);
    }
    VORELIX_GAME_CALL void OnLevelShutdown() override { events.push_back("shutdown"); }
    VORELIX_GAME_CALL void* OnEngineQuery(const char*, int*) override { return nullptr; }
    VORELIX_GAME_CALL void* OnPhysicsQuery(const char*, int*) override { return nullptr; }
    VORELIX_GAME_CALL void* OnFileSystemQuery(const char*, int*) override { return nullptr; }
    VORELIX_GAME_CALL void* OnGameDllQuery(const char*, int*) override { return nullptr; }
    VORELIX_GAME_CALL void* OnMetamodQuery(const char*, int*) override { return nullptr; }
    VORELIX_GAME_CALL void OnNotice11() override {}
    VORELIX_GAME_CALL void OnNotice12() override {}
    VORELIX_GAME_CALL void OnNotice13() override {}
    VORELIX_GAME_CALL void OnNotice14() override {}

    std::vector<std::string> events;
};

TEST_F(PluginLifecycleTest, LevelEventsReachTheListenersOfALoadedPlugin) {
    LoadOrFail();
    // Load registers the plug-in's own listener.
    EXPECT_EQ(host_->Api().Listeners().size(), 1u);
    RecordingListener listener;
    sdk::ISmmAPI* api = &host_->Api();
    ASSERT_TRUE(sdk::VirtualSlot<sdk::SmmAddListener>(api, sdk::kSmmAddListener)(
        api, host_->Plugin(), &listener));
    EXPECT_EQ(host_->LevelInit("de_dust2"), 2u);
    EXPECT_EQ(host_->LevelShutdown(), 2u);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"init de_dust2", "shutdown"}));

    // An unloaded plug-in's listeners hear nothing more.
    std::string error;
    ASSERT_TRUE(host_->Unload(error)) << error;
    EXPECT_EQ(host_->LevelInit("de_inferno"), 0u);
    EXPECT_EQ(listener.events.size(), 2u);
}

TEST_F(PluginLifecycleTest, DestroyingTheHostUnloadsAndClosesTheLibrary) {
    LoadOrFail();
    const std::filesystem::path library = Install().PluginPath();
    std::vector<std::string> lines;
    host_->Api().SetConsoleObserver([&](std::string_view line) { lines.emplace_back(line); });
    Close();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[VORELIX] native core unloaded.");
    EXPECT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
}  // namespace vorelix::sim::testing
