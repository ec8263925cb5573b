#include "plugin/training/training_map_change.h"

#include <cstddef>

#include "runtime/assign_error.h"
#include "runtime/map_name.h"

namespace vorelix::plugin {

bool RequestTrainingMapChange(const engine::EngineService& engine, std::string_view map_name,
                              std::string& error) noexcept {
    constexpr std::string_view kPrefix = "changelevel ";
    // A valid name is at most 64 characters: the command fits this buffer and nothing
    // allocates, so the handler cannot throw into the coordinator.
    char command[128];
    if (!runtime::IsValidMapName(map_name) || map_name.size() > sizeof command - kPrefix.size()) {
        runtime::AssignError(error, kUnsupportedMapNameText);
        return false;
    }
    kPrefix.copy(command, kPrefix.size());
    map_name.copy(command + kPrefix.size(), map_name.size());
    return engine.ExecuteCommand(std::string_view(command, kPrefix.size() + map_name.size()),
                                 error);
}

}  // namespace vorelix::plugin
