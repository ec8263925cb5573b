#pragma once
// NadesDebugMode: the throw debugging a training player switches on from chat. While it is on,
// each analysed throw is read out in chat, a marker stands on its interaction point (touching
// it and pressing E returns there) and the last throw can be exported to the desktop
// application as a debug sample. Every reset of its session raises debugEpoch; sessions,
// exports and their timers carry the epoch they were made under.
//
// The command, the guard every debug operation calls first, the marker touch and the resets
// live in nades_debug_mode.cpp, the readout in nades_debug_readout.cpp and the export with its
// answer and timer in nades_debug_export.cpp. Every chat line goes to the debug player in the
// session's language (Chinese when the locale begins with "zh"). Game thread only; only the
// command may throw (std::bad_alloc, to the chat dispatcher, which records it).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nades/analysis/throw_debug_record.h"
#include "nades/analysis/throw_sample.h"
#include "nades/tools/nades_marker_set.h"
#include "players/player_identity.h"

namespace vorelix::entities {
struct EntityOutputEvent;
}  // namespace vorelix::entities
namespace vorelix::testing {
struct NadesModuleAccess;
}  // namespace vorelix::testing

namespace vorelix::nades {

struct NadesModuleContext;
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

// The debug player's session: what it was made for (a new pawn, map or training session makes
// a new one), the last analysed throw, the export awaiting its answer, the point its marker
// stands on with the marker's two entities (released with the session) and whether the player
// touches the marker.
struct NadesDebugSession {
    players::PlayerRef player;
    std::uint32_t pawnHandle = 0;
    std::uint64_t mapGeneration = 0;
    std::uint64_t trainingSessionId = 0;
    std::uint64_t epoch = 0;
    std::optional<NadesThrowDebugRecord> lastRecord;
    std::optional<PendingDebugExport> pendingExport;
    std::optional<NadesInteractionPoint> interactionPoint;
    std::optional<NadesDebugMarker> marker;
    bool touching = false;
};

class NadesDebugMode {
  public:
    // The longest action description an export carries, in bytes.
    static constexpr std::size_t kMaxActionBytes = 256;
    // How long an export waits for the desktop's answer.
    static constexpr std::int64_t kExportTimeoutNs = 15'000'000'000;
    static constexpr std::string_view kExportRequestPrefix = "native-nades-debug-export-";
    // The point selection's reason when the marker could not be created.
    static constexpr std::string_view kMarkerCreationFailed = "interaction-marker-creation-failed";

    // `markers` makes and removes the marker's entities; it may be constructed after this part
    // (it is not used before the first command).
    NadesDebugMode(NadesModuleContext& ctx, NadesFeatureHost& host, NearThrowGroundProbe& probe,
                   NadesMarkerSet& markers) noexcept;

    // ".nadedebug" and the module word's "nadedebug": `tokens` are the words after the command
    // word, `rest` the text after the first of them.
    void HandleDebugCommand(const players::PlayerRef& player,
                            std::span<const std::string_view> tokens, std::string_view rest);
    // The answer to a word that would change the mode from a player the training player's gate
    // turns away: the refusal the command itself gives a player who is not the debug player.
    void RefuseDebugCommand(const players::PlayerRef& player,
                            std::span<const std::string_view> tokens);
    // True when `player` may use the debug mode now (its session brought up to date).
    bool ActivateDebugInteractionPoint(const players::PlayerRef& player);
    // True when the touched trigger is the debug marker's (the event is consumed).
    bool OnDebugMarkerTouch(const entities::EntityOutputEvent& event, bool touching);
    // Raises debugEpoch, removes the marker's entities and drops the session; `disable` also
    // switches the mode off, forgets the debug player and resets the live throw capture (unless
    // the coordinate capture is armed on the official data).
    void ClearActiveInteraction(bool disable);
    // The marker and its point dropped and the touching flag cleared; the session stays (a new
    // throw of the debug player is being captured).
    void DropInteractionMarker() noexcept;
    // The debug player no longer stands in the marker's trigger.
    void ClearTouching() noexcept;
    // An E press of `player` is the debug mode's: the mode is on and he is the session's player
    // touching its marker.
    bool OwnsUsePress(const players::PlayerRef& player) const noexcept;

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

    // The command's off/clear and on steps.
    void SwitchOff(const players::PlayerRef& player, bool disable, bool chinese);
    void SwitchOn(const players::PlayerRef& player, bool chinese);
    // Resets the live throw capture unless the coordinate capture is armed on the official data.
    void ResetLiveCaptureUnlessCoordinateCapture();
    // The guard's test of the player's Pawn: alive and resolving to a live entity; its handle.
    std::optional<std::uint32_t> LivePawnHandle(const players::PlayerRef& player);
    // The readout's marker step for a throw with a point.
    void PlaceInteractionMarker(const players::PlayerRef& player,
                                const NadesInteractionPoint& point, std::string_view weapon);
    // The export's steps 4 to 9 once every refusal passed; may throw.
    void SendDebugExport(const players::PlayerRef& player, std::string_view action, bool chinese);
    // The export's answer to a player who is not the debug player.
    void RefuseExport(const players::PlayerRef& player, bool chinese);
    // The answer's and the timer's shared checks: the pending export `request_id` of epoch
    // `epoch` still belongs to the current map, session and player; the player.
    std::optional<players::PlayerRef> CurrentPendingExportPlayer(std::string_view request_id,
                                                                 std::uint64_t epoch);
    void Send(const players::PlayerRef& player, std::string_view text) noexcept;
    bool Chinese() const noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    [[maybe_unused]] NearThrowGroundProbe& probe_;
    NadesMarkerSet& markers_;
    bool enabled_ = false;
    std::uint64_t debugEpoch_ = 0;
    std::optional<players::PlayerRef> player_;
    std::optional<NadesDebugSession> session_;
};

}  // namespace vorelix::nades
