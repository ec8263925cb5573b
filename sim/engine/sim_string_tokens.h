#pragma once
// SimStringTokens: tier0.dll's RegisterStringToken export, the game's registry of the texts
// behind 32-bit symbol hashes. The bound export serves the live registry (one at a time; a
// second is refused with std::runtime_error). Game thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "sdk/game_abi.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"

namespace vorelix::sim::engine {

class SimStringTokens {
  public:
    static void BindImports(game::GameImportTable& imports);

    SimStringTokens() = default;
    SimStringTokens(const SimStringTokens&) = delete;
    SimStringTokens& operator=(const SimStringTokens&) = delete;

    // The first text registered for `hash`; later texts for it are counted as conflicts.
    void Register(std::uint32_t hash, const char* name);
    std::optional<std::string> Text(std::uint32_t hash) const;
    std::uint64_t Registrations() const noexcept { return registrations_; }
    // Registrations of a hash with a text other than its first (a hash collision, or a
    // caller's wrong hash).
    std::uint64_t Conflicts() const noexcept { return conflicts_; }

  private:
    static VORELIX_GAME_CALL void RegisterStringToken(std::uint32_t hash, const char* name,
                                                      std::int32_t reserved, bool copy);

    std::map<std::uint32_t, std::string> texts_;
    std::uint64_t registrations_ = 0;
    std::uint64_t conflicts_ = 0;
    game::ImportTarget<SimStringTokens> imports_{*this,
                                                 "Another string-token registry is running."};
};

}  // namespace vorelix::sim::engine
