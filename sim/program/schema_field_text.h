#pragma once
// The Schema fields of a simulated object as the game holds them, for vorelix_sim's `fields`:
// every field of the object's class and its first-base chain, by offset, each read from memory
// at the Schema table's offset and shown by its kind: floats "%.2f", vectors and colours their
// parts space-separated, masks hex, flags 0 or 1, handles and integers decimal, pointers hex, a
// text (held inline, or through a text pointer) as escaped text, anything else its bytes in hex.
// A field that holds an object inline (m_Glow, m_skeletonInstance, ...) is shown as that
// object's own fields, named "outer.inner". A field that does not lie wholly inside the object
// (or its inline holder) is left out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/schema_table.h"

namespace vorelix::sim::program {

struct SchemaFieldText {
    std::string name;   // "m_clrRender", "m_Glow.m_bGlowing"
    std::string value;  // "1 1 1 1"
};

// `object` holds `size` bytes of an object of `schemaClass`.
std::vector<SchemaFieldText> ReadSchemaFields(const engine::SchemaTable& table,
                                              std::string_view schema_class, const void* object,
                                              std::size_t size);

}  // namespace vorelix::sim::program
