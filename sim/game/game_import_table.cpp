/*
 * Maps a pair of module and import name to a function, and falls back to the unused-slot reporter
 * or a recording function for a pair nobody bound.
 */
#include "sim/game/game_import_table.h"

#include "sim/game/game_call_recorder.h"
#include "sim/game/game_library_table.h"

namespace vorelix::sim::game {

void GameImportTable::Bind(std::string_view module, std::string_view name, void* function) {
    // Binding the same pair again replaces the earlier function.
    bindings_[{std::string(module), std::string(name)}] = function;
}

void* GameImportTable::Resolve(std::string_view module, std::string_view name) const {
    const auto found = bindings_.find({std::string(module), std::string(name)});
    if (found != bindings_.end()) {
        return found->second;
    }
    if (name == kUnusedSlotImport) {
        return reinterpret_cast<void*>(&ReportUnusedVirtualSlot);
    }
    return GameCallRecorder::RecordingFunction(module, name);
}

}  // namespace vorelix::sim::game
