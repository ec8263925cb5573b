#pragma once
// The Nades module's navigation state: the lineup spot the training player is at, the lineup
// chosen in each spot, the triggers he touched, the lineup he was teleported to, the multi-item
// menu he has open and the key state of his input drain. Plain values owned by the module; game
// thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nades/core/nades_ctrl_press_sequence.h"
#include "nades/tools/cluster_proximity.h"
#include "nades/tools/nades_math.h"
#include "players/player_identity.h"

namespace vorelix::nades {

// The lineup the player was last teleported to. It answers queries only in the map generation
// and session it was stored in.
struct NadesSelectedLineupPose {
    std::string lineupId;
    players::PlayerRef player;
    std::uint64_t mapGeneration = 0;
    std::uint64_t sessionId = 0;
    // With z already lowered by the teleport's height offset.
    NadesFloatVector3 position;
    bool hasReplay = false;
};

// The multi-item menu the player has open: for which cluster, and its page.
struct NadesMultiItemMenuState {
    std::uint64_t cluster = 0;
    bool open = false;
    std::uint64_t page = 0;

    void Close() noexcept {
        open = false;
        page = 0;
    }
};

struct NadesNavigationState {
    NadesClusterSelection activeCluster;
    // The lineup chosen in the active cluster; may be empty.
    std::string selectedLineupId;
    // Per loaded cluster, the index of its chosen item.
    std::vector<std::uint64_t> clusterItemSelection;
    // Clusters whose trigger the player touched, in touch order, each once.
    std::vector<std::uint64_t> touchedClusters;
    std::optional<NadesSelectedLineupPose> selectedPose;
    NadesMultiItemMenuState multiItemMenu;

    // The input drain's pending Ctrl run and the moment before which E presses are ignored
    // (steady-clock nanoseconds).
    NadesCtrlPressSequence ctrlPressSequence;
    std::int64_t useIgnoredUntilNs = 0;
};

}  // namespace vorelix::nades
