#include "sim/engine/sim_game_folder.h"

#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace vorelix::sim::engine {
namespace {

std::filesystem::path NextFolder() {
    static int counter = 0;
    return std::filesystem::temp_directory_path() /
           (std::string(game::kGameFolderPrefix) + std::to_string(::getpid()) + "-" +
            std::to_string(++counter));
}

}  // namespace

void SimGameFolder::BindImports(game::GameImportTable& imports) {
    imports.Bind("tier0.dll", "Plat_GetGameDirectory", &GameDirectory);
}

SimGameFolder::SimGameFolder(const game::GameImageOptions& options)
    : path_(NextFolder()), text_(path_.string()) {
    std::string error;
    if (!game::GameImageGenerator::WriteGameFolder(path_, options, error)) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw std::runtime_error(error);
    }
}

SimGameFolder::~SimGameFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

const char* SimGameFolder::GameDirectory() {
    const SimGameFolder* folder = game::ImportTarget<SimGameFolder>::Current();
    return folder != nullptr ? folder->text_.c_str() : "";
}

}  // namespace vorelix::sim::engine
