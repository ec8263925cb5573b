#pragma once
// GzipCodec: one gzip member from a byte buffer and back, on zlib. Replay recordings are
// stored this way (".json.gz").
//
// Reading is strict on the header, which is parsed here: magic, method 8, no reserved flag,
// FEXTRA, FNAME, FCOMMENT and FHCRC (whose CRC is skipped, never compared) within the input.
// The input is exactly one member: its deflate data must end where its trailer, the last 8
// bytes, begins, so a second member (or any byte) after the first is refused. The trailer's size
// and CRC-32 must match what was inflated. Both directions stop at 64 MiB of output so that a
// damaged or hostile file cannot make the server allocate without bound. Inflating reserves the
// output from the trailer's size at once; that size is untrusted, so what it can reserve is
// bounded by the limit and deflate's greatest expansion of the input, and a size too small only
// grows.
//
// The codec owns nothing: the bytes it views must outlive it and are never modified. Output
// and error are cleared on entry; on failure the output is left empty and the error holds one
// English sentence. Nothing throws. Reentrant; one codec may be used from several threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::engine {

class GzipCodec {
  public:
    static constexpr std::size_t kMaxOutputBytes = 67108864;
    static constexpr std::uint64_t kMaxCompressInputBytes = 4294967295ULL;
    static constexpr std::size_t kMinDecompressInputBytes = 18;
    static constexpr std::size_t kStepBytes = 32768;

    GzipCodec(const void* data, std::size_t size) noexcept
        : data_(static_cast<const unsigned char*>(data)), size_(size) {}
    explicit GzipCodec(std::string_view bytes) noexcept : GzipCodec(bytes.data(), bytes.size()) {}

    // Deflates the 1 to 4,294,967,295 input bytes into one gzip member (zlib's default level).
    bool Compress(std::string& output, std::string& error) const noexcept;

    // Inflates one gzip member of at least 18 bytes.
    bool Decompress(std::string& output, std::string& error) const noexcept;

  private:
    const unsigned char* data_;
    std::size_t size_;
};

}  // namespace vorelix::engine
