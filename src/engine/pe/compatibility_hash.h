#pragma once
// The build audit: a SHA-256 digest of a module's file over a normalised PE image, in which
// the DOS stub, the timestamps, the checksum, the certificate table and its directory entry and
// the CodeView identity (GUID, age and PDB path) do not count. The hash covers a fixed 21-byte
// tag (20 ASCII characters and their NUL) followed by the normalised image.
//
// Digests are computed afresh on every call (the file, up to 512 MiB, is read in chunks through
// one buffer), so they belong in a service's preparation, never in a frame. Failures clear
// the outputs and write one sentence into the caller's error text; nothing throws. Reentrant.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/status.h"

namespace vorelix::engine {

class CompatibilityHash {
  public:
    static constexpr std::string_view kTag = "VORELIX-PE-COMPAT-V1";
    static constexpr std::uint64_t kMaxFileSize = 0x20000000;  // 512 MiB
    static constexpr std::size_t kChunkSize = 256 * 1024;      // bytes read and hashed at once

    // The digest of the file at `path`: 64 upper-case hexadecimal characters.
    static std::optional<std::string> ComputeModuleDigest(const std::filesystem::path& path,
                                                          std::string& error);
    // The same digest, the file read `chunkSize` bytes at a time (0 counts as 1); the answer
    // does not depend on it.
    static std::optional<std::string> ComputeModuleDigest(const std::filesystem::path& path,
                                                          std::string& error,
                                                          std::size_t chunkSize);

    // The digest of the module containing `address` equals `expected` exactly. `mismatch` is
    // set only when a digest was computed and differs. On false `reason` says why: no module
    // holds the address (its address), the file could not be digested (the file and the
    // digest's sentence), or the digest differs (the file); success leaves it ok.
    static bool VerifyModuleDigest(const void* address, std::string_view expected, bool& mismatch,
                                   runtime::Status& reason);

    // The byte string that is hashed: the file cut before its certificate table, with the
    // fields that change without the code changing set to zero. Refuses any file whose
    // headers, sections, certificate records or debug records are not well formed, with
    // "PE compatibility: " and the reason.
    static bool NormalizePeImage(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& out,
                                 std::string& error);
};

}  // namespace vorelix::engine
