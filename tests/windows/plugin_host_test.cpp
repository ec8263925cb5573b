// vorelix_mm.dll loaded as the plug-in host loads it: LoadLibraryW, the exported
// CreateInterface asked for "ISmmPlugin", the metadata slots, and a Load that the plug-in
// refuses before it binds the engine, with its text and its record in the crash-visible status
// block of the loaded image.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "runtime/build_info.h"
#include "runtime/fnv1a.h"
#include "sdk/metamod.h"
#include "windows/deliverable_path.h"
#include "windows/loaded_status_block.h"

namespace vorelix::tests::windows {
namespace {

std::string FormatText(const char* format, va_list args) {
    char buffer[2048];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    return length < 0 ? std::string() : std::string(buffer);
}

// A host with no engine behind it: no factories, console lines kept, listeners counted.
class BareHost final : public sdk::ISmmAPI {
  public:
    sdk::CreateInterfaceFn GetEngineFactory(bool) override { return nullptr; }
    sdk::CreateInterfaceFn GetServerFactory(bool) override { return nullptr; }
    void ConPrintf(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        lines.push_back(FormatText(format, args));
        va_end(args);
    }
    bool AddListener(sdk::ISmmPlugin*, sdk::IMetamodListener*) override {
        ++listeners;
        return true;
    }
    void* MetaFactory(const char*, int* return_code, sdk::PluginId*) override {
        if (return_code != nullptr) {
            *return_code = sdk::kInterfaceFailed;
        }
        return nullptr;
    }
    void* InterfaceMatch(sdk::CreateInterfaceFn, const char*, int) override { return nullptr; }
    std::size_t Format(char* buffer, std::size_t max_length, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        const int length = std::vsnprintf(buffer, max_length, format, args);
        va_end(args);
        return length < 0 ? 0 : std::min(static_cast<std::size_t>(length), max_length - 1);
    }
    bool ReportConVar(sdk::ISmmPlugin*, void*) override { return false; }
    bool ReportConCommand(sdk::ISmmPlugin*, void*) override { return false; }

    std::vector<std::string> lines;
    int listeners = 0;
};

class PluginHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = LoadLibraryW(DeliverablePath(L"vorelix_mm.dll").c_str());
        ASSERT_NE(library_, nullptr) << "LoadLibraryW failed: " << GetLastError();
        createInterface_ = reinterpret_cast<sdk::CreateInterfaceFn>(
            reinterpret_cast<void*>(GetProcAddress(library_, "CreateInterface")));
        ASSERT_NE(createInterface_, nullptr);
    }
    void TearDown() override {
        if (library_ != nullptr) {
            EXPECT_TRUE(FreeLibrary(library_));
        }
    }

    sdk::ISmmPlugin* Plugin() {
        int code = -1;
        void* plugin = createInterface_(sdk::kSmmPluginInterfaceName, &code);
        EXPECT_EQ(code, sdk::kInterfaceOk);
        return static_cast<sdk::ISmmPlugin*>(plugin);
    }

    HMODULE library_ = nullptr;
    sdk::CreateInterfaceFn createInterface_ = nullptr;
};

TEST_F(PluginHostTest, CreateInterfaceAnswersTheHostsNameOnly) {
    int code = -1;
    void* first = createInterface_("ISmmPlugin", &code);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(code, sdk::kInterfaceOk);
    // One plug-in object per process, whoever asks.
    EXPECT_EQ(createInterface_("ISmmPlugin", nullptr), first);
    for (const char* other : {"ISmmPlugin002", "ismmplugin", "", "Source2Server001"}) {
        code = -1;
        EXPECT_EQ(createInterface_(other, &code), nullptr) << other;
        EXPECT_EQ(code, sdk::kInterfaceFailed) << other;
    }
    code = -1;
    EXPECT_EQ(createInterface_(nullptr, &code), nullptr);
    EXPECT_EQ(code, sdk::kInterfaceFailed);
}

TEST_F(PluginHostTest, MetadataSlotsAndPauseRefusal) {
    sdk::ISmmPlugin* plugin = Plugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetApiVersion(), sdk::kSmmPluginApiVersion);
    const std::pair<const char*, std::string> texts[] = {
        {plugin->GetAuthor(), "VORELIX"},
        {plugin->GetName(), "VORELIX Native"},
        {plugin->GetDescription(), "VORELIX private Windows x64 training runtime"},
        {plugin->GetLicense(), "Proprietary"},
        {plugin->GetVersion(), std::string(plugin::build_info::kVersion)},
        {plugin->GetDate(), std::string(plugin::build_info::kDate)},
        {plugin->GetLogTag(), "VORELIX"},
    };
    for (const auto& [text, expected] : texts) {
        ASSERT_NE(text, nullptr) << expected;
        EXPECT_EQ(text, expected);
    }
    ASSERT_NE(plugin->GetURL(), nullptr);
    EXPECT_NE(std::string(plugin->GetURL()), "");

    char error[256] = "";
    EXPECT_FALSE(plugin->Pause(error, sizeof error));
    EXPECT_STREQ(error, "VORELIX does not support pause or hot reload.");
    error[0] = '\0';
    EXPECT_FALSE(plugin->Unpause(error, sizeof error));
    EXPECT_STREQ(error, "VORELIX does not support pause or hot reload.");
}

// Refusals before the engine is bound: the host's error text, the status block's failed state
// and code, and no listener registered.
TEST_F(PluginHostTest, LoadRefusedBeforeBindingIsRecordedInTheLoadedImage) {
    // The block carries its magic only from the first Load on.
    LoadedStatusBlock block;
    std::string error_text;
    EXPECT_FALSE(FindLoadedStatusBlock(library_, block, error_text));

    const struct {
        const char* name;
        bool late;
        const char* error;
        std::uint64_t code;
    } cases[] = {
        {"late load", true, "VORELIX does not support late load or hot reload.", 1001},
        {"host without engine factories", false,
         "Metamod returned a null Engine or Server interface factory.", 1201},
    };
    sdk::ISmmPlugin* plugin = Plugin();
    ASSERT_NE(plugin, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BareHost host;
        char error[256] = "";
        EXPECT_FALSE(plugin->Load(1, &host, error, sizeof error, c.late));
        EXPECT_STREQ(error, c.error);
        EXPECT_EQ(host.listeners, 0);
        ASSERT_TRUE(FindLoadedStatusBlock(library_, block, error_text)) << error_text;
        EXPECT_EQ(block.words[LoadedStatusBlock::kLifecycleState], 5u);
        EXPECT_EQ(block.words[LoadedStatusBlock::kLastStatusCode], c.code);
        EXPECT_EQ(block.words[LoadedStatusBlock::kBuildHash],
                  runtime::Fnv1a64(plugin::build_info::kBuildId));
        EXPECT_EQ(block.words[LoadedStatusBlock::kSequenceCounter] % 2, 0u);
    }
}

}  // namespace
}  // namespace vorelix::tests::windows
