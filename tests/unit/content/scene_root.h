#pragma once
// A fresh scene root of its own under the system's temporary folder (its real path, so that no
// link above it is mistaken for one a test planted), removed with everything in it.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "os/random_source.h"

namespace vorelix::content::testing {

namespace fs = std::filesystem;

class SceneRootTest : public ::testing::Test {
  protected:
    SceneRootTest() {
        std::array<std::uint8_t, 8> bytes{};
        EXPECT_TRUE(os::FillRandomBytes(bytes));
        std::string name = "vorelix_scenes_";
        for (const std::uint8_t byte : bytes) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            name += pair;
        }
        base_ = fs::canonical(fs::temp_directory_path()) / name;
        root_ = base_ / "root";
        outside_ = base_ / "outside";
        fs::create_directories(root_);
        fs::create_directories(outside_);
    }
    ~SceneRootTest() override {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    static void Put(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string Get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Every entry below `folder` (links not followed) with a file's content, "<dir>" or "<link>".
    static std::map<std::string, std::string> Tree(const fs::path& folder) {
        std::map<std::string, std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().lexically_relative(folder).generic_string();
            if (entry.is_symlink()) {
                tree[name] = "<link>";
            } else if (entry.is_directory()) {
                tree[name] = "<dir>";
            } else {
                tree[name] = Get(entry.path());
            }
        }
        return tree;
    }

    fs::path base_;     // holds the root and the folder beside it
    fs::path root_;     // the scene root
    fs::path outside_;  // a folder outside the root that nothing may touch
};

}  // namespace vorelix::content::testing
