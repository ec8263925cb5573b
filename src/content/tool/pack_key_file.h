#pragma once
// The key file of vorelix_pack: the pieces the plug-in passes to PackedContentStore::Open, kept
// beside a build tree (or where the build's VORELIX_CONTENT_KEY_FILE setting says). Four lines:
//
//   digest=<64 lower-case hex digits>    the SHA-256 of the whole pack built last
//   material=<64 lower-case hex digits>  the 32-byte key material
//   mask=<64 lower-case hex digits>      the 32-byte key mask
//   context=<1 to 128 printable ASCII>   the context text
//
// The file is owner-only (0600): a new one is created exclusively and never through a symbolic
// link; an existing one is replaced by moving an exclusively created pending file over it. It is
// read without following a link. Error sentences name the file and the line, never its content.
// Linux only: the build runs the tool on the host.

#include <cstdint>
#include <filesystem>
#include <string>

#include "content/writer/content_pack_writer.h"
#include "os/sha256.h"

namespace vorelix::content {

struct PackKeyFile {
    os::Sha256Digest digest{};
    ContentPackKeyPieces pieces;  // zero-filled when it goes
};

inline constexpr std::size_t kMaxPackKeyContextBytes = 128;

enum class PackKeyFileRead : std::uint8_t { kRead, kMissing, kFailed };

// Reads `path` into `keys`. kMissing when no file is there; kFailed with a sentence in `error`
// when it cannot be read (a link, not a regular file, too large) or a line is missing, repeated,
// unknown or malformed. The digest line may be missing where `digest` is kOptional (a key file
// made by hand, before any pack); the digest is then zero.
enum class PackKeyDigest : std::uint8_t { kRequired, kOptional };
PackKeyFileRead ReadPackKeyFile(const std::filesystem::path& path, PackKeyFile& keys,
                                std::string& error,
                                PackKeyDigest digest = PackKeyDigest::kRequired);

// Writes the four lines. `create` makes a new file and fails where anything (a link too) has the
// name; otherwise the existing file is replaced through "<path>.pending". False with a sentence
// in `error`, and nothing left at the pending name.
bool WritePackKeyFile(const std::filesystem::path& path, const PackKeyFile& keys, bool create,
                      std::string& error);

// Fresh material, mask and context (32 lower-case hex digits) from the process's random
// source; false when it failed.
bool GeneratePackKeyPieces(ContentPackKeyPieces& pieces);

}  // namespace vorelix::content
