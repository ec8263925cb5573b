#pragma once
// A golden file: the text a test produced compared with the file's whole content, or, with
// VORELIX_UPDATE_GOLDEN=1 in the environment, written over it (review the diff before
// committing it).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vorelix::testing {

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void ExpectGoldenFile(const std::filesystem::path& path, const std::string& text) {
    const char* update = std::getenv("VORELIX_UPDATE_GOLDEN");
    if (update != nullptr && std::string_view(update) == "1") {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return;
    }
    EXPECT_EQ(text, ReadWholeFile(path)) << "golden file " << path;
}

}  // namespace vorelix::testing
