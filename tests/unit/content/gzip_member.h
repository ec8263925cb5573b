#pragma once
// One gzip member from a text and back, through the engine's codec, for tests of files stored
// compressed.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/codec/gzip_codec.h"

namespace vorelix::content::testing {

inline std::string Gzip(std::string_view text) {
    std::string member;
    std::string error;
    EXPECT_TRUE(engine::GzipCodec(text).Compress(member, error)) << error;
    return member;
}

inline std::string Gunzip(std::string_view member) {
    std::string text;
    std::string error;
    EXPECT_TRUE(engine::GzipCodec(member).Decompress(text, error)) << error;
    return text;
}

}  // namespace vorelix::content::testing
