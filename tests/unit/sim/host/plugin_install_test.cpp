// The plug-in as the game finds it installed: private copies in the installed layout (the
// Panorama folder whole), the configuration where the plug-in's own rule looks for it,
// owner-only, and nothing left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bridge/plugin_bridge_config.h"
#include "sim/host/plugin_install.h"

namespace vorelix::sim::host {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

constexpr char kLayout[] = "layout/custom_game/vorelix/panel.xml";
constexpr char kStyle[] = "styles/custom_game/vorelix/panel.css";

// A build folder with a plug-in library and the native runtime and Panorama folder beside it.
class PluginInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        build_ = fs::temp_directory_path() /
                 ("vorelix-install-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(build_);
        fs::create_directories(build_);
        WriteFile(build_ / "vorelix_mm.so", "plug-in bytes");
        WriteFile(build_ / "vorelix_native_runtime.so", "runtime bytes");
        for (const char* file : {kLayout, kStyle}) {
            fs::create_directories((build_ / "panorama" / file).parent_path());
            WriteFile(build_ / "panorama" / file, file);
        }
        fs::create_directories(build_ / "panorama" / "images");
    }
    void TearDown() override { fs::remove_all(build_); }

    fs::path build_;
};

TEST_F(PluginInstallTest, CopiesInTheInstalledLayoutAndRemovesItAll) {
    std::string error;
    auto install = PluginInstall::CreateTemporary(build_ / "vorelix_mm.so", error);
    ASSERT_NE(install, nullptr) << error;
    const fs::path root = install->Root();
    const fs::path bin = root / "addons" / "vorelix" / "bin" / "linux64";
    EXPECT_EQ(install->PluginPath(), bin / "vorelix_mm.so");
    EXPECT_EQ(ReadFile(bin / "vorelix_mm.so"), "plug-in bytes");
    EXPECT_EQ(ReadFile(bin / "vorelix_native_runtime.so"), "runtime bytes");
    // The Panorama folder whole, where the Windows install tree holds it.
    EXPECT_EQ(install->PanoramaPath(), root / "addons" / "vorelix" / "panorama");
    for (const char* file : {kLayout, kStyle}) {
        EXPECT_EQ(ReadFile(install->PanoramaPath() / file), file);
    }
    EXPECT_TRUE(fs::is_directory(install->PanoramaPath() / "images"));
    // Where the plug-in looks from its installed library, and not there yet.
    EXPECT_EQ(
        bridge::PluginBridgeConfig::ConfigFileForModule(install->PluginPath().string(), error),
        install->ConfigPath());
    EXPECT_FALSE(fs::exists(install->ConfigPath()));
    EXPECT_TRUE(fs::is_directory(install->ConfigPath().parent_path()));

    install.reset();
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(build_ / "vorelix_mm.so"));
}

TEST_F(PluginInstallTest, ConfigurationIsOwnerOnlyAndReplacedWhole) {
    std::string error;
    auto install = PluginInstall::CreateTemporary(build_ / "vorelix_mm.so", error);
    ASSERT_NE(install, nullptr) << error;
    ASSERT_TRUE(install->WriteConfig("{\"a\": \"a much longer first text\"}", error)) << error;
    ASSERT_TRUE(install->WriteConfig("{}", error)) << error;
    EXPECT_EQ(ReadFile(install->ConfigPath()), "{}");
    struct stat info {};
    ASSERT_EQ(::stat(install->ConfigPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // No temporary file stays beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(install->ConfigPath().parent_path()),
                            fs::directory_iterator()),
              1);

    EXPECT_TRUE(install->RemoveConfig());
    EXPECT_FALSE(fs::exists(install->ConfigPath()));
    EXPECT_TRUE(install->RemoveConfig());
}

TEST_F(PluginInstallTest, RefusesAnExistingRootAndCleansUpAFailedCopy) {
    std::string error;
    EXPECT_EQ(PluginInstall::Create(build_ / "vorelix_mm.so", build_, error), nullptr);
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(build_ / "vorelix_mm.so"));

    // Without the Panorama folder, then without the runtime too.
    const fs::path root = build_ / "install";
    for (const char* missing : {"panorama", "vorelix_native_runtime.so"}) {
        SCOPED_TRACE(missing);
        fs::remove_all(build_ / missing);
        error.clear();
        EXPECT_EQ(PluginInstall::Create(build_ / "vorelix_mm.so", root, error), nullptr);
        EXPECT_NE(error.find(missing), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(root));
    }
}

}  // namespace
}  // namespace vorelix::sim::host
