// Any bytes through the reader; every input must come back unchanged through both directions;
// a valid member followed by any bytes at all (a second member among them) is refused; and a
// valid member with one byte changed or its end cut off must be handled like any other input,
// which reaches the trailer and inflate checks that random bytes rarely do.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/codec/gzip_codec.h"

namespace {

using vorelix::engine::GzipCodec;

// A failure leaves an empty output and a sentence; a success leaves no sentence.
void CheckDecompress(const void* data, std::size_t size) {
    std::string output;
    std::string error;
    const bool ok = GzipCodec(data, size).Decompress(output, error);
    if (ok == !error.empty() || (!ok && !output.empty())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckDecompress(data, size);
    if (size < 3) {
        return 0;
    }
    std::string packed;
    std::string error;
    if (!GzipCodec(data, size).Compress(packed, error)) {
        std::abort();
    }
    std::string output;
    if (!GzipCodec(packed).Decompress(output, error) ||
        output != std::string(reinterpret_cast<const char*>(data), size)) {
        std::abort();
    }
    for (const std::string& more :
         {packed, std::string(reinterpret_cast<const char*>(data), size)}) {
        const std::string joined = packed + more;
        if (GzipCodec(joined).Decompress(output, error) ||
            error != "Gzip payload continues after its first member.") {
            std::abort();
        }
    }
    const std::size_t position = (std::size_t{data[0]} << 8 | data[1]) % packed.size();
    std::string changed = packed;
    changed[position] = static_cast<char>(data[2]);
    CheckDecompress(changed.data(), changed.size());
    CheckDecompress(packed.data(), position);
    return 0;
}
