#pragma once
// The player's own training scenes, and the replays beside them, as plain files under one local
// root (the scene directory of the desktop link's configuration):
//
//   root/module/map/name.ext          a scene without key
//   root/module/map/key/name.ext      a scene under a key folder
//
// module is "prefire", "spray" or "sniper" and ext ".txt" or ".json", both compared exactly; map,
// key and name are safe names (`IsSafeSceneName`); the root is non-empty and absolute. Every path
// is built from the root and checked names only. Replays use the same layout under root/replays,
// and Sniper replays also root/sniper/map/replays/name.json[.gz] (`DeleteReplay`).
//
// Links: reads refuse a file that is a symbolic link (checked on the path and again on the open
// file) and a folder chain below the root that holds one (checked before and after the read),
// listings skip links, deletions first prove the path stays inside the root and that no
// element of it, up to the volume root, is a link. Writes check the folder chain the same way
// before and after creating it, go through a ".pending" file created exclusively without
// following a link (a stale regular one is removed first), and move it onto the scene with
// write-through; a failed move removes it. So nothing is ever written, read or deleted through a
// link.
//
// Bounds: at most 256 maps or scene names in one listing and 256 scenes of 2 MiB in one map read;
// a single read or write takes the caller's limit (`kLocalSceneByteLimit` for scenes,
// `kLocalReplayByteLimit` for replays). A misbehaving folder cannot make the caller allocate
// without bound. Lists are sorted byte-wise ascending (capitals before small letters).
//
// Every operation returns bool and, on failure, an English sentence in `error` (listed in the
// .cpp beside each step); on success `error` is cleared. None throws. No state and no locks: any
// thread (the game thread for the editor and scenario sources, a replay store's worker for
// replays), but one writer per scene at a time, since two writers would share one pending file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::content {

inline constexpr std::size_t kSafeSceneNameMaxLength = 64;
inline constexpr std::size_t kLocalSceneListLimit = 256;
inline constexpr std::uint64_t kLocalSceneByteLimit = 2'097'152;
inline constexpr std::uint64_t kLocalReplayByteLimit = 67'108'864;

// 1 to 64 bytes, each an ASCII letter, digit, "_" or "-", and no Windows device name (CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9 in any letter case): a scene stored on one system must move to
// the other. The same rule holds for the names a listing or map read finds on the disk.
bool IsSafeSceneName(std::string_view text) noexcept;

struct LocalSceneFile {
    std::string name;     // the file's stem
    std::string content;  // the file's bytes
};

class LocalSceneStore {
  public:
    LocalSceneStore() = delete;

    // "Local scene directory or scene key is invalid." unless the key is empty or safe, the root
    // non-empty and absolute, the module one of the three, the map safe and the extension one of
    // the two.
    static bool ValidateLocation(const std::filesystem::path& root, std::string_view module,
                                 std::string_view map, std::string_view extension,
                                 std::string_view key, std::string& error) noexcept;

    // root/module/map, with /key when the key is not empty. Builds only; checks nothing.
    static std::filesystem::path BuildDirectoryPath(const std::filesystem::path& root,
                                                    std::string_view module, std::string_view map,
                                                    std::string_view key);

    // The whole of a regular file of 1 to `byte_limit` bytes that is no link; `out` is empty on
    // failure.
    static bool ReadSceneFile(const std::filesystem::path& path, std::string& out,
                              std::string& error, std::uint64_t byte_limit) noexcept;

    // The maps of `module` holding at least one scene of `extension` (under `key`, when given).
    // "No local scene maps exist for this module." when there is none.
    static bool ListMaps(const std::filesystem::path& root, std::string_view module,
                         std::string_view extension, std::string_view key,
                         std::vector<std::string>& maps, std::string& error) noexcept;

    // The scene names of one map; a missing scene folder is an empty list and a success.
    static bool ListSceneNames(const std::filesystem::path& root, std::string_view module,
                               std::string_view map, std::string_view extension,
                               std::string_view key, std::vector<std::string>& names,
                               std::string& error) noexcept;

    // Every scene of one map, each at most 2 MiB; one bad name or file fails the whole read, its
    // sentence ending in ": " and the file's name, console-safe.
    static bool ReadScenesOfMap(const std::filesystem::path& root, std::string_view module,
                                std::string_view map, std::string_view extension,
                                std::string_view key, std::vector<LocalSceneFile>& scenes,
                                std::string& error) noexcept;

    static bool ReadScene(const std::filesystem::path& root, std::string_view module,
                          std::string_view map, std::string_view name, std::string_view extension,
                          std::string_view key, std::string& out, std::string& error,
                          std::uint64_t byte_limit) noexcept;

    // Writes 1 to `byte_limit` bytes as the scene, creating its folders. With `must_be_new` an
    // existing scene is kept and the write fails; otherwise it is replaced.
    static bool WriteScene(const std::filesystem::path& root, std::string_view module,
                           std::string_view map, std::string_view name, std::string_view extension,
                           std::string_view key, std::string_view content, std::string& error,
                           std::uint64_t byte_limit, bool must_be_new) noexcept;

    // A scene that does not exist counts as deleted.
    static bool DeleteScene(const std::filesystem::path& root, std::string_view module,
                            std::string_view map, std::string_view name, std::string_view extension,
                            std::string_view key, std::string& error) noexcept;

    // Every replay file of `name` for module "spray" or "sniper": all are checked before any is
    // removed; a missing one is no error.
    static bool DeleteReplay(const std::filesystem::path& root, std::string_view module,
                             std::string_view map, std::string_view name,
                             std::string& error) noexcept;

    // `target` lies lexically inside `root` (no ".." element on the way) and neither it nor any
    // existing folder above it, up to the volume root, is a link; the target is no folder and
    // every ancestor is one. Missing elements pass: a file to be written need not exist yet.
    // Sentences: `label` followed by " escaped its root.", " path could not be inspected." or
    // " path contains a link or is not a file.".
    static bool VerifySafePath(const std::filesystem::path& root,
                               const std::filesystem::path& target, std::string_view label,
                               std::string& error) noexcept;
};

}  // namespace vorelix::content
