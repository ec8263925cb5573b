// The Schema table's rows by name (schema_lookup.h).
#include "sim/engine/schema_lookup.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorelix::sim::engine {

// The indexes hold addresses of rows inside the table, so adding or removing rows afterwards can
// leave them dangling. try_emplace leaves an existing key alone, which keeps the first of two
// equal rows.
SchemaLookup::SchemaLookup(const SchemaTable& table) {
    classes_.reserve(table.classes.size());
    for (const SchemaClassRow& row : table.classes) {
        classes_.try_emplace(row.name, &row);
    }
    fields_.reserve(table.fields.size());
    for (const SchemaFieldRow& row : table.fields) {
        fields_.try_emplace(FieldKey{row.className, row.fieldName}, &row);
    }
}

// Mixes the first and last eight bytes with the length. In names over 16 bytes the middle is not
// looked at; names that collide there are still told apart by the map's comparison.
std::size_t SchemaLookup::NameHash::operator()(std::string_view name) const noexcept {
    if (name.empty()) {
        return 0;
    }
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    // Shorter names fill part of both words, with the rest left zero.
    const std::size_t width = std::min(name.size(), sizeof(head));
    std::memcpy(&head, name.data(), width);
    std::memcpy(&tail, name.data() + name.size() - width, width);
    std::uint64_t hash = (head ^ (tail * 0x9E3779B97F4A7C15ULL)) + name.size();
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

std::size_t SchemaLookup::FieldKeyHash::operator()(const FieldKey& key) const noexcept {
    const NameHash hash;
    // The factor makes the order of the pair count, so swapped names generally hash differently.
    return hash(key.first) * 31 ^ hash(key.second);
}

const SchemaClassRow* SchemaLookup::FindClass(std::string_view class_name) const noexcept {
    const auto it = classes_.find(class_name);
    return it != classes_.end() ? it->second : nullptr;
}

const SchemaFieldRow* SchemaLookup::FindField(std::string_view class_name,
                                              std::string_view field_name) const noexcept {
    const auto it = fields_.find(FieldKey{class_name, field_name});
    return it != fields_.end() ? it->second : nullptr;
}

}  // namespace vorelix::sim::engine
