#include "engine/codec/gzip_codec.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vorelix::engine {
namespace {

constexpr std::size_t kLimit = GzipCodec::kMaxOutputBytes;

std::string PseudoRandomBytes(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (auto& b : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = static_cast<char>(state >> 56);
    }
    return bytes;
}

// Raw deflate data, made with zlib directly so the codec's own reader is not its own judge.
std::string RawDeflate(const std::string& payload) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, payload.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    stream.avail_in = static_cast<uInt>(payload.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void AppendLittleEndian32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

std::string Trailer(const std::string& payload) {
    std::string trailer;
    AppendLittleEndian32(
        trailer, static_cast<std::uint32_t>(
                     crc32_z(0, reinterpret_cast<const Bytef*>(payload.data()), payload.size())));
    AppendLittleEndian32(trailer, static_cast<std::uint32_t>(payload.size()));
    return trailer;
}

std::string Header(unsigned char flags) {
    return std::string("\x1F\x8B\x08", 3) + static_cast<char>(flags) + std::string(6, '\0');
}

// One member with the optional header fields, written by hand.
struct MemberParts {
    unsigned char flags = 0;
    std::string extra;             // FEXTRA payload
    std::string name;              // FNAME, written with its zero byte
    std::string comment;           // FCOMMENT, written with its zero byte
    std::string headerCrc = "??";  // FHCRC, never compared
    std::string gap;               // bytes between the deflate data and the trailer
};

MemberParts Parts(unsigned char flags, std::string extra = "", std::string name = "",
                  std::string comment = "", std::string header_crc = "??", std::string gap = "") {
    return {
        flags,         std::move(extra), std::move(name), std::move(comment), std::move(header_crc),
        std::move(gap)};
}

std::string Member(const std::string& payload, const MemberParts& parts) {
    std::string out = Header(parts.flags);
    if (parts.flags & 0x04) {
        out.push_back(static_cast<char>(parts.extra.size() & 0xFF));
        out.push_back(static_cast<char>(parts.extra.size() >> 8));
        out += parts.extra;
    }
    if (parts.flags & 0x08) {
        out += parts.name + '\0';
    }
    if (parts.flags & 0x10) {
        out += parts.comment + '\0';
    }
    if (parts.flags & 0x02) {
        out += parts.headerCrc;
    }
    return out + RawDeflate(payload) + parts.gap + Trailer(payload);
}

// Inflates with zlib's own gzip reader.
std::string ZlibGunzip(const std::string& member) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
    std::string out;
    char buffer[4096];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    stream.avail_in = static_cast<uInt>(member.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u);
    inflateEnd(&stream);
    return out;
}

struct Outcome {
    bool ok = false;
    std::string output;
    std::string error;
};

// Output and error start dirty to show that both are cleared on entry.
Outcome Compress(const void* data, std::size_t size) {
    Outcome o{false, "dirty", "dirty"};
    o.ok = GzipCodec(data, size).Compress(o.output, o.error);
    return o;
}
Outcome Compress(const std::string& input) {
    return Compress(input.data(), input.size());
}
Outcome Decompress(const void* data, std::size_t size) {
    Outcome o{false, "dirty", "dirty"};
    o.ok = GzipCodec(data, size).Decompress(o.output, o.error);
    return o;
}
Outcome Decompress(const std::string& input) {
    return Decompress(input.data(), input.size());
}

void ExpectFailure(const Outcome& o, std::string_view message) {
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, message);
    EXPECT_TRUE(o.output.empty());
}

TEST(GzipRoundTrip, CompressWritesOneMemberThatBothReadersInflate) {
    const std::vector<std::string> inputs = {
        "x",
        "{\"frames\":[]}",
        std::string(GzipCodec::kStepBytes, 'a'),
        PseudoRandomBytes(GzipCodec::kStepBytes + 1, 1),
        PseudoRandomBytes(3 * GzipCodec::kStepBytes + 17, 2),
        std::string(5'000'000, '\0'),
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.size());
        const Outcome packed = Compress(input);
        ASSERT_TRUE(packed.ok) << packed.error;
        EXPECT_EQ(packed.error, "");
        ASSERT_GE(packed.output.size(), 18u);
        EXPECT_EQ(packed.output.substr(0, 3), std::string("\x1F\x8B\x08", 3));
        EXPECT_EQ(ZlibGunzip(packed.output), input);
        const Outcome unpacked = Decompress(packed.output);
        ASSERT_TRUE(unpacked.ok) << unpacked.error;
        EXPECT_EQ(unpacked.error, "");
        EXPECT_EQ(unpacked.output, input);
    }
}

TEST(GzipDecompress, AcceptsOptionalHeaderFields) {
    const std::string payload = "replay frames " + PseudoRandomBytes(1000, 3);
    struct Case {
        const char* name;
        MemberParts parts;
    };
    const std::vector<Case> cases = {
        {"plain", {}},
        {"extra", Parts(0x04, std::string("ab\0cd", 5))},
        {"empty extra", Parts(0x04)},
        {"name and comment", Parts(0x18, "", "replay.json", "note")},
        {"wrong header CRC", Parts(0x02, "", "", "", "\xFF\xFF")},
        {"every field", Parts(0x1F, "x", "n", "c")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Decompress(Member(payload, c.parts));
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.output, payload);
    }
}

TEST(GzipDecompress, AnythingAfterTheFirstMemberIsRefused) {
    const std::string same = Member("same", {});
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        // The second trailer would vouch for the first member.
        {"twin members", same + same},
        {"a second member", Member("first", {}) + Member("second!", {})},
        {"a second member of the same size", Member("first", {}) + Member("furst", {})},
        {"one byte", same + std::string(1, '\0')},
        {"its own trailer again", same + same.substr(same.size() - 8)},
        {"bytes between the final block and the trailer",
         Member("same", Parts(0, "", "", "", "", "junk after the final block"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFailure(Decompress(c.input), "Gzip payload continues after its first member.");
    }
}

TEST(GzipDecompress, RefusesBadHeadersWithTheirMessage) {
    const std::string deflated = RawDeflate("payload");
    const std::string trailer = Trailer("payload");
    struct Case {
        const char* name;
        std::string input;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"17 bytes", std::string(17, '\0'), "Gzip payload is too small."},
        {"magic", "\x1F\x8C" + Member("payload", {}).substr(2), "Gzip magic header is invalid."},
        {"method", std::string("\x1F\x8B\x07", 3) + Member("payload", {}).substr(3),
         "Gzip compression method is unsupported."},
        {"reserved flag", Header(0x20) + deflated + trailer, "Gzip header uses reserved flags."},
        {"extra without its length", Header(0x04) + std::string("\x01", 1) + "1234567",
         "Gzip extra header is truncated."},
        {"extra longer than the member",
         Header(0x04) + std::string("\xFF\x00", 2) + deflated + trailer,
         "Gzip extra header length is invalid."},
        {"name without a zero byte", Header(0x08) + std::string(20, 'n'),
         "Gzip header is missing a zero terminator."},
        {"comment without a zero byte", Header(0x18) + "name" + '\0' + std::string(20, 'c'),
         "Gzip header is missing a zero terminator."},
        {"name ending inside the trailer", Header(0x08) + std::string(8, 'n') + '\0' + "tail",
         "Gzip deflate stream is missing."},
        {"header CRC past the trailer start",
         Header(0x0A) + "name" + '\0' + std::string("\x01", 1) + std::string(8, 't'),
         "Gzip header CRC is truncated."},
        {"no deflate data", Header(0) + trailer,
         "Gzip deflate stream ended before the final block."},
        {"corrupt deflate data", Header(0) + "\xFF\xFF\xFF" + trailer, "invalid block type"},
        {"wrong size", Header(0) + deflated + trailer.substr(0, 4) + std::string("\x08\0\0\0", 4),
         "Gzip uncompressed size check failed."},
        {"wrong CRC", Header(0) + deflated + std::string(4, '\0') + trailer.substr(4),
         "Gzip CRC check failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFailure(Decompress(c.input), c.message);
    }
}

// The output is reserved from the trailer's size, which nothing vouches for: a size that lies
// low must still grow to the whole stream, one that lies high must reserve no more than the
// input can inflate to, and either way the size check refuses the member.
TEST(GzipDecompress, ATrailerSizeThatLiesIsRefusedAfterTheWholeStream) {
    const std::string payload = PseudoRandomBytes(5 * GzipCodec::kStepBytes + 3, 6);
    const std::string member = Member(payload, {});
    const std::string body = member.substr(0, member.size() - 4);
    const auto size = static_cast<std::uint32_t>(payload.size());
    for (const std::uint32_t declared : {0u, 1u, size / 3, size - 1, size + 1, 2 * size,
                                         static_cast<std::uint32_t>(kLimit), 0xFFFFFFFFu}) {
        SCOPED_TRACE(declared);
        std::string lying = body;
        AppendLittleEndian32(lying, declared);
        ExpectFailure(Decompress(lying), "Gzip uncompressed size check failed.");
    }

    // The other refusals keep their own reasons under a lying size.
    std::string truncated = member.substr(0, member.size() / 2);
    AppendLittleEndian32(truncated, 0xFFFFFFFFu);
    ExpectFailure(Decompress(truncated), "Gzip deflate stream ended before the final block.");
}

TEST(GzipDecompress, TruncatedStreamsEndBeforeTheFinalBlock) {
    const std::string payload = PseudoRandomBytes(100'000, 4);
    const std::string member = Member(payload, {});
    for (const std::size_t kept : {std::size_t{30}, member.size() / 2, member.size() - 9}) {
        SCOPED_TRACE(kept);
        ExpectFailure(Decompress(member.substr(0, kept)),
                      "Gzip deflate stream ended before the final block.");
    }
}

// A member inflating to `count` zero bytes in stored blocks, which inflate as plain copies.
std::string ZeroMember(std::size_t count) {
    constexpr std::size_t kStoredBlockBytes = 65535;
    std::string member = Header(0);
    member.reserve(count + count / kStoredBlockBytes * 5 + 32);
    std::size_t remaining = count;
    do {
        const std::size_t size = std::min(kStoredBlockBytes, remaining);
        remaining -= size;
        member.push_back(remaining == 0 ? '\x01' : '\x00');
        const auto length = static_cast<std::uint16_t>(size);
        for (const std::uint16_t half : {length, static_cast<std::uint16_t>(~length)}) {
            member.push_back(static_cast<char>(half & 0xFF));
            member.push_back(static_cast<char>(half >> 8));
        }
        member.append(size, '\0');
    } while (remaining > 0);
    const std::string zeros(count, '\0');
    AppendLittleEndian32(member, static_cast<std::uint32_t>(crc32_z(
                                     0, reinterpret_cast<const Bytef*>(zeros.data()), count)));
    AppendLittleEndian32(member, static_cast<std::uint32_t>(count));
    return member;
}

TEST(GzipLimits, InflatingPastSixtyFourMebibytesIsRefused) {
    const Outcome at_limit = Decompress(ZeroMember(kLimit));
    ASSERT_TRUE(at_limit.ok) << at_limit.error;
    EXPECT_EQ(at_limit.output, std::string(kLimit, '\0'));

    const Outcome past_limit = Decompress(ZeroMember(kLimit + 1));
    ExpectFailure(past_limit, "Gzip output exceeds the replay safety limit.");
    EXPECT_EQ(past_limit.output.capacity(), std::string().capacity());

    // A trailer that claims a small size does not lift the limit.
    std::string small_claim = ZeroMember(kLimit + 1);
    small_claim.resize(small_claim.size() - 4);
    AppendLittleEndian32(small_claim, 16);
    ExpectFailure(Decompress(small_claim), "Gzip output exceeds the replay safety limit.");
}

TEST(GzipLimits, CompressedOutputPastSixtyFourMebibytesIsRefused) {
    // Random bytes do not shrink, so slightly more than the limit of input cannot fit.
    const std::string input = PseudoRandomBytes(kLimit + 1, 5);
    ExpectFailure(Compress(input), "Gzip output exceeds its safety limit.");
}

// Lengths past 2^32 are refused before a byte beyond the header is read; the region is
// reserved address space, never touched past its first page.
TEST(GzipLimits, LengthsBeyondThirtyTwoBitsAreRefused) {
    constexpr std::size_t kHuge = (std::size_t{1} << 32) + 64;
#ifdef _WIN32
    void* region = VirtualAlloc(nullptr, kHuge, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(region, nullptr);
    ASSERT_NE(VirtualAlloc(region, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
#else
    void* region = mmap(nullptr, kHuge, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
#endif
    std::memcpy(region, Header(0).data(), 10);

    ExpectFailure(Compress(region, std::size_t{1} << 32), "Gzip input or output limit is invalid.");
    ExpectFailure(Compress(region, 0), "Gzip input or output limit is invalid.");
    ExpectFailure(Decompress(region, kHuge), "Gzip deflate stream is too large.");
#ifdef _WIN32
    VirtualFree(region, 0, MEM_RELEASE);
#else
    munmap(region, kHuge);
#endif
}

}  // namespace
}  // namespace vorelix::engine
