#pragma once
// SimGameFolder: the simulated game's scratch folder, "<temp>/vorelix-sim-engine-<pid>-<n>",
// written with the generated game libraries at construction and removed with everything in it
// at destruction. tier0's Plat_GetGameDirectory answers its path while it lives, and "" with
// none.
//
// One at a time. It is the simulated engine's first member: while another folder lives it
// refuses with std::runtime_error "Another simulated engine is running." before anything else
// is built, and it goes last, after the images mapped from it. Construction also throws
// std::runtime_error with the generator's sentence when the libraries cannot be written, and
// leaves nothing on disk. Game thread only.

#include <filesystem>
#include <string>

#include "sdk/game_abi.h"
#include "sim/game/game_image_generator.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"

namespace vorelix::sim::engine {

class SimGameFolder {
  public:
    // Binds tier0.dll's Plat_GetGameDirectory to the live folder.
    static void BindImports(game::GameImportTable& imports);

    explicit SimGameFolder(const game::GameImageOptions& options);
    ~SimGameFolder();
    SimGameFolder(const SimGameFolder&) = delete;
    SimGameFolder& operator=(const SimGameFolder&) = delete;

    const std::filesystem::path& Path() const noexcept { return path_; }

  private:
    static VORELIX_GAME_CALL const char* GameDirectory();

    std::filesystem::path path_;
    std::string text_;
    game::ImportTarget<SimGameFolder> imports_{*this, "Another simulated engine is running."};
};

}  // namespace vorelix::sim::engine
