#include "content/local_scene_store.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <system_error>
#include <type_traits>

#include "os/file_write.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"

namespace vorelix::content {
namespace {

namespace fs = std::filesystem;
using runtime::AssignError;
using runtime::AssignErrorJoined;

constexpr char kLocationInvalid[] = "Local scene directory or scene key is invalid.";
constexpr char kDirectoryInvalid[] = "Local scene directory is invalid.";
constexpr std::string_view kFolderNotInspectable = "Local scene directory could not be inspected";

bool IsSafeSceneCharacter(unsigned value) noexcept {
    return (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z') ||
           (value >= '0' && value <= '9') || value == '_' || value == '-';
}

unsigned UpperAscii(unsigned value) noexcept {
    return value >= 'a' && value <= 'z' ? value - ('a' - 'A') : value;
}

// Whether `name` is one of Windows' device names: CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9 in
// any letter case. Windows opens the device for such a stem whatever extension or final dots
// and spaces follow it; those never pass the character rule, so the whole name is the stem.
template <class Text>
bool IsWindowsDeviceName(const Text& name) noexcept {
    const auto starts_with = [&name](const char* word) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (UpperAscii(static_cast<unsigned>(name[i])) != static_cast<unsigned char>(word[i])) {
                return false;
            }
        }
        return true;
    };
    if (name.size() == 3) {
        return starts_with("CON") || starts_with("PRN") || starts_with("AUX") || starts_with("NUL");
    }
    return name.size() == 4 && name[3] >= '1' && name[3] <= '9' &&
           (starts_with("COM") || starts_with("LPT"));
}

// The one rule for names that reach the disk, in either character width: 1 to 64 safe
// characters (so no dot or space, and no name that Windows would shorten) and no device name.
template <class Text>
bool IsSafeNameText(const Text& text) noexcept {
    return !text.empty() && text.size() <= kSafeSceneNameMaxLength &&
           std::all_of(text.begin(), text.end(),
                       [](auto unit) {
                           using Unit = std::make_unsigned_t<decltype(unit)>;
                           return IsSafeSceneCharacter(static_cast<Unit>(unit));
                       }) &&
           !IsWindowsDeviceName(text);
}

// A file or folder name from the disk, checked in the system's own form: a name that is not
// ASCII is refused before any conversion (which could throw) is tried.
bool IsSafeNativeName(const fs::path& name) noexcept {
    return IsSafeNameText(name.native());
}

// A name from the disk as narrow text: its bytes on POSIX, its UTF-8 form on Windows (ASCII with
// "?" for the rest should a name not convert).
template <class Text>
std::string NarrowNameText(const Text& native, const fs::path& name) {
    if constexpr (std::is_same_v<typename Text::value_type, char>) {
        return native;
    } else {
        std::string text;
        try {
            const std::u8string wide = name.u8string();
            text.assign(wide.begin(), wide.end());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            text.clear();
            for (const auto unit : native) {
                const auto value = static_cast<unsigned>(unit);
                text.push_back(value < 0x80 ? static_cast<char>(value) : '?');
            }
        }
        return text;
    }
}

// A file's name as a sentence may show it: console-safe.
std::string SafeFileNameText(const fs::path& path) {
    const fs::path name = path.filename();
    return runtime::ConsoleSafeText(NarrowNameText(name.native(), name));
}

// The sentence of a map read that one file failed, its full stop replaced by the file's name,
// so that the player can find the file that stopped the whole read.
void NameFailedScene(std::string& error, const fs::path& path) noexcept {
    try {
        std::string named = error;
        if (!named.empty() && named.back() == '.') {
            named.pop_back();
        }
        named.append(": ").append(SafeFileNameText(path));
        error.swap(named);
    } catch (...) {
        // Out of memory: the sentence alone.
    }
}

bool IsModule(std::string_view module) noexcept {
    return module == "prefire" || module == "spray" || module == "sniper";
}

bool IsExtension(std::string_view extension) noexcept {
    return extension == ".txt" || extension == ".json";
}

bool IsRootUsable(const fs::path& root) noexcept {
    return !root.empty() && root.is_absolute();
}

// ValidateLocation without the map: what a map listing needs.
bool IsModuleLocationValid(const fs::path& root, std::string_view module,
                           std::string_view extension, std::string_view key) noexcept {
    return (key.empty() || IsSafeSceneName(key)) && IsRootUsable(root) && IsModule(module) &&
           IsExtension(extension);
}

fs::path SceneFilePath(const fs::path& directory, std::string_view name,
                       std::string_view extension) {
    fs::path file = directory / fs::path(name);
    file += fs::path(extension);
    return file;
}

std::string_view WhatOf(const std::exception& failure) noexcept {
    const char* text = failure.what();
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// "<sentence>: <text>", or "<sentence>." when there is no text.
void AssignWithReason(std::string& error, std::string_view sentence,
                      std::string_view reason) noexcept {
    if (reason.empty()) {
        AssignErrorJoined(error, sentence, ".");
    } else {
        AssignErrorJoined(error, sentence, ": ", reason);
    }
}

// The extended-length prefix with a drive: "\\?\" followed by a letter and ":".
template <class Text>
bool HasDrivePrefix(const Text& text) noexcept {
    if (text.size() < 6 || text[0] != '\\' || text[1] != '\\' || text[2] != '?' ||
        text[3] != '\\' || text[5] != ':') {
        return false;
    }
    const unsigned letter = static_cast<unsigned>(text[4]);
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

enum class PathCheck : std::uint8_t { kSafe, kEscaped, kNotInspectable, kLinkOrNotFile };

// The containment and link walk of VerifySafePath. The last element is a file to be (a folder
// when `target_is_folder`); every existing element above it, up to the volume root, must be a
// folder, and none may be a link.
PathCheck CheckPath(const fs::path& root, const fs::path& target, bool target_is_folder) {
    fs::path root_form = root;
    fs::path target_form = target;
    if (HasDrivePrefix(root.native()) && HasDrivePrefix(target.native())) {
        root_form = fs::path(root.native().substr(4));
        target_form = fs::path(target.native().substr(4));
    }
    const fs::path relative = target_form.lexically_relative(root_form);
    if (relative.empty() || relative.is_absolute()) {
        return PathCheck::kEscaped;
    }
    // Any "..", not only a leading one: "map/../../x" would leave the root on the disk although
    // its first element lies inside.
    for (const fs::path& element : relative) {
        if (element == "..") {
            return PathCheck::kEscaped;
        }
    }
    fs::path element = target;
    bool is_target = true;
    while (!element.empty()) {
        os::FileEntryKind kind = os::FileEntryKind::kMissing;
        std::error_code query_error;
        if (!os::InspectFileEntry(element, kind, query_error)) {
            return PathCheck::kNotInspectable;
        }
        if (kind != os::FileEntryKind::kMissing) {
            const bool is_folder = kind == os::FileEntryKind::kDirectory;
            const bool fits = kind != os::FileEntryKind::kLink &&
                              (is_target && !target_is_folder ? !is_folder : is_folder);
            if (!fits) {
                return PathCheck::kLinkOrNotFile;
            }
        }
        fs::path parent = element.parent_path();
        if (parent == element) {
            break;
        }
        element = std::move(parent);
        is_target = false;
    }
    return PathCheck::kSafe;
}

enum class FolderChain : std::uint8_t { kFolders, kMissing, kLinkOrNotFolder, kNotInspectable };

// The folders root/module/map[/key] below the root, from the top: each that exists must be a
// folder and no link, so that nothing below the root is ever read through a link. The root
// itself is the player's own choice and may be one. The first missing folder ends the walk.
FolderChain CheckFolderChain(const fs::path& root, std::string_view module, std::string_view map,
                             std::string_view key, std::error_code& failure) {
    fs::path folder = root;
    for (const std::string_view element : {module, map, key}) {
        if (element.empty()) {
            continue;
        }
        folder /= fs::path(element);
        os::FileEntryKind kind = os::FileEntryKind::kMissing;
        if (!os::InspectFileEntry(folder, kind, failure)) {
            return FolderChain::kNotInspectable;
        }
        if (kind == os::FileEntryKind::kMissing) {
            return FolderChain::kMissing;
        }
        if (kind != os::FileEntryKind::kDirectory) {
            return FolderChain::kLinkOrNotFolder;
        }
    }
    return FolderChain::kFolders;
}

// The refusal of a folder chain that is neither whole nor missing.
void AssignChainRefusal(FolderChain chain, const std::error_code& failure, std::string& error) {
    if (chain == FolderChain::kNotInspectable) {
        AssignWithReason(error, kFolderNotInspectable, failure.message());
    } else {
        AssignError(error, kDirectoryInvalid);
    }
}

bool IsEntryOfKind(const fs::path& path, os::FileEntryKind wanted) noexcept {
    os::FileEntryKind kind = os::FileEntryKind::kMissing;
    std::error_code query_error;
    return os::InspectFileEntry(path, kind, query_error) && kind == wanted;
}

// A scene entry of a listing: the extension exactly, no link, a regular file.
bool IsListedScene(const fs::path& path, const fs::path& extension) {
    return path.extension().native() == extension.native() &&
           IsEntryOfKind(path, os::FileEntryKind::kRegularFile);
}

// Whether `folder` holds one qualifying scene; stops at the first.
bool HoldsScene(const fs::path& folder, const fs::path& extension, std::error_code& failure) {
    fs::directory_iterator entry(folder, failure);
    for (const fs::directory_iterator end; !failure && entry != end; entry.increment(failure)) {
        const fs::path& path = entry->path();
        if (IsListedScene(path, extension) && IsSafeNativeName(path.stem())) {
            return true;
        }
    }
    return false;
}

bool FailListing(std::vector<std::string>& list, std::string& error, std::string_view sentence,
                 std::string_view reason) noexcept {
    list.clear();
    AssignWithReason(error, sentence, reason);
    return false;
}

}  // namespace

bool IsSafeSceneName(std::string_view text) noexcept {
    return IsSafeNameText(text);
}

bool LocalSceneStore::ValidateLocation(const fs::path& root, std::string_view module,
                                       std::string_view map, std::string_view extension,
                                       std::string_view key, std::string& error) noexcept {
    if (!IsModuleLocationValid(root, module, extension, key) || !IsSafeSceneName(map)) {
        AssignError(error, kLocationInvalid);
        return false;
    }
    return true;
}

fs::path LocalSceneStore::BuildDirectoryPath(const fs::path& root, std::string_view module,
                                             std::string_view map, std::string_view key) {
    fs::path directory = root / fs::path(module) / fs::path(map);
    if (!key.empty()) {
        directory /= fs::path(key);
    }
    return directory;
}

bool LocalSceneStore::ReadSceneFile(const fs::path& path, std::string& out, std::string& error,
                                    std::uint64_t byte_limit) noexcept {
    switch (os::ReadRegularFile(path, byte_limit, out)) {
        case os::FileReadResult::kRead:
            error.clear();
            return true;
        case os::FileReadResult::kNotRegularFile:
            AssignError(error, "Local scene file is missing or is not a regular file.");
            return false;
        case os::FileReadResult::kSizeOutOfRange:
            AssignError(error, "Local scene file is empty or exceeds its size limit.");
            return false;
        case os::FileReadResult::kOpenFailed:
            AssignError(error, "Local scene file could not be opened.");
            return false;
        case os::FileReadResult::kReadIncomplete:
            break;
    }
    AssignError(error, "Local scene file could not be read completely.");
    return false;
}

bool LocalSceneStore::ListMaps(const fs::path& root, std::string_view module,
                               std::string_view extension, std::string_view key,
                               std::vector<std::string>& maps, std::string& error) noexcept {
    constexpr std::string_view kFailed = "Local scene map listing failed";
    constexpr char kNone[] = "No local scene maps exist for this module.";
    try {
        maps.clear();
        if (!IsModuleLocationValid(root, module, extension, key)) {
            AssignError(error, "Local scene directory or module is invalid.");
            return false;
        }
        const fs::path module_folder = root / fs::path(module);
        std::error_code failure;
        switch (CheckFolderChain(root, module, {}, {}, failure)) {
            case FolderChain::kFolders:
                break;
            case FolderChain::kMissing:
                AssignError(error, kNone);
                return false;
            case FolderChain::kLinkOrNotFolder:
                AssignError(error, kDirectoryInvalid);
                return false;
            case FolderChain::kNotInspectable:
                return FailListing(maps, error, kFailed, failure.message());
        }
        const fs::path wanted_extension(extension);
        fs::directory_iterator entry(module_folder, failure);
        for (const fs::directory_iterator end; !failure && entry != end; entry.increment(failure)) {
            const fs::path map_name = entry->path().filename();
            if (!IsSafeNativeName(map_name) ||
                !IsEntryOfKind(entry->path(), os::FileEntryKind::kDirectory)) {
                continue;
            }
            const std::string map = map_name.string();
            const fs::path scene_folder = BuildDirectoryPath(root, module, map, key);
            if (!IsEntryOfKind(scene_folder, os::FileEntryKind::kDirectory)) {
                continue;
            }
            std::error_code scan_failure;
            const bool holds = HoldsScene(scene_folder, wanted_extension, scan_failure);
            if (scan_failure) {
                return FailListing(maps, error, kFailed, scan_failure.message());
            }
            if (!holds) {
                continue;
            }
            maps.push_back(map);
            if (maps.size() > kLocalSceneListLimit) {
                maps.clear();
                AssignError(error, "Local scene map limit exceeded.");
                return false;
            }
        }
        if (failure) {
            return FailListing(maps, error, kFailed, failure.message());
        }
        std::sort(maps.begin(), maps.end());
        if (maps.empty()) {
            AssignError(error, kNone);
            return false;
        }
        error.clear();
        return true;
    } catch (const std::exception& failure) {
        return FailListing(maps, error, kFailed, WhatOf(failure));
    } catch (...) {
        return FailListing(maps, error, kFailed, {});
    }
}

bool LocalSceneStore::ListSceneNames(const fs::path& root, std::string_view module,
                                     std::string_view map, std::string_view extension,
                                     std::string_view key, std::vector<std::string>& names,
                                     std::string& error) noexcept {
    constexpr std::string_view kFailed = "Local scene listing failed";
    try {
        names.clear();
        if (!ValidateLocation(root, module, map, extension, key, error)) {
            return false;
        }
        const fs::path folder = BuildDirectoryPath(root, module, map, key);
        std::error_code failure;
        const FolderChain chain = CheckFolderChain(root, module, map, key, failure);
        if (chain == FolderChain::kMissing) {
            error.clear();
            return true;
        }
        if (chain != FolderChain::kFolders) {
            AssignChainRefusal(chain, failure, error);
            return false;
        }
        const fs::path wanted_extension(extension);
        fs::directory_iterator entry(folder, failure);
        for (const fs::directory_iterator end; !failure && entry != end; entry.increment(failure)) {
            const fs::path& path = entry->path();
            if (!IsListedScene(path, wanted_extension) || !IsSafeNativeName(path.stem())) {
                continue;
            }
            names.push_back(path.stem().string());
            if (names.size() > kLocalSceneListLimit) {
                names.clear();
                AssignError(error, "Local scene directory contains too many scenes.");
                return false;
            }
        }
        if (failure) {
            return FailListing(names, error, kFailed, failure.message());
        }
        std::sort(names.begin(), names.end());
        error.clear();
        return true;
    } catch (const std::exception& failure) {
        return FailListing(names, error, kFailed, WhatOf(failure));
    } catch (...) {
        return FailListing(names, error, kFailed, {});
    }
}

bool LocalSceneStore::ReadScenesOfMap(const fs::path& root, std::string_view module,
                                      std::string_view map, std::string_view extension,
                                      std::string_view key, std::vector<LocalSceneFile>& scenes,
                                      std::string& error) noexcept {
    constexpr std::string_view kFailed = "Local scene read failed";
    constexpr char kNone[] = "No local scenes exist for this map.";
    const auto fail = [&scenes, &error](std::string_view sentence, std::string_view reason) {
        scenes.clear();
        AssignWithReason(error, sentence, reason);
        return false;
    };
    try {
        scenes.clear();
        if (!ValidateLocation(root, module, map, extension, key, error)) {
            return false;
        }
        const fs::path folder = BuildDirectoryPath(root, module, map, key);
        std::error_code failure;
        // The chain is checked before the read and again after it, so that a folder swapped for
        // a link meanwhile does not hand over what was read through it.
        const auto check_chain = [&]() {
            const FolderChain chain = CheckFolderChain(root, module, map, key, failure);
            if (chain == FolderChain::kFolders) {
                return true;
            }
            if (chain == FolderChain::kMissing) {
                AssignError(error, kNone);
            } else {
                AssignChainRefusal(chain, failure, error);
            }
            scenes.clear();
            return false;
        };
        if (!check_chain()) {
            return false;
        }
        const fs::path wanted_extension(extension);
        fs::directory_iterator entry(folder, failure);
        for (const fs::directory_iterator end; !failure && entry != end; entry.increment(failure)) {
            const fs::path& path = entry->path();
            if (path.extension().native() != wanted_extension.native()) {
                continue;
            }
            // Unlike the listing, a bad name fails the whole read; the sentence names the file.
            if (!IsSafeNativeName(path.stem()) || scenes.size() >= kLocalSceneListLimit) {
                scenes.clear();
                AssignError(error,
                            "Local scene directory contains an invalid name or too many scenes.");
                NameFailedScene(error, path);
                return false;
            }
            LocalSceneFile scene;
            if (!ReadSceneFile(path, scene.content, error, kLocalSceneByteLimit)) {
                scenes.clear();
                NameFailedScene(error, path);
                return false;
            }
            scene.name = path.stem().string();
            scenes.push_back(std::move(scene));
        }
        if (failure) {
            return fail(kFailed, failure.message());
        }
        if (!check_chain()) {
            return false;
        }
        if (scenes.empty()) {
            AssignError(error, kNone);
            return false;
        }
        std::sort(scenes.begin(), scenes.end(),
                  [](const LocalSceneFile& a, const LocalSceneFile& b) { return a.name < b.name; });
        error.clear();
        return true;
    } catch (const std::exception& failure) {
        return fail(kFailed, WhatOf(failure));
    } catch (...) {
        return fail(kFailed, {});
    }
}

bool LocalSceneStore::ReadScene(const fs::path& root, std::string_view module, std::string_view map,
                                std::string_view name, std::string_view extension,
                                std::string_view key, std::string& out, std::string& error,
                                std::uint64_t byte_limit) noexcept {
    try {
        out.clear();
        if (!ValidateLocation(root, module, map, extension, key, error) || !IsSafeSceneName(name)) {
            AssignError(error, "Local scene name is invalid.");
            return false;
        }
        // A missing folder is left to the file read, which calls the scene missing.
        std::error_code failure;
        const auto chain_holds = [&]() {
            const FolderChain chain = CheckFolderChain(root, module, map, key, failure);
            if (chain == FolderChain::kFolders || chain == FolderChain::kMissing) {
                return true;
            }
            AssignChainRefusal(chain, failure, error);
            out.clear();
            return false;
        };
        if (!chain_holds()) {
            return false;
        }
        return ReadSceneFile(
                   SceneFilePath(BuildDirectoryPath(root, module, map, key), name, extension), out,
                   error, byte_limit) &&
               chain_holds();
    } catch (...) {
        out.clear();
        AssignError(error, "Local scene read failed.");
        return false;
    }
}

bool LocalSceneStore::WriteScene(const fs::path& root, std::string_view module,
                                 std::string_view map, std::string_view name,
                                 std::string_view extension, std::string_view key,
                                 std::string_view content, std::string& error,
                                 std::uint64_t byte_limit, bool must_be_new) noexcept {
    try {
        if (!ValidateLocation(root, module, map, extension, key, error) || !IsSafeSceneName(name) ||
            content.empty() || content.size() > byte_limit) {
            AssignError(error, "Local scene name or content is invalid.");
            return false;
        }
        // The folder chain is checked before it is created, so that no folder is made through a
        // link, and again after, so that a link swapped in meanwhile is not written through.
        const fs::path folder = BuildDirectoryPath(root, module, map, key);
        if (CheckPath(root, folder, true) != PathCheck::kSafe) {
            AssignError(error, kDirectoryInvalid);
            return false;
        }
        std::error_code failure;
        fs::create_directories(folder, failure);
        if (failure) {
            AssignWithReason(error, "Local scene directory could not be created",
                             failure.message());
            return false;
        }
        if (CheckPath(root, folder, true) != PathCheck::kSafe) {
            AssignError(error, kDirectoryInvalid);
            return false;
        }
        std::string write_error;
        switch (os::WriteFileThrough(
            SceneFilePath(folder, name, extension), content,
            must_be_new ? os::FileMove::kMustBeNew : os::FileMove::kReplace, write_error)) {
            case os::FileWriteResult::kWritten:
                error.clear();
                return true;
            case os::FileWriteResult::kWriteFailed:
                AssignError(error, "Local scene file could not be written.");
                return false;
            case os::FileWriteResult::kMoveFailed:
                break;
        }
        AssignError(error,
                    "Local scene file could not be committed; the destination may already exist.");
        return false;
    } catch (...) {
        AssignError(error, "Local scene write failed.");
        return false;
    }
}

bool LocalSceneStore::DeleteScene(const fs::path& root, std::string_view module,
                                  std::string_view map, std::string_view name,
                                  std::string_view extension, std::string_view key,
                                  std::string& error) noexcept {
    try {
        if (!ValidateLocation(root, module, map, extension, key, error) || !IsSafeSceneName(name)) {
            AssignError(error, "Local scene deletion path is invalid.");
            return false;
        }
        const fs::path normal_root = root.lexically_normal();
        const fs::path file =
            SceneFilePath(BuildDirectoryPath(normal_root, module, map, key), name, extension);
        if (!VerifySafePath(normal_root, file, "Local scene deletion", error)) {
            return false;
        }
        std::error_code failure;
        fs::remove(file, failure);
        if (failure && failure != std::errc::no_such_file_or_directory &&
            failure != std::errc::not_a_directory) {
            AssignWithReason(error, "Local scene file could not be deleted", failure.message());
            return false;
        }
        error.clear();
        return true;
    } catch (...) {
        AssignError(error, "Local scene deletion failed.");
        return false;
    }
}

bool LocalSceneStore::DeleteReplay(const fs::path& root, std::string_view module,
                                   std::string_view map, std::string_view name,
                                   std::string& error) noexcept {
    constexpr char kLabel[] = "Local Replay deletion";
    try {
        if (!IsRootUsable(root) || (module != "spray" && module != "sniper") ||
            !IsSafeSceneName(map) || !IsSafeSceneName(name)) {
            AssignError(error, "Local Replay deletion path is invalid.");
            return false;
        }
        const fs::path normal_root = root.lexically_normal();
        std::vector<fs::path> candidates;
        if (module == "sniper") {
            const fs::path replays = normal_root / "sniper" / fs::path(map) / "replays";
            candidates.push_back(replays / fs::path(std::string(name) + ".json.gz"));
            candidates.push_back(replays / fs::path(std::string(name) + ".json"));
        }
        candidates.push_back(normal_root / "replays" / fs::path(module) / fs::path(map) /
                             fs::path(std::string(name) + ".json"));
        // Every candidate is proven safe before any is removed.
        for (const fs::path& candidate : candidates) {
            if (!VerifySafePath(normal_root, candidate, kLabel, error)) {
                return false;
            }
        }
        for (const fs::path& candidate : candidates) {
            std::error_code failure;
            fs::remove(candidate, failure);
            if (failure && failure != std::errc::no_such_file_or_directory &&
                failure != std::errc::not_a_directory) {
                AssignWithReason(error, "Local Replay file could not be deleted",
                                 failure.message());
                return false;
            }
        }
        error.clear();
        return true;
    } catch (...) {
        AssignError(error, "Local Replay deletion failed.");
        return false;
    }
}

bool LocalSceneStore::VerifySafePath(const fs::path& root, const fs::path& target,
                                     std::string_view label, std::string& error) noexcept {
    try {
        switch (CheckPath(root, target, false)) {
            case PathCheck::kSafe:
                return true;
            case PathCheck::kEscaped:
                AssignErrorJoined(error, label, " escaped its root.");
                return false;
            case PathCheck::kNotInspectable:
                AssignErrorJoined(error, label, " path could not be inspected.");
                return false;
            case PathCheck::kLinkOrNotFile:
                break;
        }
        AssignErrorJoined(error, label, " path contains a link or is not a file.");
        return false;
    } catch (...) {
        // Only building a path can throw, before anything was inspected.
        AssignErrorJoined(error, label, " path could not be inspected.");
        return false;
    }
}

}  // namespace vorelix::content
