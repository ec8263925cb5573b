#include "os/sha256.h"

#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vorelix::os {
namespace {

std::string Hex(const Sha256Digest& digest) {
    std::string text;
    for (const std::uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256Test, KnownDigestsOneShotAndInChunks) {
    const struct {
        std::string_view input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        Sha256Digest digest{};
        ASSERT_TRUE(Sha256::Compute(Bytes(c.input), digest));
        EXPECT_EQ(Hex(digest), c.digest) << c.input;

        Sha256 hash;
        ASSERT_TRUE(hash.IsValid());
        for (std::size_t i = 0; i < c.input.size(); i += 5) {
            ASSERT_TRUE(hash.Update(Bytes(c.input.substr(i, 5))));
        }
        ASSERT_TRUE(hash.Finish(digest));
        EXPECT_EQ(Hex(digest), c.digest) << c.input;
    }
}

TEST(Sha256Test, ASpentOrMovedFromHashRefusesFurtherUse) {
    Sha256 hash;
    Sha256Digest digest{};
    ASSERT_TRUE(hash.Finish(digest));
    EXPECT_FALSE(hash.Update(Bytes("more")));
    EXPECT_FALSE(hash.Finish(digest));

    Sha256 source;
    Sha256 target = std::move(source);
    EXPECT_FALSE(source.Update(Bytes("x")));
    EXPECT_TRUE(target.Update(Bytes("abc")));
    ASSERT_TRUE(target.Finish(digest));
    EXPECT_EQ(Hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vorelix::os
