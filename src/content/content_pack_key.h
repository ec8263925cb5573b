#pragma once
// The pack key: SHA-256 over key material, the pack's key salt, the context text and the fixed
// label, concatenated in that order, then XORed byte by byte with the key mask. It is derived
// where it is used and never stored whole anywhere else; every temporary of the derivation is
// zero-filled before it is released.

#include <cstdint>
#include <span>
#include <string_view>

#include "content/content_pack_format.h"

namespace vorelix::content {

// Fixed text of 29 bytes that ties a key to this system.
inline constexpr std::string_view kContentPackKeyLabel = "vorelix/content-pack/key/v001";
static_assert(kContentPackKeyLabel.size() == 29);

using ContentPackKeyPieceView = std::span<const std::uint8_t, kContentPackKeySize>;

// False when hashing fails; `key` is then zero-filled.
bool DeriveContentPackKey(ContentPackKeyPieceView key_material, ContentPackKeyPieceView key_mask,
                          std::string_view context, const ContentPackSalt& salt,
                          ContentPackKey& key) noexcept;

}  // namespace vorelix::content
