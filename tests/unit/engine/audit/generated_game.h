#pragma once
// The generated game libraries written to a scratch game folder and mapped with the simulator's
// loader (registered with os/ while the object lives). Imports stay on the recording defaults,
// except tier0's game directory, which answers the scratch folder. One object at a time: the
// images are registered by name.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/game_abi.h"
#include "sim/game/game_image_generator.h"
#include "sim/game/game_library_table.h"
#include "sim/game/mapped_image.h"

namespace vorelix::testing {

class GeneratedGame {
  public:
    explicit GeneratedGame(const sim::game::GameImageOptions& options = {}) {
        static int counter = 0;
        folder_ = std::filesystem::temp_directory_path() /
                  ("vorelix-game-binding-" + std::to_string(::getpid()) + "-" +
                   std::to_string(++counter));
        std::string error;
        if (!sim::game::GameImageGenerator::WriteGameFolder(folder_, options, error) ||
            !sim::game::GameImageGenerator::GenerateAll(options, layouts_, error)) {
            throw std::runtime_error(error);
        }
        GameDirectoryText() = folder_.string();
        sim::game::GameImportTable imports;
        imports.Bind("tier0.dll", "Plat_GetGameDirectory", &GameDirectory);
        for (const sim::game::GameModule& module : sim::game::GameModules()) {
            auto image = sim::game::MappedImage::Map(folder_ / module.relativePath, imports, error);
            if (!image) {
                throw std::runtime_error(error);
            }
            images_.emplace(std::string(module.name), std::move(*image));
        }
    }
    ~GeneratedGame() {
        images_.clear();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    GeneratedGame(const GeneratedGame&) = delete;
    GeneratedGame& operator=(const GeneratedGame&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }
    const sim::game::MappedImage& Image(const std::string& module) const {
        return images_.at(module);
    }
    const sim::game::GameImage& Layout(const std::string& module) const {
        for (const sim::game::GameImage& layout : layouts_) {
            if (layout.name == module) {
                return layout;
            }
        }
        throw std::out_of_range(module);
    }
    std::filesystem::path File(const std::string& module) const {
        return folder_ / Layout(module).relativePath;
    }
    void* Global(const std::string& module, const std::string& name) const {
        return Image(module).At(Layout(module).globals.at(name));
    }

  private:
    static std::string& GameDirectoryText() {
        static std::string text;
        return text;
    }
    static const char* VORELIX_GAME_CALL GameDirectory() { return GameDirectoryText().c_str(); }

    std::filesystem::path folder_;
    std::vector<sim::game::GameImage> layouts_;
    std::map<std::string, sim::game::MappedImage> images_;
};

}  // namespace vorelix::testing
