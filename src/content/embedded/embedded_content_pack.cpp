#include "content/embedded/embedded_content_pack.h"

// The pieces the build wrote beside the pack (src/content/embedded/CMakeLists.txt).
#include "vorelix/embedded_content_pack_pieces.h"

// The pack's bytes, from the assembler's .incbin (embedded_content_pack.S.in).
extern "C" {
extern const std::uint8_t vorelix_content_pack_begin[];
extern const std::uint8_t vorelix_content_pack_end[];
}

namespace vorelix::content {

EmbeddedContentPack GetEmbeddedContentPack() noexcept {
    return {
        std::span<const std::uint8_t>(vorelix_content_pack_begin, vorelix_content_pack_end),
        std::span<const std::uint8_t, 32>(embedded_pack::kDigest),
        std::span<const std::uint8_t, 32>(embedded_pack::kKeyMaterial),
        std::span<const std::uint8_t, 32>(embedded_pack::kKeyMask),
        embedded_pack::kContext,
    };
}

}  // namespace vorelix::content
