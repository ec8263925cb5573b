/*
 * Finds a message row by name and supplies the rows of two shells, whose handlers turn an envelope
 * into the line to print. The handlers look only at the payload flag and the name, never at the
 * payload's content.
 */
#include "training/session/training_module_message.h"

#include "bridge/envelope_names.h"

namespace vorelix::training {

namespace names = bridge::envelope_name;

namespace {

// A payload is the module's to read once it exists; until then it is dropped.
std::string NameMissingPayload(const bridge::Envelope& envelope) {
    if (envelope.hasPayload) {
        return {};
    }
    // The name is the row's own, a catalogue constant.
    return "plugin-bridge " + envelope.name + " missing payload.";
}

}  // namespace

const TrainingModuleMessageRow* FindModuleMessageRow(std::span<const TrainingModuleMessageRow> rows,
                                                     std::string_view name) noexcept {
    // The first match wins, so a later row with the same name is never reached. The result points
    // into the caller's rows and lasts only as long as they do.
    for (const TrainingModuleMessageRow& row : rows) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

std::vector<TrainingModuleMessageRow> NadesShellMessageRows() {
    return {
        {names::kNadesDataResponse, NameMissingPayload},
        {names::kNadesReplaySaveResponse, NameMissingPayload},
        {names::kNadesDebugExportResponse, NameMissingPayload},
        {names::kNadesReplayLoadResponse, NameMissingPayload},
    };
}

std::vector<TrainingModuleMessageRow> SceneEditorShellMessageRows() {
    return {
        {names::kSceneEditorHotkeys,
         [](const bridge::Envelope& envelope) {
             // Refused with or without a payload; only the reason differs. The parentheses keep
             // the whole sum from becoming the condition.
             return std::string("scene-editor-hotkeys rejected: ") +
                    (envelope.hasPayload ? "scene editor unavailable" : "missing payload");
         }},
    };
}

}  // namespace vorelix::training
