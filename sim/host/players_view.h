#pragma once
// PlayersView: the players the plug-in knows, as its read-only diagnostics view
// ("VorelixDiagnostics001") reports them: slot 2 the enumerations' counts, slot
// 3 one listed player at a time, in the listing order, slot 4 that player's state, all called in
// the game convention. The host reads them for vorelix_sim's `players`; answering
// changes nothing in the plug-in. Game thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorelix::sim::host {

// A spectator's observer mode and the entity handle it watches (-1 for none).
struct ObserverView {
    std::uint8_t mode = 0;
    std::int32_t target = -1;
    bool operator==(const ObserverView&) const = default;
};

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
    // Its state (slot 4), each read on its own.
    std::optional<std::array<float, 3>> position;
    std::optional<std::array<float, 3>> viewAngles;
    std::optional<std::array<float, 3>> velocity;
    std::optional<bool> crouched;
    std::optional<std::string> weapon;  // the designer name of the weapon in hand
    std::optional<ObserverView> observer;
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
// players from index 0 until the view has no more, each with its state (none of
// it when the view does not answer for the index). A name or weapon name is cut
// at its buffer's end even when the plug-in left it unterminated. False with a
// sentence in `error` when the view says it is ready but reports no counts, or
// reports more than kMaxListedPlayers players; `out` is then partly filled.
// Success leaves `error` as it was.
bool ReadPlayersView(void* diagnostics, PlayersView* out, std::string& error);

}  // namespace vorelix::sim::host
