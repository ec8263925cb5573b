#pragma once
// The content pack the build made from pack/ (and the files generators add) and embedded in this
// library, with the digest and key pieces that open it (PackedContentStore::Open). The pieces
// were generated for this build tree, or taken from the key file VORELIX_CONTENT_KEY_FILE
// names; none stands in the source tree. Constant data, any thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace vorelix::content {

struct EmbeddedContentPack {
    std::span<const std::uint8_t> bytes;
    std::span<const std::uint8_t, 32> digest;
    std::span<const std::uint8_t, 32> key_material;
    std::span<const std::uint8_t, 32> key_mask;
    std::string_view context;
};

EmbeddedContentPack GetEmbeddedContentPack() noexcept;

}  // namespace vorelix::content
