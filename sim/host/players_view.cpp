#include "sim/host/players_view.h"

#include <cstring>

#include "plugin/status/diagnostics_interface.h"
#include "sdk/game_abi.h"

namespace vorelix::sim::host {
namespace {

constexpr std::size_t kDiagnosticsPlayersSlot = 2;
constexpr std::size_t kDiagnosticsPlayerSlot = 3;

PlayerView ToView(const plugin::PlayerSnapshot& snapshot) {
    PlayerView view;
    view.slot = snapshot.slot;
    view.userId = snapshot.userId;
    view.sessionId = snapshot.sessionId;
    view.bot = snapshot.bot;
    view.authValidated = snapshot.authValidated;
    if ((snapshot.known & plugin::kPlayerTeamKnown) != 0) {
        view.team = snapshot.team;
    }
    if ((snapshot.known & plugin::kPlayerAliveKnown) != 0) {
        view.alive = snapshot.alive;
    }
    if ((snapshot.known & plugin::kPlayerNameKnown) != 0) {
        view.name.emplace(snapshot.name, ::strnlen(snapshot.name, sizeof snapshot.name));
    }
    return view;
}

}  // namespace

bool ReadPlayersView(void* diagnostics, PlayersView* out, std::string& error) {
    *out = PlayersView{};
    plugin::PlayersSnapshot counts{};
    const bool answered = sdk::CallVirtual<bool>(diagnostics, kDiagnosticsPlayersSlot, &counts);
    if (!counts.ready) {
        return true;
    }
    if (!answered) {
        error = "The plug-in's player service is ready but did not report its players.";
        return false;
    }
    out->ready = true;
    out->listed = counts.listed;
    out->bots = counts.bots;
    out->alive = counts.alive;
    out->firstHuman = counts.firstHuman;
    for (std::size_t index = 0;; ++index) {
        plugin::PlayerSnapshot snapshot{};
        if (!sdk::CallVirtual<bool>(diagnostics, kDiagnosticsPlayerSlot, index, &snapshot)) {
            return true;
        }
        if (index == kMaxListedPlayers) {
            error =
                "The plug-in reported more than " + std::to_string(kMaxListedPlayers) + " players.";
            return false;
        }
        out->players.push_back(ToView(snapshot));
    }
}

}  // namespace vorelix::sim::host
