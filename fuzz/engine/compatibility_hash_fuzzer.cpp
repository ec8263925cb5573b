// Any bytes as a module's file, through the build audit's normaliser and its digest. The
// normaliser must answer without crashing or reading outside the file; a refusal leaves no image
// and says "PE compatibility: " and a reason; an accepted file gives an image no longer than the
// file that differs from it only by bytes set to zero, the same image on a second run, and the
// same image again when normalised once more. The digest of the same bytes read from a file
// refuses with the same sentence, or is the SHA-256 of the tag, its NUL and that image, whatever
// the size of the chunks the file is read in.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pe/compatibility_hash.h"
#include "os/sha256.h"

namespace {

using vorelix::engine::CompatibilityHash;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A file without a name in any directory, so that no run leaves one behind.
int TheFile() {
    static const int fd = ::memfd_create("vorelix_compatibility_hash_fuzzer", MFD_CLOEXEC);
    Require(fd >= 0);
    return fd;
}

// The digest of `bytes` written to the file, read in chunks of `chunkSize` bytes.
std::optional<std::string> DigestOfFile(std::span<const std::uint8_t> bytes, std::size_t chunkSize,
                                        std::string& error) {
    const int fd = TheFile();
    Require(::ftruncate(fd, 0) == 0);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written,
                                   static_cast<off_t>(written));
        Require(n > 0);
        written += static_cast<std::size_t>(n);
    }
    return CompatibilityHash::ComputeModuleDigest("/proc/self/fd/" + std::to_string(fd), error,
                                                  chunkSize);
}

std::string ExpectedDigest(const std::vector<std::uint8_t>& image) {
    vorelix::os::Sha256 hash;
    const std::uint8_t terminator = 0;
    const auto* tag = reinterpret_cast<const std::uint8_t*>(CompatibilityHash::kTag.data());
    vorelix::os::Sha256Digest digest{};
    Require(hash.Update({tag, CompatibilityHash::kTag.size()}) && hash.Update({&terminator, 1}) &&
            hash.Update(image) && hash.Finish(digest));
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    std::vector<std::uint8_t> image{1, 2, 3};
    std::string error = "stale";
    const bool ok = CompatibilityHash::NormalizePeImage(file, image, error);

    std::string fileError;
    const std::optional<std::string> digest =
        DigestOfFile(file, CompatibilityHash::kChunkSize, fileError);
    // Small chunks put chunk boundaries inside the cleared ranges; the answer stays the same.
    std::string smallChunkError;
    Require(DigestOfFile(file, 1 + size % 61, smallChunkError) == digest &&
            smallChunkError == fileError);
    if (!ok) {
        Require(image.empty() && error.starts_with("PE compatibility: ") &&
                error.size() > std::string_view("PE compatibility: ").size());
        Require(!digest.has_value() && fileError == error);
        return 0;
    }
    Require(error.empty() && image.size() <= size);
    for (std::size_t i = 0; i < image.size(); ++i) {
        Require(image[i] == data[i] || image[i] == 0);
    }

    std::vector<std::uint8_t> second;
    Require(CompatibilityHash::NormalizePeImage(file, second, error) && second == image);
    std::vector<std::uint8_t> renormalised;
    Require(CompatibilityHash::NormalizePeImage(image, renormalised, error) &&
            renormalised == image);

    Require(digest.has_value() && fileError.empty() && *digest == ExpectedDigest(image));
    return 0;
}
