#include "content/content_pack_key.h"

#include "os/secure_bytes.h"

namespace vorelix::content {
namespace {

std::span<const std::uint8_t> AsBytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool DeriveContentPackKey(ContentPackKeyPieceView key_material, ContentPackKeyPieceView key_mask,
                          std::string_view context, const ContentPackSalt& salt,
                          ContentPackKey& key) noexcept {
    // Fed piece by piece, so the concatenation never exists as one buffer to clear; the hash
    // context's own state is the library's to wipe when it frees it.
    os::Sha256 hash;
    const bool ok = hash.Update(key_material) && hash.Update(salt) &&
                    hash.Update(AsBytes(context)) && hash.Update(AsBytes(kContentPackKeyLabel)) &&
                    hash.Finish(key);
    if (!ok) {
        os::SecureZeroBytes(key);
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(key[i] ^ key_mask[i]);
    }
    return true;
}

}  // namespace vorelix::content
