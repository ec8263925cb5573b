// The Linux form's own cases: what only its calls can show.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "os/file_write.h"

namespace vorelix::os {
namespace {

namespace fs = std::filesystem;

TEST(FileWritePosixTest, ALinkPlantedAtThePendingNameIsNotWrittenThrough) {
    const fs::path dir =
        fs::temp_directory_path() / ("vorelix_file_link_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "elsewhere.cfg";
    std::ofstream(target) << "precious";
    const fs::path destination = dir / "scene.json";
    fs::create_symlink(target, PendingPathFor(destination));

    std::string error;
    EXPECT_EQ(WriteFileThrough(destination, "bytes", FileMove::kReplace, error),
              FileWriteResult::kWriteFailed);
    EXPECT_NE(error.find("Cannot write the file"), std::string::npos) << error;
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "precious");
    EXPECT_FALSE(fs::exists(destination));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vorelix::os
