#pragma once
// The key under which the scenario sources read a catalogue path from the content pack: FNV-1a
// 64 over the bytes as listed, 0 replaced by 1. The catalogues list normalised paths (lower
// case, "/" only), for which it equals MakeContentKey's key (content/content_key.h). Pure; any
// thread; usable at compile time.

#include <cstdint>
#include <string_view>

#include "runtime/fnv1a.h"

namespace vorelix::content {

constexpr std::uint64_t HashBytesFnv1a64(std::string_view bytes) noexcept {
    const std::uint64_t hash = runtime::Fnv1a64(bytes);
    return hash == 0 ? 1 : hash;
}

}  // namespace vorelix::content
