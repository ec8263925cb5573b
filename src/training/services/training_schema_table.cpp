/*
 * Binds table rows to fields of the server's types and then reads or writes objects through those
 * bindings. Resolution fills the bindings in row order; the write, notify and locate functions
 * take a row index and check the row again before using its offset. A row's stored index must
 * equal its position in the table, or these functions treat it as unresolved.
 */
#include "training/services/training_schema_table.h"

#include "runtime/assign_error.h"

namespace vorelix::training {

void ClearTrainingSchemaFields(std::span<TrainingSchemaField> fields) noexcept {
    for (TrainingSchemaField& field : fields) {
        field.binding = {};
    }
}

bool ResolveTrainingSchemaFields(void* schema_system, std::span<TrainingSchemaField> fields,
                                 std::string& error,
                                 const TrainingSchemaMessages& messages) noexcept {
    // Old bindings go first, so a failure part way cannot leave later rows holding offsets from an
    // earlier resolution.
    ClearTrainingSchemaFields(fields);
    error.clear();
    void* scope = schema_system != nullptr ? engine::FindServerTypeScope(schema_system) : nullptr;
    if (scope == nullptr) {
        runtime::AssignErrorView(error, messages.noTypeScope);
        return false;
    }
    for (TrainingSchemaField& field : fields) {
        engine::SchemaFieldRequest request;
        request.className = field.row.className;
        request.fieldName = field.row.fieldName;
        request.expectedSize = field.row.size;
        request.classMissing = messages.classMissing;
        request.layoutInvalid = messages.layoutInvalid;
        request.sizeChanged = messages.sizeChanged;
        request.fieldMissing = messages.fieldMissing;
        if (!engine::ResolveSchemaField(scope, request, field.binding, error)) {
            // Drops anything the failed attempt left in the binding, so the row counts as
            // unresolved.
            field.binding = {};
            return false;
        }
        // The binding takes the row's expected width, which WriteTrainingSchemaField also demands
        // of the value.
        field.binding.size = field.row.size;
    }
    return true;
}

std::size_t CountResolvedTrainingSchemaFields(
    std::span<const TrainingSchemaField> fields) noexcept {
    std::size_t resolved = 0;
    for (const TrainingSchemaField& field : fields) {
        resolved += field.binding.resolved ? 1 : 0;
    }
    return resolved;
}

bool WriteTrainingSchemaField(std::span<const TrainingSchemaField> fields, std::size_t index,
                              void* object, std::span<const std::uint8_t> bytes,
                              const TrainingFieldWriteMessages& messages,
                              std::string& error) noexcept {
    if (index >= fields.size()) {
        runtime::AssignErrorView(error, messages.unresolved);
        return false;
    }
    const TrainingSchemaField& field = fields[index];
    const engine::SchemaFieldBinding& binding = field.binding;
    // Comparing the stored index catches a table whose rows are out of step with the caller's
    // numbering, which would otherwise write to the wrong field. The value must have exactly the
    // row's width: 4 bytes for a row of size 8 are refused, not padded.
    if (field.row.index != index || !binding.resolved || binding.offset < 0 || binding.size == 0 ||
        bytes.size() != field.row.size) {
        runtime::AssignErrorView(error, messages.unresolved);
        return false;
    }
    // Resolved and of the row's width: a null object, a wrapping address or a binding of
    // another width is left.
    if (!binding.Write(object, bytes, false).ok) {
        runtime::AssignErrorView(error, messages.notWritable);
        return false;
    }
    return true;
}

// Does nothing for a row that fails the checks, and the notification's own result is dropped, so a
// caller learns of neither.
void NotifyTrainingSchemaField(std::span<const TrainingSchemaField> fields, std::size_t index,
                               void* object) noexcept {
    if (index < fields.size() && fields[index].row.index == index &&
        fields[index].binding.resolved) {
        static_cast<void>(fields[index].binding.NotifyChanged(object));
    }
}

// Computes an address only and reads nothing from the object. The row is checked before the
// object, so an unresolved row with a null object answers kUnresolved; inner stays null on every
// result but kFound.
TrainingInlineLookup LocateTrainingInlineField(std::span<const TrainingSchemaField> fields,
                                               std::size_t index, const void* object,
                                               const void*& inner) noexcept {
    inner = nullptr;
    if (index >= fields.size() || fields[index].row.index != index ||
        !fields[index].binding.resolved || fields[index].binding.offset < 0) {
        return TrainingInlineLookup::kUnresolved;
    }
    if (object == nullptr) {
        return TrainingInlineLookup::kNullBase;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(object);
    const auto address = base + static_cast<std::uintptr_t>(fields[index].binding.offset);
    // Unsigned addition wraps round, so a sum below the base shows overflow: with 64-bit
    // addresses, base 0xFFFFFFFFFFFFFFF8 plus offset 16 gives 8.
    if (address < base) {
        return TrainingInlineLookup::kWraps;
    }
    inner = reinterpret_cast<const void*>(address);
    return TrainingInlineLookup::kFound;
}

}  // namespace vorelix::training
