#include "os/aes_gcm.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vorelix::os {
namespace {

std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// The AES-256 test cases 13 to 16 that McGrew and Viega published with GCM, which NIST's
// validation vectors repeat.
struct Vector {
    const char* name;
    std::string_view key;
    std::string_view nonce;
    std::string_view plaintext;
    std::string_view authenticated_data;
    std::string_view ciphertext;
    std::string_view tag;
};

constexpr std::string_view kZeroKey =
    "0000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view kKey =
    "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
constexpr std::string_view kPlaintext =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
constexpr std::string_view kCiphertext =
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";

const Vector kVectors[] = {
    {"empty", kZeroKey, "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"one zero block", kZeroKey, "000000000000000000000000", "00000000000000000000000000000000", "",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"four blocks", kKey, "cafebabefacedbaddecaf888", kPlaintext, "", kCiphertext,
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"partial block with authenticated data", kKey, "cafebabefacedbaddecaf888",
     kPlaintext.substr(0, 120), "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     kCiphertext.substr(0, 120), "76fc6ece0f4e1768cddf8853bb2d551b"},
};

struct Decoded {
    std::vector<std::uint8_t> key, nonce, plaintext, authenticated_data, ciphertext, tag;
    explicit Decoded(const Vector& v)
        : key(FromHex(v.key)),
          nonce(FromHex(v.nonce)),
          plaintext(FromHex(v.plaintext)),
          authenticated_data(FromHex(v.authenticated_data)),
          ciphertext(FromHex(v.ciphertext)),
          tag(FromHex(v.tag)) {}

    AesGcmKeyView Key() const { return AesGcmKeyView(key.data(), kAesGcmKeySize); }
    AesGcmNonceView Nonce() const { return AesGcmNonceView(nonce.data(), kAesGcmNonceSize); }
    std::span<const std::uint8_t, kAesGcmTagSize> Tag() const {
        return std::span<const std::uint8_t, kAesGcmTagSize>(tag.data(), kAesGcmTagSize);
    }
};

TEST(AesGcmTest, PublishedVectorsEncryptAndDecrypt) {
    for (const Vector& v : kVectors) {
        const Decoded d(v);
        std::vector<std::uint8_t> ciphertext(d.plaintext.size(), 0xAA);
        std::array<std::uint8_t, kAesGcmTagSize> tag{};
        ASSERT_TRUE(
            EncryptAesGcm(d.plaintext, d.authenticated_data, d.Key(), d.Nonce(), ciphertext, tag))
            << v.name;
        EXPECT_EQ(ciphertext, d.ciphertext) << v.name;
        EXPECT_EQ(std::vector<std::uint8_t>(tag.begin(), tag.end()), d.tag) << v.name;

        std::vector<std::uint8_t> plaintext(d.ciphertext.size(), 0xAA);
        ASSERT_TRUE(DecryptAesGcm(d.ciphertext, d.authenticated_data, d.Key(), d.Nonce(), d.Tag(),
                                  plaintext))
            << v.name;
        EXPECT_EQ(plaintext, d.plaintext) << v.name;
    }
}

// Every input the tag covers is authenticated; a refused decryption leaves only zeros behind.
TEST(AesGcmTest, AnyChangedByteIsRefusedAndTheOutputZeroed) {
    const Vector& v = kVectors[3];
    enum class Part { kKeyBytes, kNonceBytes, kAuthData, kCipherBytes, kTagBytes };
    const struct {
        const char* name;
        Part part;
        std::size_t at;
    } cases[] = {
        {"key", Part::kKeyBytes, 31},
        {"nonce", Part::kNonceBytes, 0},
        {"authenticated data", Part::kAuthData, 19},
        {"first ciphertext byte", Part::kCipherBytes, 0},
        {"last ciphertext byte", Part::kCipherBytes, 59},
        {"tag", Part::kTagBytes, 15},
    };
    for (const auto& c : cases) {
        Decoded d(v);
        std::vector<std::uint8_t>& target = c.part == Part::kKeyBytes      ? d.key
                                            : c.part == Part::kNonceBytes  ? d.nonce
                                            : c.part == Part::kAuthData    ? d.authenticated_data
                                            : c.part == Part::kCipherBytes ? d.ciphertext
                                                                           : d.tag;
        target[c.at] ^= 0x01;
        std::vector<std::uint8_t> plaintext(d.ciphertext.size(), 0xAA);
        EXPECT_FALSE(DecryptAesGcm(d.ciphertext, d.authenticated_data, d.Key(), d.Nonce(), d.Tag(),
                                   plaintext))
            << c.name;
        EXPECT_TRUE(std::all_of(plaintext.begin(), plaintext.end(), [](auto b) { return b == 0; }))
            << c.name;
    }
}

TEST(AesGcmTest, AnOutputOfAnotherLengthIsRefused) {
    const Decoded d(kVectors[2]);
    for (const std::size_t size : {d.ciphertext.size() - 1, d.ciphertext.size() + 1}) {
        std::vector<std::uint8_t> plaintext(size, 0xAA);
        EXPECT_FALSE(DecryptAesGcm(d.ciphertext, d.authenticated_data, d.Key(), d.Nonce(), d.Tag(),
                                   plaintext))
            << size;
        EXPECT_TRUE(std::all_of(plaintext.begin(), plaintext.end(), [](auto b) { return b == 0; }));

        std::vector<std::uint8_t> ciphertext(size, 0xAA);
        std::array<std::uint8_t, kAesGcmTagSize> tag{};
        tag.fill(0xAA);
        EXPECT_FALSE(
            EncryptAesGcm(d.plaintext, d.authenticated_data, d.Key(), d.Nonce(), ciphertext, tag))
            << size;
        EXPECT_TRUE(std::all_of(tag.begin(), tag.end(), [](auto b) { return b == 0; }));
    }
}

TEST(AesGcmTest, LargeInputsRoundTrip) {
    // As large as the largest pack entries.
    std::vector<std::uint8_t> plaintext(3 * 1024 * 1024 + 7);
    for (std::size_t i = 0; i < plaintext.size(); ++i) {
        plaintext[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    }
    const Decoded d(kVectors[3]);
    std::vector<std::uint8_t> ciphertext(plaintext.size());
    std::array<std::uint8_t, kAesGcmTagSize> tag{};
    ASSERT_TRUE(
        EncryptAesGcm(plaintext, d.authenticated_data, d.Key(), d.Nonce(), ciphertext, tag));
    EXPECT_NE(ciphertext, plaintext);
    std::vector<std::uint8_t> decrypted(ciphertext.size());
    ASSERT_TRUE(
        DecryptAesGcm(ciphertext, d.authenticated_data, d.Key(), d.Nonce(), tag, decrypted));
    EXPECT_EQ(decrypted, plaintext);
}

}  // namespace
}  // namespace vorelix::os
