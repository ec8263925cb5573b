#pragma once
// The scene editor's by-hand scripts as the end-to-end tests run them: the script's text with its
// fixed scene folder ("config sceneDataDir <fixed>") replaced by a folder of the test's own.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vorelix::e2e {

// False with `script` empty when the file cannot be read or does not name `fixed_folder`.
inline bool LoadSceneEditorScript(const std::string& path, std::string_view fixed_folder,
                                  const std::filesystem::path& scenes, std::string& script) {
    constexpr std::string_view kSetting = "config sceneDataDir ";
    std::ifstream in(path);
    script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::size_t folder =
        script.find(std::string(kSetting) + std::string(fixed_folder) + "\n");
    if (folder == std::string::npos) {
        script.clear();
        return false;
    }
    script.replace(folder + kSetting.size(), fixed_folder.size(), scenes.string());
    return true;
}

}  // namespace vorelix::e2e
