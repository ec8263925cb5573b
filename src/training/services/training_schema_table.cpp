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
            field.binding = {};
            return false;
        }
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

}  // namespace vorelix::training
