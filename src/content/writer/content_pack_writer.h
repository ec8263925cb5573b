#pragma once
// The content pack writer: files in, one enciphered pack out, in the layout the store reads
// (content/content_pack_format.h) under the key its pieces derive (content/content_pack_key.h).
// Writer side only: the plug-in never links it.
//
// Two steps, so that tests can build the packs a reader must refuse:
// - PlanContentPack checks the files and lays them out: every path a valid content path, no
//   content key twice, every file 1 byte to 4 MiB, 1 to 1024 files; index records in content
//   key order with touching spans from offset 0; kind by extension (".json", ".jsonc", ".txt"
//   text; ".kv3" KV3; ".gz" gzip; anything else other); codec 1 (XPRESS Huffman) only when its
//   stream is smaller than the file and decodes back to it, else stored; a random non-zero pack
//   id, salt and reserved field and random nonces, the index's among them, all different.
// - AssembleContentPack encrypts a plan exactly as it stands, checking nothing: the header's
//   fields, the index (one record per plan entry, in plan order) and each entry's nonce,
//   ciphertext and tag at its record's offset in a data area of the header's data length.
//   An entry whose span does not fit in that area is left out.
//
// Random bytes come from the process's random source (os/random_source.h), so a test can fix
// them. The derived key and the clear index are zero-filled before they are released. Errors
// are one English sentence naming the file. Reentrant; throws only std::bad_alloc.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_pack_format.h"

namespace vorelix::content {

// One file to pack: its content path ("scripts/ai/_v/...") and its bytes.
struct ContentPackSource {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// What PackedContentStore::Open takes besides the pack and its digest. Zero-filled when it goes.
struct ContentPackKeyPieces {
    std::array<std::uint8_t, kContentPackKeySize> material{};
    std::array<std::uint8_t, kContentPackKeySize> mask{};
    std::string context;

    ~ContentPackKeyPieces();
};

struct ContentPackPlanEntry {
    std::string path;              // the source's path, for listings
    ContentPackIndexEntry record;  // as the index carries it
    ContentPackNonce nonce{};
    std::vector<std::uint8_t> stored;  // the plaintext enciphered as the entry's ciphertext
};

struct ContentPackPlan {
    ContentPackHeader header;  // every field as it goes into the pack
    std::vector<ContentPackPlanEntry> entries;
};

// The kind a content path's extension gives (ASCII case ignored).
ContentKind ContentKindOfPath(std::string_view path) noexcept;

bool PlanContentPack(std::span<const ContentPackSource> sources, ContentPackPlan& plan,
                     std::string& error);

// The pack's bytes and their SHA-256.
bool AssembleContentPack(const ContentPackPlan& plan, const ContentPackKeyPieces& pieces,
                         std::vector<std::uint8_t>& pack, os::Sha256Digest& digest,
                         std::string& error);

// PlanContentPack, then AssembleContentPack.
bool WriteContentPack(std::span<const ContentPackSource> sources,
                      const ContentPackKeyPieces& pieces, ContentPackPlan& plan,
                      std::vector<std::uint8_t>& pack, os::Sha256Digest& digest,
                      std::string& error);

}  // namespace vorelix::content
