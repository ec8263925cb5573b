#pragma once
// The Schema field tables of the training services: rows of {index within the table, class,
// field, expected size in bytes}, each followed by its binding, resolved in the server's type
// scope when a service prepares.
//
// Game thread only. Resolution stops at the first row that fails, leaves that row and every
// later one unresolved, and writes the failing row's sentence; nothing throws.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/schema/schema_field_binding.h"

namespace vorelix::training {

struct TrainingSchemaRow {
    std::size_t index = 0;
    std::string_view className;
    std::string_view fieldName;
    std::uint64_t size = 0;
};

struct TrainingSchemaField {
    TrainingSchemaRow row;
    engine::SchemaFieldBinding binding;  // unresolved until the service prepares
};

// A Schema-bound training service's state; 0 until it prepares.
enum class TrainingServiceStatus : std::uint8_t {
    kNone = 0,
    kReady = 1,              // every row of its tables resolved
    kSchemaUnavailable = 2,  // no Schema system or no server type scope
    kSchemaUnresolved = 3,   // a row did not resolve
};

// Sentence when the Schema system, or its server type scope, is not there.
inline constexpr std::string_view kTrainingSchemaUnavailable =
    "Training Schema system is unavailable.";

// Every binding of `fields` unresolved (offset -1, size 0).
void ClearTrainingSchemaFields(std::span<TrainingSchemaField> fields) noexcept;

// Resolves `fields` in order in the server type scope of `schema_system` (null: nothing
// resolves). True when every row resolved; else false with the first failure's sentence
// ("Schema class is missing or invalid: CGlowProperty" and the like) in `error`.
bool ResolveTrainingSchemaFields(void* schema_system, std::span<TrainingSchemaField> fields,
                                 std::string& error) noexcept;

// How many rows of `fields` are resolved.
std::size_t CountResolvedTrainingSchemaFields(std::span<const TrainingSchemaField> fields) noexcept;

}  // namespace vorelix::training
