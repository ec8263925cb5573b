#pragma once
// The ELF objects that the GNU assembler made of this folder's .S files, embedded in the
// library at build time (embed_objects_main.cpp writes the definition).

#include <cstdint>
#include <span>
#include <string_view>

namespace vorelix::sim::game {

// The object assembled from "<module>.S" ("server", "engine2"); empty when there is none.
std::span<const std::uint8_t> AssembledObject(std::string_view module);

}  // namespace vorelix::sim::game
