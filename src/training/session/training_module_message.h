#pragma once
// A module's inbound desktop messages as rows {name, handler}: the module host delivers each
// message whose name a module row holds, so a module's new message is one more row in that
// module. A handler answers with the line the plug-in prints for the message, without its
// "[VORELIX] " prefix; empty when there is nothing to say. A message no row takes is dropped.
//
// The shell rows are what a module says until its own work reads the payload: a Nades response
// without payload is named in a line, and the scene editor refuses its hotkey bindings.
//
// Game thread only, like the module host that delivers the messages; nothing here throws.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/envelope.h"

namespace vorelix::training {

using TrainingModuleMessageHandler = std::function<std::string(const bridge::Envelope& envelope)>;

struct TrainingModuleMessageRow {
    std::string_view name;  // a catalogue constant (bridge/envelope_names.h)
    TrainingModuleMessageHandler handle;
};

// The row named `name` (byte for byte), or null.
const TrainingModuleMessageRow* FindModuleMessageRow(std::span<const TrainingModuleMessageRow> rows,
                                                     std::string_view name) noexcept;

// The Nades module's rows while it is a shell: its four file responses want a payload.
std::vector<TrainingModuleMessageRow> NadesShellMessageRows();
// The scene editor's rows while it is a shell: "scene-editor-hotkeys" is refused.
std::vector<TrainingModuleMessageRow> SceneEditorShellMessageRows();

}  // namespace vorelix::training
