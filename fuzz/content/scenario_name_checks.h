#pragma once
// What the scenario fuzzers assert of the names an accepted file carries, stated on their own
// rather than through the readers' rules: ids hold no path separator, no ".." and no control
// byte; weapon classes are designer names; and a Windows device name among the names that
// become file names (scenario ids, replay names) is refused by the scene store before any path
// is built, so it never reaches the file layer.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "content/local_scene_store.h"

namespace vorelix::fuzz {

inline void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

inline bool HasNoPathCharacters(std::string_view id) {
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') {
            return false;
        }
    }
    return id.find("..") == std::string_view::npos;
}

inline bool IsDesignerName(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_') {
            return false;
        }
    }
    return true;
}

// Windows' reading: the stem up to the first dot, final spaces dropped, in any letter case.
inline bool IsWindowsDeviceName(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    for (char& c : stem) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") {
        return true;
    }
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// A device name read as a scene or replay of `module` under a root that does not exist: the
// store must refuse the name itself ("Local scene name is invalid."), not go looking for the
// file. Other names are left alone, so the fuzzers touch no disk.
inline void RequireDeviceNameRefused(std::string_view module, std::string_view map,
                                     std::string_view name, std::string_view extension,
                                     std::string_view key) {
    if (!IsWindowsDeviceName(name)) {
        return;
    }
    const std::filesystem::path root("/vorelix-fuzz-absent-root");
    std::string bytes;
    std::string error;
    Require(!content::LocalSceneStore::ReadScene(root, module, map, name, extension, key, bytes,
                                                 error, content::kLocalReplayByteLimit));
    Require(error == "Local scene name is invalid.");
}

}  // namespace vorelix::fuzz
