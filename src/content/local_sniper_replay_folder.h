#pragma once
// LocalSniperReplayFolder: the local Sniper replay folders of one scene root R, as whoever saves
// replays into them holds them (local_sniper_replay.h has the layout and the save).
//
// A save killed between its write and its move leaves R/sniper/MAP/replays/NAME.json.gz.pending
// beside the replays, and only a later save of MAP/NAME would replace it. Open removes that
// debris: every regular file named NAME.json.gz.pending (MAP and NAME safe names) under
// R/sniper/MAP/replays, so no pending file outlives the next opening. Nothing is removed through a
// link, nor in a folder reached through one; entries that are links, folders or other names stay,
// and so does a file that cannot be removed. At most kLocalSceneListLimit maps are looked into.
//
// Save runs SaveLocalSniperReplay for MAP/NAME under R. The folder's mutex is held for a whole
// save and a whole opening, so an opening never meets a save of this folder in progress: the
// pending files it finds are debris. Saves of another folder object or another process are not
// known to it: one process holds one folder object for a root, and saves through it.
//
// Any thread. Nothing throws.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace vorelix::content {

class LocalSniperReplayFolder {
  public:
    // Takes `root` (absolute, else nothing is swept and every save is refused) and removes the
    // pending files no save of this folder holds; how many were removed.
    std::size_t Open(std::filesystem::path root) noexcept;

    // SaveLocalSniperReplay(root, map, name, document, error).
    bool Save(std::string_view map, std::string_view name, std::string_view document,
              std::string& error) noexcept;

  private:
    std::mutex mutex_;
    std::filesystem::path root_;
};

}  // namespace vorelix::content
