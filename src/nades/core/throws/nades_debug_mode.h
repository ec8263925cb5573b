#pragma once
// NadesDebugMode: the throw debugging a training player switches on from chat. While it is on,
// each analysed throw is read out in chat, a marker stands on its interaction point (touching
// it and pressing E returns there) and the last throw can be exported to the desktop
// application as a debug sample. Every reset of its session raises debugEpoch; sessions,
// exports and their timers carry the epoch they were made under.
//
// Its operations answer neutrally until the debug mode is built: the mode stays off, no player
// may use it, no marker is touched, nothing is read out or exported. Game thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nades/analysis/throw_sample.h"
#include "players/player_identity.h"

namespace vorelix::entities {
struct EntityOutputEvent;
}  // namespace vorelix::entities
namespace vorelix::testing {
struct NadesModuleAccess;
}  // namespace vorelix::testing

namespace vorelix::nades {

struct NadesModuleContext;
struct NadesThrowDebugRecord;
class NadesFeatureHost;
class NearThrowGroundProbe;

// An export sent to the desktop application and not answered yet.
struct PendingDebugExport {
    std::string requestId;
    players::PlayerRef player;
    std::uint64_t mapGeneration = 0;
    std::uint64_t trainingSessionId = 0;
    std::uint64_t epoch = 0;
};

// The debug player's session: what it was made for, the export awaiting its answer, the point
// its marker stands on and whether the player touches the marker. The last analysed throw and
// the marker's entities join it with the readout.
struct NadesDebugSession {
    players::PlayerRef player;
    std::uint32_t pawnHandle = 0;
    std::uint64_t mapGeneration = 0;
    std::uint64_t trainingSessionId = 0;
    std::uint64_t epoch = 0;
    std::optional<PendingDebugExport> pendingExport;
    std::optional<NadesInteractionPoint> interactionPoint;
    bool touching = false;
};

class NadesDebugMode {
  public:
    NadesDebugMode(NadesModuleContext& ctx, NadesFeatureHost& host,
                   NearThrowGroundProbe& probe) noexcept;

    // ".nadedebug" and the module word's "nadedebug": `tokens` are the words after the command
    // word, `rest` the text after the first of them.
    void HandleDebugCommand(const players::PlayerRef& player,
                            std::span<const std::string_view> tokens, std::string_view rest);
    // True when `player` may use the debug mode now (its session brought up to date).
    bool ActivateDebugInteractionPoint(const players::PlayerRef& player);
    // True when the touched trigger is the debug marker's (the event is consumed).
    bool OnDebugMarkerTouch(const entities::EntityOutputEvent& event, bool touching);
    // Raises debugEpoch and drops the session; `disable` also switches the mode off and forgets
    // the debug player.
    void ClearActiveInteraction(bool disable);

    // Readout: the chat lines of one analysed throw and its marker.
    void PresentThrowDebugReadout(const players::PlayerRef& player,
                                  const NadesThrowDebugRecord& record,
                                  bool next_creation_time_known);

    // Export: sends the last throw as "nades-debug-export-request"; the desktop's answer and the
    // timer that gives up on it.
    void ExportNadeDebugThrow(const players::PlayerRef& player, std::string_view action);
    void HandleDebugExportResponse(std::string_view payload);
    void ExportNadeDebugThrowTask(std::string_view request_id, std::uint64_t epoch);

    bool IsOn() const noexcept { return enabled_; }
    std::uint64_t DebugEpoch() const noexcept { return debugEpoch_; }
    const std::optional<players::PlayerRef>& DebugPlayer() const noexcept { return player_; }
    const std::optional<NadesDebugSession>& Session() const noexcept { return session_; }

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] NearThrowGroundProbe& probe_;
    bool enabled_ = false;
    std::uint64_t debugEpoch_ = 0;
    std::optional<players::PlayerRef> player_;
    std::optional<NadesDebugSession> session_;
};

}  // namespace vorelix::nades
