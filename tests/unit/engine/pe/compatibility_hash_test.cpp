#include "engine/pe/compatibility_hash.h"

#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "engine/audit/compatibility_descriptor_table.h"
#include "os/sha256.h"
#include "unit/engine/pe/test_pe_image.h"

namespace vorelix::engine {
namespace {

using testing::BuildPe;
using testing::kData;
using testing::kRdata;
using testing::kText;
using testing::PeFile;
using testing::PeOptions;
using testing::PeSection;

PeFile Sample(const PeOptions& options = {}) {
    return BuildPe({PeSection{".text", kText, std::vector<std::uint8_t>(0x300, 0xC3)},
                    PeSection{".data", kData, std::vector<std::uint8_t>(0x80, 0x11)}},
                   options);
}

std::vector<std::uint8_t> Normalized(const std::vector<std::uint8_t>& file) {
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_TRUE(CompatibilityHash::NormalizePeImage(file, out, error)) << error;
    return out;
}

TEST(CompatibilityHashTest, FieldsOutsideTheCodeDoNotChangeTheNormalizedImage) {
    const PeFile plain = Sample();
    const std::vector<std::uint8_t> expected = Normalized(plain.bytes);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected.size(), plain.bytes.size());

    PeOptions other;
    other.timestamp = 0x12345678;
    other.checksum = 0xFFFFFFFF;
    other.stubByte = 0x00;
    other.debugTimestamp = 0x7FFFFFFF;
    other.guid.fill(0xEE);
    other.age = 42;
    other.pdbPath = "client.pdb";  // same length
    other.certificate = std::vector<std::uint8_t>(37, 0xA5);
    const PeFile signed_ = Sample(other);
    ASSERT_NE(signed_.bytes, plain.bytes);
    EXPECT_EQ(Normalized(signed_.bytes), expected);

    // A changed code byte does count.
    PeFile patched = plain;
    patched.bytes[patched.rawOffsets[0] + 7] ^= 1;
    EXPECT_NE(Normalized(patched.bytes), expected);
}

struct Fault {
    const char* why;
    std::function<void(PeFile&)> apply;
    const char* error;
};

TEST(CompatibilityHashTest, MalformedImagesAreRefusedWithTheirReason) {
    PeOptions withCertificate;
    withCertificate.certificate = std::vector<std::uint8_t>(24, 0x5A);
    const std::uint32_t opt = 0x80 + 24;
    const std::filesystem::path folder = testing::NewScratchFolder("vorelix_ch_");
    const Fault faults[] = {
        {"too small", [](PeFile& pe) { pe.bytes.resize(63); }, "invalid file size"},
        {"no MZ", [](PeFile& pe) { pe.bytes[0] = 'Z'; }, "invalid DOS signature"},
        {"e_lfanew in the DOS header", [](PeFile& pe) { pe.Put32(60, 32); },
         "invalid PE signature"},
        {"e_lfanew past the end", [](PeFile& pe) { pe.Put32(60, 0xFFFFFFF0); },
         "invalid PE signature"},
        {"i386", [](PeFile& pe) { pe.Put16(pe.ntOffset + 4, 0x14C); },
         "unsupported machine or section count"},
        {"97 sections", [](PeFile& pe) { pe.Put16(pe.ntOffset + 6, 97); },
         "unsupported machine or section count"},
        {"PE32 magic", [](PeFile& pe) { pe.Put16(opt, 0x10B); }, "unsupported optional header"},
        {"six directories", [](PeFile& pe) { pe.Put32(opt + 108, 6); },
         "invalid data directory count"},
        {"headers past the image", [](PeFile& pe) { pe.Put32(opt + 56, 0x100); },
         "invalid image headers"},
        {"section below the headers", [](PeFile& pe) { pe.Put32(pe.SectionHeader(0) + 12, 0x100); },
         "invalid section bounds"},
        {"raw data past the end", [](PeFile& pe) { pe.Put32(pe.SectionHeader(1) + 16, 0x100000); },
         "invalid section bounds"},
        {"shared raw data",
         [](PeFile& pe) { pe.Put32(pe.SectionHeader(1) + 20, pe.rawOffsets[0]); },
         "overlapping sections"},
        {"certificate not at the end", [](PeFile& pe) { pe.Put32(opt + 148, 16); },
         "certificate table is not a bounded file suffix"},
        {"certificate not aligned",
         [](PeFile& pe) {
             pe.Put32(opt + 144, pe.certificate + 4);
             pe.Put32(opt + 148, static_cast<std::uint32_t>(pe.bytes.size()) - pe.certificate - 4);
         },
         "certificate table is not a bounded file suffix"},
        {"certificate record type", [](PeFile& pe) { pe.Put16(pe.certificate + 6, 1); },
         "unsupported certificate record"},
        {"certificate record too long", [](PeFile& pe) { pe.Put32(pe.certificate, 0x1000); },
         "unsupported certificate record"},
        {"debug directory in writable data",
         [](PeFile& pe) { pe.Put32(pe.SectionHeader(2) + 36, kData); },
         "metadata is not in read-only, non-executable section data"},
        {"debug directory in code", [](PeFile& pe) { pe.Put32(pe.SectionHeader(2) + 36, kText); },
         "metadata is not in read-only, non-executable section data"},
        {"debug directory outside sections", [](PeFile& pe) { pe.Put32(opt + 160, 0x40000); },
         "metadata RVA is outside section data"},
        {"debug size not whole entries", [](PeFile& pe) { pe.Put32(opt + 164, 27); },
         "invalid debug directory"},
        {"payload offset disagrees",
         [](PeFile& pe) { pe.Put32(pe.debugDirectory + 24, pe.codeView + 1); },
         "invalid debug payload"},
        {"payload over the directory",
         [](PeFile& pe) {
             pe.Put32(pe.debugDirectory + 20, 0x3000);
             pe.Put32(pe.debugDirectory + 24, pe.debugDirectory);
         },
         "overlapping debug payloads"},
        {"empty payload with an address", [](PeFile& pe) { pe.Put32(pe.debugDirectory + 16, 0); },
         "empty debug payload has an address"},
        {"CodeView without RSDS", [](PeFile& pe) { pe.bytes[pe.codeView] = 'X'; },
         "unsupported CodeView record"},
    };
    for (const Fault& fault : faults) {
        PeFile pe = Sample(withCertificate);
        ASSERT_EQ(pe.virtualAddresses[2], 0x3000u);  // the debug ".rdata"
        fault.apply(pe);
        std::vector<std::uint8_t> out{1, 2, 3};
        std::string error;
        EXPECT_FALSE(CompatibilityHash::NormalizePeImage(pe.bytes, out, error)) << fault.why;
        EXPECT_EQ(error, std::string("PE compatibility: ") + fault.error) << fault.why;
        EXPECT_TRUE(out.empty()) << fault.why;

        // The file's digest reads the same fields from the file and refuses alike.
        testing::WriteFile(folder / "server.dll", pe.bytes);
        std::string fileError;
        EXPECT_FALSE(CompatibilityHash::ComputeModuleDigest(folder / "server.dll", fileError));
        EXPECT_EQ(fileError, error) << fault.why;
    }
    std::filesystem::remove_all(folder);
}

class DigestFileTest : public ::testing::Test {
  protected:
    DigestFileTest() : dir_(testing::NewScratchFolder("vorelix_ch_")) {}
    ~DigestFileTest() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(DigestFileTest, DigestIsTheTaggedHashOfTheNormalizedImageInUpperHex) {
    const PeFile pe = Sample();
    testing::WriteFile(dir_ / "server.dll", pe.bytes);
    std::string error;
    const auto digest = CompatibilityHash::ComputeModuleDigest(dir_ / "server.dll", error);
    ASSERT_TRUE(digest.has_value()) << error;

    os::Sha256 hash;
    const std::vector<std::uint8_t> image = Normalized(pe.bytes);
    const std::string tag(CompatibilityHash::kTag);
    ASSERT_TRUE(hash.Update({reinterpret_cast<const std::uint8_t*>(tag.c_str()), tag.size() + 1}));
    ASSERT_TRUE(hash.Update(image));
    os::Sha256Digest raw{};
    ASSERT_TRUE(hash.Finish(raw));
    std::string expected;
    for (const std::uint8_t byte : raw) {
        expected += "0123456789ABCDEF"[byte >> 4];
        expected += "0123456789ABCDEF"[byte & 15];
    }
    EXPECT_EQ(*digest, expected);
}

// The file is read in chunks; every range to clear is cut by a chunk boundary at the small sizes,
// and the signed files hash less than they hold. The digests were taken from the whole-file read.
TEST_F(DigestFileTest, DigestDoesNotDependOnTheChunkSize) {
    PeOptions signedOptions;
    signedOptions.certificate = std::vector<std::uint8_t>(37, 0xA5);
    std::vector<std::uint8_t> code(0x9A000);
    std::mt19937 random(7);
    for (std::uint8_t& byte : code) {
        byte = static_cast<std::uint8_t>(random());
    }
    PeOptions largeOptions;
    largeOptions.certificate = std::vector<std::uint8_t>(0x1234, 0x5A);
    const std::string sample = "ADCDFCC49D149994CCBFC242879DCDB90C8E97C776F3DF21897BC8765CBC938C";
    const struct {
        const char* name;
        PeFile pe;
        std::string digest;
    } files[] = {
        {"plain", Sample(), sample},
        {"signed", Sample(signedOptions), sample},
        {"larger than a chunk", BuildPe({PeSection{".text", kText, code}}, largeOptions),
         "471446892F73C877871AD2E9CEC4BEDF780851C75FDA7D1AFDE0ECFC67A019A4"},
    };
    ASSERT_GT(files[2].pe.bytes.size(), 2 * CompatibilityHash::kChunkSize);
    const std::size_t chunkSizes[] = {0, 1, 2, 3, 5, 7, 64, 4093, CompatibilityHash::kChunkSize};
    for (const auto& file : files) {
        testing::WriteFile(dir_ / "server.dll", file.pe.bytes);
        std::string error = "stale";
        EXPECT_EQ(CompatibilityHash::ComputeModuleDigest(dir_ / "server.dll", error), file.digest)
            << file.name;
        EXPECT_EQ(error, "") << file.name;
        for (const std::size_t chunkSize : chunkSizes) {
            EXPECT_EQ(CompatibilityHash::ComputeModuleDigest(dir_ / "server.dll", error, chunkSize),
                      file.digest)
                << file.name << ", chunks of " << chunkSize << ": " << error;
        }
    }
}

TEST_F(DigestFileTest, FileFailuresCarryTheirSentences) {
    testing::WriteFile(dir_ / "tiny.dll", std::vector<std::uint8_t>(10, 'M'));
    const struct {
        std::filesystem::path path;
        const char* error;
    } cases[] = {
        {dir_ / "missing.dll", "The Server DLL could not be opened for compatibility hashing."},
        {dir_ / "tiny.dll", "PE compatibility: invalid file size"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(CompatibilityHash::ComputeModuleDigest(c.path, error).has_value());
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(DigestFileTest, VerifyComparesTheMappedModulesFile) {
    const PeFile pe = Sample();
    const auto path = dir_ / "server.dll";
    testing::WriteFile(path, pe.bytes);
    testing::MappedPe mapped(pe, path);
    ASSERT_TRUE(mapped.Registered());
    std::string error;
    const auto digest = CompatibilityHash::ComputeModuleDigest(path, error);
    ASSERT_TRUE(digest.has_value()) << error;
    const void* code = reinterpret_cast<const void*>(mapped.Base() + 0x1000);

    std::string lower = *digest;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const struct {
        std::string expected;
        bool equal;
        bool mismatch;
    } cases[] = {
        {*digest, true, false},
        {lower, false, true},
        {digest->substr(0, 63), false, true},
        {"", false, true},
    };
    for (const auto& c : cases) {
        bool mismatch = !c.mismatch;
        runtime::Status reason(runtime::StatusKind::kInternal, "stale");
        EXPECT_EQ(CompatibilityHash::VerifyModuleDigest(code, c.expected, mismatch, reason),
                  c.equal)
            << c.expected;
        EXPECT_EQ(mismatch, c.mismatch) << c.expected;
        EXPECT_EQ(reason.Kind(),
                  c.equal ? runtime::StatusKind::kOk : runtime::StatusKind::kMalformed);
        EXPECT_EQ(reason.File(), c.equal ? "" : (dir_ / "server.dll").string());
    }
    bool mismatch = true;
    runtime::Status reason;
    EXPECT_FALSE(CompatibilityHash::VerifyModuleDigest(nullptr, *digest, mismatch, reason));
    EXPECT_FALSE(mismatch);
    EXPECT_EQ(reason.Kind(), runtime::StatusKind::kUnavailable);
    EXPECT_EQ(reason.Address(), std::uintptr_t{0});
}

TEST(CompatibilityDescriptorTableTest, EveryRowIsUsable) {
    std::set<std::string_view> ids;
    for (const CompatibilityDescriptor& row : kCompatibilityDescriptors) {
        SCOPED_TRACE(std::string(row.id));
        EXPECT_TRUE(ids.insert(row.id).second);
        EXPECT_TRUE(row.module == "server.dll" || row.module == "engine2.dll");
        EXPECT_EQ(row.digest,
                  row.module == "server.dll" ? audited::kServerDigest : audited::kEngine2Digest);
        EXPECT_EQ(FindCompatibilityDescriptor(row.id), &row);
        if (row.form == DescriptorForm::kPattern) {
            EXPECT_TRUE(BytePattern::Parse(row.pattern).has_value());
            EXPECT_EQ(row.expectedMatches, 1u);
        } else {
            EXPECT_FALSE(row.className.empty());
            EXPECT_TRUE(row.pattern.empty());
        }
    }
    EXPECT_EQ(FindCompatibilityDescriptor("server.Nothing"), nullptr);
}

}  // namespace
}  // namespace vorelix::engine
