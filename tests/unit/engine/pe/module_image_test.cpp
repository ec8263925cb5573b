/*
 * Checks how a mapped PE image is looked up, described and searched. The fixture builds an image,
 * writes it to a scratch folder and registers a mapping of it; the tests look that mapping up by
 * name or address and use the description they get to scan for byte patterns, follow RIP-relative
 * loads and compare addresses with recorded offsets. Tests of broken headers and unreadable pages
 * map images of their own beside it. The pattern scan is also compared with a plain scan over
 * random buffers, and pointer reads are tried on pages with different access.
 */
#include "engine/pe/module_image.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <span>

#include <gtest/gtest.h>

#include "engine/entities/entity_system.h"
#include "engine/pe/compatibility_descriptor.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/try_read_pointer.h"
#include "os/executable_memory.h"
#include "unit/engine/pe/reserved_pages.h"
#include "unit/engine/pe/test_pe_image.h"

namespace vorelix::engine {
namespace {

using testing::BuildPe;
using testing::kData;
using testing::kRdata;
using testing::kText;
using testing::MappedPe;
using testing::PeFile;
using testing::PeSection;

constexpr std::uint8_t kUnique[] = {0x48, 0x89, 0x5C, 0x24, 0x10, 0x57};
constexpr std::uint8_t kTwice[] = {0x40, 0x53, 0x48, 0x83, 0xEC, 0x20};
constexpr std::uint8_t kDataOnlyBytes[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x11, 0x22};

// Overwrites bytes in place and does not grow the vector, so `at` plus the length of `what` has to
// fit inside it.
void Place(std::vector<std::uint8_t>& bytes, std::size_t at, std::span<const std::uint8_t> what) {
    std::copy(what.begin(), what.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A server-like image: .text with one unique function, a pair of look-alikes and a RIP load;
// .rdata; .data holding a pattern that must not be found (not executable); a second code
// section.
class ModuleImageTest : public ::testing::Test {
  protected:
    static constexpr std::uint64_t kTextRva = 0x1000;
    static constexpr std::uint64_t kRipAt = 0x100;

    ModuleImageTest() {
        std::vector<std::uint8_t> text(0x400, 0xCC);
        Place(text, 0x10, kUnique);
        Place(text, 0x40, kTwice);
        Place(text, 0x80, kTwice);
        // mov rcx, [rip + disp]: the target is the start of .data.
        const std::uint8_t load[] = {0x48, 0x8B, 0x0D};
        Place(text, kRipAt, load);
        // The displacement counts from the end of the 7-byte instruction: 0x3000 - (0x1000 + 0x100
        // + 7) = 0x1EF9. The literal 0x3000 is where BuildPe puts the third section, since .text
        // and .rdata0 take one page each.
        const std::int32_t displacement =
            static_cast<std::int32_t>(0x3000 - (kTextRva + kRipAt + 7));
        std::memcpy(&text[kRipAt + 3], &displacement, 4);
        std::vector<std::uint8_t> data(0x200, 0);
        Place(data, 0x20, kDataOnlyBytes);
        std::vector<std::uint8_t> tail(0x20, 0x90);
        // The last two bytes of .text and the first of .text2 are marked: one scan case needs a
        // match that ends exactly on the section's end, another a match at the start of the second
        // code section.
        tail[0] = 0xEC;
        text[0x3FE] = 0x48;
        text[0x3FF] = 0x83;
        pe_ = BuildPe({PeSection{".text", kText, text},
                       PeSection{".rdata0", kRdata, std::vector<std::uint8_t>(0x100, 1)},
                       PeSection{".data", kData, data}, PeSection{".text2", kText, tail}});
        path_ = testing::NewScratchFolder("vorelix_mi_") / "server.dll";
        testing::WriteFile(path_, pe_.bytes);
        mapped_ = std::make_unique<MappedPe>(pe_, path_);
    }
    ~ModuleImageTest() override {
        // Members outlive the destructor's body, so the mapping is dropped by hand here: it is
        // unregistered and unmapped before its folder goes.
        mapped_.reset();
        std::filesystem::remove_all(path_.parent_path());
    }

    // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that
    // returns one. On failure it hands back an empty description, so the caller's checks fail
    // instead of reading an empty optional.
    ModuleImage Image() {
        std::string error;
        auto image = ModuleImage::FromName("server.dll", error);
        EXPECT_TRUE(image.has_value()) << error;
        return image.value_or(ModuleImage{});
    }

    PeFile pe_;
    std::filesystem::path path_;
    std::unique_ptr<MappedPe> mapped_;
};

// Both look-ups have to describe the same mapping: one starts from an address five bytes into
// .text, the other from a wide name in a different case, so an inner address is enough and case
// does not count.
TEST_F(ModuleImageTest, DescribesTheRegisteredImageByAddressAndName) {
    ASSERT_TRUE(mapped_->Registered());
    std::string error;
    const auto byAddress = ModuleImage::FromAddress(
        reinterpret_cast<const void*>(mapped_->Base() + kTextRva + 5), error);
    ASSERT_TRUE(byAddress.has_value()) << error;
    const auto byName = ModuleImage::FromName(L"SERVER.DLL", error);
    ASSERT_TRUE(byName.has_value()) << error;
    for (const ModuleImage& image : {*byAddress, *byName}) {
        EXPECT_EQ(image.base, mapped_->Base());
        EXPECT_EQ(image.size, pe_.sizeOfImage);
        EXPECT_EQ(image.path, path_);
        ASSERT_EQ(image.sections.size(), 5u);  // with the builder's debug ".rdata"
        EXPECT_EQ(image.sections[0].start, kTextRva);
        EXPECT_EQ(image.sections[0].length, 0x400u);
        EXPECT_TRUE(image.sections[0].IsExecutable());
        EXPECT_FALSE(image.sections[2].IsExecutable());
    }
}

TEST_F(ModuleImageTest, LookUpFailuresCarryTheirSentences) {
    // A stack address is non-null but belongs to no module, so it gets past the null check and
    // fails in the look-up itself.
    int onTheStack = 0;
    const struct {
        const void* address;
        const char* error;
    } byAddress[] = {
        {nullptr, "Cannot locate a module from a null address."},
        {&onTheStack, "GetModuleHandleExW could not locate the Server module."},
    };
    for (const auto& c : byAddress) {
        std::string error = "stale";
        EXPECT_FALSE(ModuleImage::FromAddress(c.address, error).has_value());
        EXPECT_EQ(error, c.error);
    }
    const struct {
        std::filesystem::path name;
        const char* error;
    } byName[] = {
        {"", "Cannot locate a module with an empty name."},
        {"engine2.dll", "GetModuleHandleW could not locate the requested module."},
    };
    for (const auto& c : byName) {
        std::string error;
        EXPECT_FALSE(ModuleImage::FromName(c.name, error).has_value());
        EXPECT_EQ(error, c.error);
    }
}

// Each case patches one header field in a copy of the good image. Only the bytes change: MappedPe
// takes the size of the mapping and the section addresses from the PeFile's own fields, so an
// image that claims 0x100000 bytes still has 0x6000 mapped, and the look-up has to notice.
TEST_F(ModuleImageTest, HeaderFaultsAreRefusedWithoutFaulting) {
    const struct {
        const char* why;
        // File offset of the patched field. The optional header starts 24 bytes after ntOffset,
        // past the 4-byte signature and the 20-byte file header, and SizeOfImage lies 56 bytes
        // into it.
        std::size_t at;
        std::uint32_t value;
        const char* error;
    } faults[] = {
        {"e_lfanew negative", 60, 0x80000000u, "The Server module has an invalid DOS header."},
        {"e_lfanew far past the image", 60, 0x7FFFFFF0u,
         "The Server module is not a valid Windows x64 PE image."},
        {"optional header magic", pe_.ntOffset + 24, 0x10B,
         "The Server module is not a valid Windows x64 PE image."},
        {"SizeOfImage beyond the mapping", pe_.ntOffset + 24 + 56, 0x100000,
         "The Server module is not a valid Windows x64 PE image."},
        {"every section beyond SizeOfImage", pe_.ntOffset + 24 + 56, 0x1000,
         "The Server module does not expose any valid PE sections."},
    };
    for (const auto& c : faults) {
        PeFile broken = pe_;
        if (c.at == pe_.ntOffset + 24) {
            broken.Put16(c.at, static_cast<std::uint16_t>(c.value));
        } else {
            broken.Put32(c.at, c.value);
        }
        const auto path = path_.parent_path() / "broken.dll";
        MappedPe mapped(broken, path);
        ASSERT_TRUE(mapped.Registered());
        std::string error;
        EXPECT_FALSE(ModuleImage::FromName("broken.dll", error).has_value()) << c.why;
        EXPECT_EQ(error, c.error) << c.why;
    }
}

// A page that cannot be read in any section refuses the module at its look-up, so that no scan
// walks into it; the callers that look modules up (the build audit, the entity system's code
// check) refuse with it instead of going on as if the module were sound.
TEST_F(ModuleImageTest, ModulesWithAnUnreadablePageAreRefusedAtTheLookUp) {
    // With .text spanning 0x1000 to 0x3FFF, .data starts at 0x4000, which gives the cases a first
    // page, an inner page and a data page to close.
    const PeFile holed =
        BuildPe({PeSection{".text", kText, std::vector<std::uint8_t>(0x3000, 0xCC)},
                 PeSection{".data", kData, std::vector<std::uint8_t>(0x200, 0)}});
    const auto path = path_.parent_path() / "holed.dll";
    testing::WriteFile(path, holed.bytes);
    std::string error;
    const auto digest = CompatibilityHash::ComputeModuleDigest(path, error);
    ASSERT_TRUE(digest.has_value()) << error;
    const struct {
        const char* why;
        std::uint32_t noAccessRva;
        const char* error;
    } cases[] = {
        {"first code page", 0x1000,
         "The Server module holed.dll has an unreadable page in its section .text at offset "
         "0x1000."},
        {"code page inside the section", 0x2000,
         "The Server module holed.dll has an unreadable page in its section .text at offset "
         "0x2000."},
        {"data page", 0x4000,
         "The Server module holed.dll has an unreadable page in its section .data at offset "
         "0x4000."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MappedPe mapped(holed, path, c.noAccessRva);
        ASSERT_TRUE(mapped.Registered());
        // This byte's own page, 0x3000, stays readable in all three cases: the refusal comes from
        // a hole elsewhere in the module.
        const auto* lastCodeByte = reinterpret_cast<const void*>(mapped.Base() + 0x3FFF);
        error.clear();
        EXPECT_FALSE(ModuleImage::FromName("holed.dll", error).has_value());
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(ModuleImage::FromAddress(lastCodeByte, error).has_value());
        EXPECT_EQ(error, c.error);

        // Starts true to show that the call clears it: a module that could not be read is a
        // failure of its own, not a digest mismatch.
        bool mismatch = true;
        runtime::Status reason;
        EXPECT_FALSE(
            CompatibilityHash::VerifyModuleDigest(lastCodeByte, *digest, mismatch, reason));
        EXPECT_FALSE(mismatch);
        EXPECT_EQ(reason.Message(), c.error);
        EXPECT_FALSE(
            entities::EngineLayoutChecks::Audited().isExecutableCode(lastCodeByte, reason));
        EXPECT_EQ(reason.Message(), c.error);
        // The status names the address that was asked about, not the unreadable page.
        EXPECT_EQ(reason.Address(), reinterpret_cast<std::uintptr_t>(lastCodeByte));
    }
    // The same image whole is accepted and audited.
    MappedPe whole(holed, path);
    const auto* code = reinterpret_cast<const void*>(whole.Base() + 0x1000);
    EXPECT_TRUE(ModuleImage::FromName("holed.dll", error).has_value()) << error;
    bool mismatch = true;
    runtime::Status reason;
    EXPECT_TRUE(CompatibilityHash::VerifyModuleDigest(code, *digest, mismatch, reason));
    EXPECT_FALSE(mismatch);
    EXPECT_TRUE(entities::EngineLayoutChecks::Audited().isExecutableCode(code, reason));
    EXPECT_TRUE(reason);
}

CompatibilityDescriptor PatternRow(std::string_view pattern, std::uint64_t expected = 1) {
    CompatibilityDescriptor row;
    row.id = "test.Row";
    row.pattern = pattern;
    row.expectedMatches = expected;
    return row;
}

// Expected offsets count from the image base, in ascending order: kTwice at 0x40 in .text is
// reported as 0x1040. A limit cuts the list after that many matches, and a limit of 0 gives an
// empty one.
TEST_F(ModuleImageTest, FindPatternScansExecutableSectionsUpToTheLimit) {
    const ModuleImage image = Image();
    const struct {
        const char* pattern;
        std::uint64_t limit;
        std::vector<std::uint64_t> offsets;
    } cases[] = {
        {"48 89 5C 24 10 57", 5, {0x1010}},
        {"48 ? 5C ?? 10 57", 5, {0x1010}},
        {"40 53 48 83 EC 20", 5, {0x1040, 0x1080}},
        {"40 53 48 83 EC 20", 1, {0x1040}},
        {"40 53 48 83 EC 20", 0, {}},
        {"DE AD BE EF 11 22", 5, {}},  // only in .data
        {"EC 90 90", 5, {0x4000}},     // the second code section
        {"CC CC 48 83", 5, {0x13FC}},  // ends on the last byte of .text
        {"? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ?",
         3,
         {0x1000, 0x1001, 0x1002}},
    };
    for (const auto& c : cases) {
        const auto pattern = BytePattern::Parse(c.pattern);
        ASSERT_TRUE(pattern.has_value()) << c.pattern;
        EXPECT_EQ(ModuleImage::FindPattern(image, *pattern, c.limit), c.offsets) << c.pattern;
    }
}

// The reference for the real scan: it tries each start in turn and compares byte by byte, with no
// shortcuts. The pattern's size is added to the position and not subtracted from the code's size,
// because an unsigned subtraction would wrap for a pattern longer than the code.
std::vector<std::uint64_t> PlainScan(const std::vector<std::uint8_t>& code,
                                     const BytePattern& pattern, std::uint64_t limit) {
    std::vector<std::uint64_t> matches;
    for (std::size_t i = 0; i + pattern.size() <= code.size() && matches.size() < limit; ++i) {
        bool match = true;
        for (std::size_t j = 0; j < pattern.size() && match; ++j) {
            match = pattern.bytes[j].wildcard || pattern.bytes[j].value == code[i + j];
        }
        if (match) {
            matches.push_back(i);
        }
    }
    return matches;
}

// Code of four byte values only, so that the anchors hold often and most candidates fail later;
// the pattern is written at the very end of every section, and the section is exactly as long
// as its buffer, so that a read past its end is a sanitizer report. Lengths around the scan's
// strides put matches inside a stride, across strides and in the remainder.
TEST(PatternScanTest, FindsWhatTheByteByByteScanFinds) {
    // Short and long patterns, with wildcards at the front, inside, at the end and throughout; an
    // all-wildcard pattern matches at each position where it fits.
    const char* const patterns[] = {
        "48",
        "57",
        "48 89",
        "? 48",
        "48 ?",
        "? ? 57 ?",
        "48 ? ? ? 57",
        "CC CC CC",
        "89 48 89 48 CC 57 57 48 ? ?",
        "? ? ? ?",
        ("? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 "
         "? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48 ? 48"),
    };
    const std::size_t lengths[] = {1, 4, 15, 16, 17, 63, 64, 65, 66, 79, 127, 128, 200, 1000};
    const std::uint8_t alphabet[] = {0x48, 0x89, 0x57, 0xCC};
    std::mt19937 random(3);
    for (const char* text : patterns) {
        const auto pattern = BytePattern::Parse(text);
        ASSERT_TRUE(pattern.has_value()) << text;
        for (const std::size_t length : lengths) {
            std::vector<std::uint8_t> code(length);
            for (std::uint8_t& byte : code) {
                byte = alphabet[random() % 4];
            }
            if (pattern->size() <= length) {
                // The copy ends on the buffer's last byte: a 2-byte pattern in 16 bytes goes to
                // indexes 14 and 15. Wildcard places keep their random bytes.
                for (std::size_t j = 0; j < pattern->size(); ++j) {
                    if (!pattern->bytes[j].wildcard) {
                        code[length - pattern->size() + j] = pattern->bytes[j].value;
                    }
                }
            }
            ModuleImage image;
            // The buffer acts as a whole image with one executable section at offset 0, so the
            // offsets from FindPattern equal the indexes from PlainScan.
            image.base = reinterpret_cast<std::uintptr_t>(code.data());
            image.size = code.size();
            image.sections.push_back({0, code.size(), kSectionExecute});
            for (const std::uint64_t limit : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{7},
                                              std::numeric_limits<std::uint64_t>::max()}) {
                const std::vector<std::uint64_t> expected = PlainScan(code, *pattern, limit);
                EXPECT_EQ(ModuleImage::FindPattern(image, *pattern, limit), expected)
                    << text << " in " << length << " bytes, limit " << limit;
            }
            const std::vector<std::uint64_t> all =
                PlainScan(code, *pattern, std::numeric_limits<std::uint64_t>::max());
            // Checks the test's own set-up: the planted copy is the last match whenever the
            // pattern fits. When it does not fit, `all` is empty and the && stops before the
            // subtraction, which would wrap.
            EXPECT_EQ(!all.empty() && all.back() == length - pattern->size(),
                      pattern->size() <= length)
                << text << " in " << length << " bytes";
        }
    }
}

// A row resolves only when the number of matches equals the expected number. The counts show that
// the search stops one match past that number: the filler 0xCC fills most of .text, yet a row that
// expects 3 reports 4.
TEST_F(ModuleImageTest, ResolvePatternGuardsTheMatchCount) {
    const ModuleImage image = Image();
    const struct {
        CompatibilityDescriptor row;
        PatternResolveResult result;
        std::uint64_t count;
        const char* error;
    } cases[] = {
        {PatternRow("48 89 5C 24 10 57"), PatternResolveResult::Resolved, 1, ""},
        {PatternRow("40 53 48 83 EC 20"), PatternResolveResult::CountMismatch, 2,
         "Compatibility pattern match count mismatch for test.Row: expected 1, got 2."},
        {PatternRow("DE AD BE EF 11 22"), PatternResolveResult::CountMismatch, 0,
         "Compatibility pattern match count mismatch for test.Row: expected 1, got 0."},
        {PatternRow("CC", 3), PatternResolveResult::CountMismatch, 4,
         "Compatibility pattern match count mismatch for test.Row: expected 3, got 4."},
        // Nothing is ever expected zero times: even the one match seen is a mismatch.
        {PatternRow("48 89 5C 24 10 57", 0), PatternResolveResult::CountMismatch, 1,
         "Compatibility pattern match count mismatch for test.Row: expected 0, got 1."},
        {PatternRow("48 8"), PatternResolveResult::InvalidPattern, 0,
         "The built-in compatibility pattern is invalid for test.Row."},
    };
    for (const auto& c : cases) {
        std::uintptr_t address = 123;
        std::uint64_t count = 123;
        std::string error = "stale";
        EXPECT_EQ(CompatibilityDescriptor::ResolvePattern(image, c.row, address, count, error),
                  c.result)
            << c.row.pattern;
        EXPECT_EQ(count, c.count) << c.row.pattern;
        EXPECT_EQ(error, c.error);
        // The address is absolute, base plus the match's offset, and becomes 0 for any other
        // result.
        EXPECT_EQ(address, c.result == PatternResolveResult::Resolved ? image.base + 0x1010 : 0u);
    }
}

// For the planted load the target is 0x1100 + 7 + 0x1EF9 = 0x3000, an offset from the base and not
// an address. The other calls cover a target or an instruction that does not fit inside the image.
TEST_F(ModuleImageTest, RipRelativeTargetsStayInsideTheImage) {
    ModuleImage image = Image();
    EXPECT_EQ(ModuleImage::ResolveRipRelative(image, kTextRva + kRipAt),
              std::optional<std::uint64_t>(0x3000));
    // The same instruction, read as if the image ended before its target.
    ModuleImage shorter = image;
    shorter.size = 0x3000;
    EXPECT_FALSE(ModuleImage::ResolveRipRelative(shorter, kTextRva + kRipAt).has_value());
    // Displacements of 0xCCCCCCCC point far below the base.
    EXPECT_FALSE(ModuleImage::ResolveRipRelative(image, kTextRva + 0x200).has_value());
    // Only 6 of the instruction's 7 bytes would lie inside the image.
    EXPECT_FALSE(ModuleImage::ResolveRipRelative(image, image.size - 6).has_value());
    // Adding 7 to this offset wraps round to 3, so a bounds check on the plain sum would let it
    // pass.
    EXPECT_FALSE(ModuleImage::ResolveRipRelative(image, UINT64_MAX - 3).has_value());
}

TEST_F(ModuleImageTest, ExecutableAndAuditedAddressChecks) {
    const ModuleImage image = Image();
    const std::uintptr_t base = image.base;
    const struct {
        std::uintptr_t address;
        bool executable;
    } addresses[] = {
        {base + kTextRva, true}, {base + kTextRva + 0x3FF, true},
        {base + 0x3000, false},  {base, false},
        {base - 1, false},       {base + image.size, false},
    };
    for (const auto& c : addresses) {
        EXPECT_EQ(ModuleImage::ContainsExecutable(image, c.address), c.executable)
            << std::hex << c.address - base;
    }

    CompatibilityDescriptor row;
    row.form = DescriptorForm::kVirtualTable;
    // The address has to equal base plus the row's RVA and also lie in code. An RVA of 0 marks an
    // empty place, so it does not match even the base itself.
    const struct {
        std::uint64_t rva;
        std::uintptr_t function;
        bool matches;
    } audited[] = {
        {0x1010, base + 0x1010, true},          {0x1010, base + 0x1011, false}, {0, base, false},
        {0x3000, base + 0x3000, false},  // data, not code
        {image.size, base + image.size, false},
    };
    for (const auto& c : audited) {
        row.rva = c.rva;
        EXPECT_EQ(ModuleImage::MatchesAuditedRva(image, row, c.function), c.matches)
            << std::hex << c.rva;
    }
}

// The first usable offset that names the address wins; empty places (0), offsets past the
// image, offsets that overflow the base and data addresses never match.
TEST_F(ModuleImageTest, AuditedOffsetsMatchOnlyAnImplementationInCode) {
    const ModuleImage image = Image();
    // The overflowing case is built from this value: base + (UINT64_MAX - base + 0x1011) comes to
    // 0x1010 modulo 2^64. That place is passed over, and the next one still matches.
    const std::uintptr_t base = image.base;
    const struct {
        const char* what;
        std::array<std::uint64_t, 3> offsets;
        std::uintptr_t function;
        bool matches;
    } cases[] = {
        {"first place", {0x1010, 0x1020, 0}, base + 0x1010, true},
        {"second place", {0x1010, 0x1020, 0}, base + 0x1020, true},
        {"third place after an empty one", {0, 0, 0x1030}, base + 0x1030, true},
        {"no place names it", {0x1010, 0x1020, 0}, base + 0x1030, false},
        {"empty places never name the base", {0, 0, 0}, base, false},
        {"data, not code", {0x3000, 0, 0}, base + 0x3000, false},
        {"past the image", {image.size, 0, 0}, base + image.size, false},
        {"overflowing offset skipped",
         {UINT64_MAX - base + 0x1010 + 1, 0x1010, 0},
         base + 0x1010,
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleImage::MatchesAuditedOffsets(image, c.offsets, c.function), c.matches)
            << c.what;
    }
    // An image whose size would let the sum wrap still refuses the wrapped address.
    ModuleImage huge = image;
    // With this size, a check that the offset is below the size lets the wrapping offset through,
    // so the refusal cannot rest on that check.
    huge.size = UINT64_MAX;
    const std::uint64_t wrapping = UINT64_MAX - base + 0x1011;
    EXPECT_FALSE(ModuleImage::MatchesAuditedOffsets(huge, {wrapping, 0, 0},
                                                    base + wrapping));  // wraps to 0x1010
}

// Each address is read by both functions. They agree on which reads succeed but treat the output
// of a failed one differently: TryReadPointer sets it to 0, TryReadPointerQuiet leaves the
// caller's value.
TEST(TryReadPointerTest, ReadsOnlyCommittedReadableMemory) {
    const std::size_t page = os::PageSize();
    auto* readable = static_cast<std::uint8_t*>(os::MapPages(2 * page));
    ASSERT_NE(readable, nullptr);
    ASSERT_TRUE(os::ProtectPages(readable + page, page, os::kNoAccess));
    const std::uintptr_t word = 0x1122334455667788;
    // The word fills bytes page - 16 to page - 9, so it is wholly readable; a read from page - 4
    // has 4 bytes on each side of the boundary.
    std::memcpy(readable + page - 16, &word, sizeof word);
    const testing::ReservedPages reserved(page);
    ASSERT_NE(reserved.Data(), nullptr);

    const auto at = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    const struct {
        const char* what;
        // For the last case, address plus 8 wraps to 4, so an end computed that way would look
        // like a low address.
        std::uintptr_t address;
        bool ok;
    } cases[] = {
        {"readable", at(readable + page - 16), true},
        {"no-access page", at(readable + page), false},
        {"reserved region", at(reserved.Data()), false},
        {"straddles into no-access", at(readable + page - 4), false},
        {"null", 0, false},
        {"wraps", UINTPTR_MAX - 3, false},
    };
    for (const auto& c : cases) {
        std::uintptr_t value = 99;
        EXPECT_EQ(TryReadPointer(c.address, value), c.ok) << c.what;
        EXPECT_EQ(value, c.ok ? word : 0u) << c.what;
        std::uintptr_t quiet = 99;
        EXPECT_EQ(TryReadPointerQuiet(c.address, quiet), c.ok) << c.what;
        EXPECT_EQ(quiet, c.ok ? word : 99u) << c.what;
    }
    os::UnmapPages(readable, 2 * page);
}

}  // namespace
}  // namespace vorelix::engine
