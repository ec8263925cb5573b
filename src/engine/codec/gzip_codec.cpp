#include "engine/codec/gzip_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace vorelix::engine {
namespace {

constexpr int kDeflateMemoryLevel = 8;
constexpr int kGzipWindowBits = 31;
constexpr int kRawWindowBits = -15;
constexpr std::size_t kHeaderBytes = 10;
constexpr std::size_t kTrailerBytes = 8;
// Deflate's best case: a 258-byte match in about two bits, so 1,032 output bytes per input byte.
constexpr std::size_t kMaxDeflateRatio = 1032;

constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kFirstReservedFlag = 0x20;

constexpr std::string_view kOutOfMemory = "Gzip output could not be allocated.";

void SetError(std::string& error, std::string_view text) noexcept {
    try {
        error.assign(text);
    } catch (...) {
        error.clear();
    }
}

// Frees the caller's buffer too: a refused 64 MiB inflate should not keep its memory.
void DropOutput(std::string& output) noexcept {
    std::string().swap(output);
}

std::uint32_t ReadLittleEndian32(const unsigned char* bytes) noexcept {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Owns one initialised zlib stream; ends it once, explicitly or on scope exit.
class ZlibStream {
  public:
    enum class Kind { kDeflate, kInflate };

    explicit ZlibStream(Kind kind) noexcept : kind_(kind) {}
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;
    ~ZlibStream() { End(); }

    bool Init() noexcept {
        const int result =
            kind_ == Kind::kDeflate
                ? deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                               kDeflateMemoryLevel, Z_DEFAULT_STRATEGY)
                : inflateInit2(&stream_, kRawWindowBits);
        live_ = result == Z_OK;
        return live_;
    }

    int End() noexcept {
        if (!live_) {
            return Z_OK;
        }
        live_ = false;
        return kind_ == Kind::kDeflate ? deflateEnd(&stream_) : inflateEnd(&stream_);
    }

    z_stream& operator*() noexcept { return stream_; }

  private:
    z_stream stream_{};
    Kind kind_;
    bool live_ = false;
};

// Walks the optional header fields. Null on success with `header_end` at the deflate data,
// else the failure sentence.
const char* ParseHeader(const unsigned char* data, std::size_t size, std::size_t& header_end) {
    if (data[0] != 0x1F || data[1] != 0x8B) {
        return "Gzip magic header is invalid.";
    }
    if (data[2] != Z_DEFLATED) {
        return "Gzip compression method is unsupported.";
    }
    const unsigned char flags = data[3];
    if (flags >= kFirstReservedFlag) {
        return "Gzip header uses reserved flags.";
    }
    const std::size_t trailer_start = size - kTrailerBytes;
    std::size_t end = kHeaderBytes;
    if ((flags & kFlagExtra) != 0) {
        if (trailer_start < kHeaderBytes + 2) {
            return "Gzip extra header is truncated.";
        }
        const std::size_t extra_length = static_cast<std::size_t>(data[10]) | data[11] << 8;
        end = kHeaderBytes + 2 + extra_length;
        if (end > trailer_start) {
            return "Gzip extra header length is invalid.";
        }
    }
    for (const unsigned char flag : {kFlagName, kFlagComment}) {
        if ((flags & flag) == 0) {
            continue;
        }
        // The terminator is searched to the end of the input; landing in the trailer is
        // caught by the header-end checks below.
        const void* zero = std::memchr(data + end, 0, size - end);
        if (zero == nullptr) {
            return "Gzip header is missing a zero terminator.";
        }
        end = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - data) + 1;
    }
    if ((flags & kFlagHeaderCrc) != 0) {
        end += 2;
        if (end > trailer_start) {
            return "Gzip header CRC is truncated.";
        }
    } else if (end > trailer_start) {
        return "Gzip deflate stream is missing.";
    }
    if (trailer_start - end > std::numeric_limits<std::uint32_t>::max()) {
        return "Gzip deflate stream is too large.";
    }
    header_end = end;
    return nullptr;
}

}  // namespace

bool GzipCodec::Compress(std::string& output, std::string& error) const noexcept {
    output.clear();
    error.clear();
    if (size_ == 0 || size_ > kMaxCompressInputBytes) {
        SetError(error, "Gzip input or output limit is invalid.");
        return false;
    }
    ZlibStream deflater(ZlibStream::Kind::kDeflate);
    if (!deflater.Init()) {
        SetError(error, "Gzip deflate could not be initialized.");
        return false;
    }
    z_stream& stream = *deflater;
    stream.next_in = const_cast<Bytef*>(data_);  // zlib never writes through next_in
    stream.avail_in = static_cast<uInt>(size_);
    bool finished = false;
    try {
        unsigned char buffer[kStepBytes];
        while (true) {
            stream.next_out = buffer;
            stream.avail_out = kStepBytes;
            const int result = deflate(&stream, Z_FINISH);
            const std::size_t produced = kStepBytes - stream.avail_out;
            if ((result != Z_OK && result != Z_STREAM_END) ||
                produced > kMaxOutputBytes - output.size()) {
                SetError(error, "Gzip output exceeds its safety limit.");
                break;
            }
            output.append(reinterpret_cast<const char*>(buffer), produced);
            if (result == Z_STREAM_END) {
                finished = true;
                break;
            }
        }
    } catch (...) {
        SetError(error, kOutOfMemory);
    }
    // zlib reports a stream abandoned before its end as Z_DATA_ERROR ("freed prematurely");
    // that is how every refused step ends, not a failed clean-up, so its reason stands.
    const int end_result = deflater.End();
    if (end_result != Z_OK && (finished || end_result != Z_DATA_ERROR)) {
        SetError(error, "Gzip deflate cleanup failed.");
        finished = false;
    }
    if (!finished) {
        DropOutput(output);
    }
    return finished;
}

bool GzipCodec::Decompress(std::string& output, std::string& error) const noexcept {
    output.clear();
    error.clear();
    if (size_ < kMinDecompressInputBytes) {
        SetError(error, "Gzip payload is too small.");
        return false;
    }
    std::size_t header_end = 0;
    if (const char* header_error = ParseHeader(data_, size_, header_end)) {
        SetError(error, header_error);
        return false;
    }
    const std::size_t trailer_start = size_ - kTrailerBytes;
    ZlibStream inflater(ZlibStream::Kind::kInflate);
    if (!inflater.Init()) {
        SetError(error, "Gzip inflate could not be initialized.");
        return false;
    }
    z_stream& stream = *inflater;
    stream.next_in = const_cast<Bytef*>(data_ + header_end);  // zlib never writes through next_in
    stream.avail_in = static_cast<uInt>(trailer_start - header_end);
    const unsigned char* trailer = data_ + trailer_start;
    try {
        // Inflated straight into the output, sized from the trailer's declared size plus one
        // byte, so that an honest member fills it in one pass and still sees its final block.
        // The size is untrusted: a deflate stream cannot expand beyond kMaxDeflateRatio, which
        // with the output limit bounds what a lie can reserve; a size that lies low just grows.
        const std::size_t declared = ReadLittleEndian32(trailer + 4);
        const std::size_t bound = static_cast<std::size_t>(std::min<std::uint64_t>(
            kMaxOutputBytes, std::uint64_t{stream.avail_in} * kMaxDeflateRatio));
        output.resize(std::min(declared, bound) + 1);
        std::size_t written = 0;
        while (true) {
            if (written == output.size()) {
                // Past the limit by one byte is enough to refuse.
                output.resize(
                    std::min(std::max(output.size() * 2, kStepBytes), kMaxOutputBytes + 1));
            }
            const uInt available_before = stream.avail_in;
            const std::size_t room = output.size() - written;
            stream.next_out = reinterpret_cast<Bytef*>(output.data() + written);
            stream.avail_out = static_cast<uInt>(room);
            const int result = inflate(&stream, Z_SYNC_FLUSH);
            const std::size_t produced = room - stream.avail_out;
            written += produced;
            // zlib answers a step that can make no progress with Z_BUF_ERROR, not Z_OK: with all
            // input consumed and room left, the stream simply stopped before its final block.
            const bool stalled = stream.avail_in == 0 && stream.avail_out > 0 &&
                                 available_before == 0 && produced == 0;
            if ((result == Z_OK || result == Z_BUF_ERROR) && stalled) {
                SetError(error, "Gzip deflate stream ended before the final block.");
                break;
            }
            if (result != Z_OK && result != Z_STREAM_END) {
                SetError(error, stream.msg != nullptr ? std::string_view(stream.msg)
                                                      : "Gzip deflate stream is invalid.");
                break;
            }
            if (written > kMaxOutputBytes) {
                SetError(error, "Gzip output exceeds the replay safety limit.");
                break;
            }
            if (result != Z_STREAM_END) {
                continue;
            }
            output.resize(written);
            // Deflate data left over means the last 8 bytes are not this member's trailer: a
            // second member (or anything else) follows, and would be read as the first's.
            const bool more = stream.avail_in != 0;
            if (inflater.End() != Z_OK) {
                SetError(error, "Gzip inflate cleanup failed.");
                break;
            }
            if (more) {
                SetError(error, "Gzip payload continues after its first member.");
                break;
            }
            if (declared != written) {
                SetError(error, "Gzip uncompressed size check failed.");
                break;
            }
            const auto crc =
                crc32_z(0, reinterpret_cast<const Bytef*>(output.data()), output.size());
            if (ReadLittleEndian32(trailer) != crc) {
                SetError(error, "Gzip CRC check failed.");
                break;
            }
            return true;
        }
    } catch (...) {
        SetError(error, kOutOfMemory);
    }
    inflater.End();
    DropOutput(output);
    return false;
}

}  // namespace vorelix::engine
