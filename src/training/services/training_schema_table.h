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

// The sentences of a table's resolution: without a server type scope, and the prefixes the
// class (or "Class::field") follows for a missing class, a field whose offset does not fit in
// its class, a field of another size and a missing field. The defaults are the shared ones.
struct TrainingSchemaMessages {
    std::string_view noTypeScope = kTrainingSchemaUnavailable;
    std::string_view classMissing = "Schema class is missing or invalid: ";
    std::string_view layoutInvalid = "Schema field layout is invalid: ";
    std::string_view sizeChanged = "Schema field size changed: ";
    std::string_view fieldMissing = "Required Schema field is missing: ";
};

// Every binding of `fields` unresolved (offset -1, size 0).
void ClearTrainingSchemaFields(std::span<TrainingSchemaField> fields) noexcept;

// Resolves `fields` in order in the server type scope of `schema_system` (null: nothing
// resolves). True when every row resolved; else false with the first failure's sentence
// ("Schema class is missing or invalid: CGlowProperty" and the like, from `messages`) in
// `error`.
bool ResolveTrainingSchemaFields(void* schema_system, std::span<TrainingSchemaField> fields,
                                 std::string& error,
                                 const TrainingSchemaMessages& messages = {}) noexcept;

// How many rows of `fields` are resolved.
std::size_t CountResolvedTrainingSchemaFields(std::span<const TrainingSchemaField> fields) noexcept;

// The sentences of a field write: a row that is not the one asked for, unresolved, or of
// another width than the value; and a null object or an address that would wrap.
struct TrainingFieldWriteMessages {
    std::string_view unresolved;
    std::string_view notWritable;
};

// Copies `bytes` into `object` at row `index`'s field; false with the matching sentence.
bool WriteTrainingSchemaField(std::span<const TrainingSchemaField> fields, std::size_t index,
                              void* object, std::span<const std::uint8_t> bytes,
                              const TrainingFieldWriteMessages& messages,
                              std::string& error) noexcept;

// The network change notification of row `index`'s field of `object`, when it is resolved.
void NotifyTrainingSchemaField(std::span<const TrainingSchemaField> fields, std::size_t index,
                               void* object) noexcept;

enum class TrainingInlineLookup : std::uint8_t {
    kFound = 0,
    kUnresolved = 1,  // the row is not the one asked for, or not resolved
    kNullBase = 2,
    kWraps = 3,  // the address would wrap
};

// The object held inline at row `index`'s field of `object`.
TrainingInlineLookup LocateTrainingInlineField(std::span<const TrainingSchemaField> fields,
                                               std::size_t index, const void* object,
                                               const void*& inner) noexcept;

}  // namespace vorelix::training
