#pragma once
// Where the training modules find their local content: the folder above the one that holds the
// desktop link's configuration file. Load hands it to the module host, which gives it to the
// modules that read local files.

#include <filesystem>

namespace vorelix::plugin {

// The parent of `config_file`'s folder; empty for an empty path or one without two folders
// above the file. Never throws (out of memory gives the empty path).
std::filesystem::path TrainingContentRoot(const std::filesystem::path& config_file) noexcept;

// The module host's equipment-panel query: whether the equipment panel is open for `slot`. A
// negative slot asks about any player; any other slot must be the panel's owner.
constexpr bool EquipmentPanelOpenFor(bool panel_open, int owner_slot, int slot) noexcept {
    return panel_open && (slot < 0 || slot == owner_slot);
}

}  // namespace vorelix::plugin
