#pragma once
// Scratch folders: the temporary folders the simulator makes, each named for the process that
// owns it, "vorelix-install-<pid>-<n>" for a plug-in install (PluginInstall) and
// "vorelix-sim-engine-<pid>-<n>" for an engine's game folder (SimEngine). A process that is
// killed or crashes cannot remove its own, and an install holds the owner-only link
// configuration with its session token, so a later run removes the folders of owners that are
// gone, and a simulator that is told to stop removes its own (TerminationCleanup).
//
// Removal never follows a symbolic link: a link inside a folder is removed as a link, and a
// scratch name that is a link, or a folder of another user, is left alone. Any thread.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "sim/game/game_image_generator.h"

namespace vorelix::sim::host {

inline constexpr std::string_view kInstallFolderPrefix = "vorelix-install-";
inline constexpr std::string_view kEngineFolderPrefix = game::kGameFolderPrefix;

// The owner of a scratch folder's name: <pid> of "<prefix><pid>-<n>" (both decimal, the pid
// positive); 0 for any other name.
pid_t ScratchFolderOwner(std::string_view name) noexcept;

// True when no process `pid` exists any more (kill(pid, 0) answers ESRCH). A process of
// another user, or a zombie, still exists.
bool ProcessIsGone(pid_t pid) noexcept;

// Removes from `parent` every scratch folder (a real directory of this user) whose owner
// `remove_owner` accepts, with everything in it; returns how many went. Folders that cannot be
// removed whole are skipped; the rest goes on.
std::size_t RemoveScratchFolders(const std::filesystem::path& parent,
                                 const std::function<bool(pid_t owner)>& remove_owner);

}  // namespace vorelix::sim::host
