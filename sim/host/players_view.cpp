#include "sim/host/players_view.h"

#include <cstring>

#include "plugin/status/diagnostics_interface.h"
#include "sdk/game_abi.h"

namespace vorelix::sim::host {
namespace {

constexpr std::size_t kDiagnosticsPlayersSlot = 2;
constexpr std::size_t kDiagnosticsPlayerSlot = 3;
constexpr std::size_t kDiagnosticsPlayerStateSlot = 4;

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

std::array<float, 3> ToArray(const float (&values)[3]) {
    return {values[0], values[1], values[2]};
}

void AddState(const plugin::PlayerStateSnapshot& state, PlayerView& view) {
    const auto known = [&state](std::uint8_t bit) { return (state.known & bit) != 0; };
    if (known(plugin::kStatePositionKnown)) {
        view.position = ToArray(state.position);
    }
    if (known(plugin::kStateViewKnown)) {
        view.viewAngles = ToArray(state.viewAngles);
    }
    if (known(plugin::kStateVelocityKnown)) {
        view.velocity = ToArray(state.velocity);
    }
    if (known(plugin::kStateCrouchKnown)) {
        view.crouched = state.crouched;
    }
    if (known(plugin::kStateWeaponKnown)) {
        view.weapon.emplace(state.weapon, ::strnlen(state.weapon, sizeof state.weapon));
    }
    if (known(plugin::kStateObserverKnown)) {
        view.observer = ObserverView{state.observerMode, state.observerTarget};
    }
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
        PlayerView& player = out->players.emplace_back(ToView(snapshot));
        plugin::PlayerStateSnapshot state{};
        if (sdk::CallVirtual<bool>(diagnostics, kDiagnosticsPlayerStateSlot, index, &state)) {
            AddState(state, player);
        }
    }
}

}  // namespace vorelix::sim::host
