#pragma once
// SchemaLookup: the rows of a Schema table found by name through a hash index, for the engine's
// per-frame reads of entity fields (a trace asks for every living pawn's origin). Built once from
// a table that no longer changes; it keeps views of the table's names, so the table outlives it.
// The first row of a name is the one found, as SchemaTable's own lookups find it.

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "sim/engine/schema_table.h"

namespace vorelix::sim::engine {

class SchemaLookup {
  public:
    explicit SchemaLookup(const SchemaTable& table);

    const SchemaClassRow* FindClass(std::string_view class_name) const noexcept;
    const SchemaFieldRow* FindField(std::string_view class_name,
                                    std::string_view field_name) const noexcept;

  private:
    using FieldKey = std::pair<std::string_view, std::string_view>;
    // Schema names are short and differ in their length, their start or their end: a hash of
    // those is enough for the index and far cheaper than hashing every byte.
    struct NameHash {
        std::size_t operator()(std::string_view name) const noexcept;
    };
    struct FieldKeyHash {
        std::size_t operator()(const FieldKey& key) const noexcept;
    };

    std::unordered_map<std::string_view, const SchemaClassRow*, NameHash> classes_;
    std::unordered_map<FieldKey, const SchemaFieldRow*, FieldKeyHash> fields_;
};

}  // namespace vorelix::sim::engine
