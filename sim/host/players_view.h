#pragma once
// PlayersView: the players the plug-in knows, as its read-only diagnostics view
// ("VorelixDiagnostics001") reports them: slot 2 the enumerations' counts, slot
// 3 one listed player at a time, in the listing order, both called in the game
// convention. The host reads them for vorelix_sim's `players`; answering
// changes nothing in the plug-in. Game thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorelix::sim::host {

// One listed player. A query the plug-in could not answer is empty.
struct PlayerView {
    std::int32_t slot = -1;
    std::int32_t userId = -1;  // -1 when the engine gives none
    std::uint64_t sessionId = 0;
    bool bot = false;
    bool authValidated = false;
    std::optional<std::uint8_t> team;
    std::optional<bool> alive;
    std::optional<std::string> name;
};

struct PlayersView {
    // The player service is ready; nothing else is filled when it is not.
    bool ready = false;
    std::int32_t listed = -1;  // -1 where an enumeration failed
    std::int32_t bots = -1;
    std::int32_t alive = -1;
    std::int32_t firstHuman = -1;  // a slot; -1 for none
    std::vector<PlayerView> players;
};

// The most players a listing holds: one a slot.
inline constexpr std::size_t kMaxListedPlayers = 64;

// Reads `diagnostics` (an IVorelixDiagnostics) into `out`: the counts, then the
// players from index 0 until the view has no more. A name is cut at its
// buffer's end even when the plug-in left it unterminated. False with a
// sentence in `error` when the view says it is ready but reports no counts, or
// reports more than kMaxListedPlayers players; `out` is then partly filled.
// Success leaves `error` as it was.
bool ReadPlayersView(void* diagnostics, PlayersView* out, std::string& error);

}  // namespace vorelix::sim::host
