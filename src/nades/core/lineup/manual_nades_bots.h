#pragma once
// ManualNadesBots: ".t" and ".ct" add a numbered bot ("VORELIX-BOT[n]") of that side where the
// training player stands, looking where the player looks, with its number floating above it;
// ".kick" removes the bot under the crosshair and ".kickall" every bot. Requests queue and are
// issued to the server one at a time; each manual bot reports the damage and blindness the
// player's grenades cause it.
//
// The server hands out a bot some ticks after it is asked for: a request is queued
// (manual_nades_bots_requests.cpp), issued to the provisioning service once the bot world has
// settled, and every bot that appears afterwards (put in server, spawn, or a scan every 2 ticks)
// becomes a candidate that a claim pass checks for its team and life. The claimed bot is placed
// (manual_nades_bots_placement.cpp) where the requester stood, knife only, with a floating number
// label, and bound; a bound bot that respawns is placed again. Kicks and the clean-up are in
// manual_nades_bots_kick.cpp. Requests expire 10 s after they were queued.
//
// Every pass is a task of the module's scope and dies with it; a pass whose module stopped finds
// an empty queue. Console lines go to the log: "[VORELIX] Nades bot EVENT: DETAIL slot=S
// userId=U". Game thread only; nothing throws.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "entities/entity_token.h"
#include "events/game_event_readers.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/tools/nades_marker_set.h"
#include "players/player_identity.h"

namespace vorelix::training {
class TrainingBotProvisioningService;
}  // namespace vorelix::training
namespace vorelix::testing {
struct NadesModuleAccess;
}  // namespace vorelix::testing

namespace vorelix::nades {

struct ManualNadesBotRequest {
    players::PlayerIdentity requester;  // user id -1
    std::uint8_t team = 0;              // 2 T, 3 CT
    std::array<float, 3> position{};
    std::array<float, 3> placementAngles{};  // {0, yaw, 0}
    std::array<float, 3> viewAngles{};       // {pitch, yaw, 0}
    std::int32_t number = 0;                 // 1..1024
    std::string name;
    std::vector<players::PlayerRef> existingBots;
    std::int64_t createdAt = 0;            // steady nanoseconds
    std::optional<std::int64_t> issuedAt;  // present once requested from the server
};

struct ManualNadesBotCandidate {
    players::PlayerRef bot;
    std::int32_t number = 0;
};

struct ManualNadesBotBinding {
    players::PlayerRef bot;
    players::PlayerIdentity requester;
    std::uint8_t team = 0;
    std::array<float, 3> position{};
    std::array<float, 3> placementAngles{};
    std::array<float, 3> viewAngles{};
    std::int32_t number = 0;
    std::string name;
};

struct ManualNadesBotLabel {
    players::PlayerRef bot;
    entities::EntityToken label;
};

// An element with a slot 0..63 and a session id naming the same slot and session as `player`,
// which must be complete itself.
bool ContainsPlayerRef(std::span<const players::PlayerRef> players,
                       const players::PlayerRef& player) noexcept;

class ManualNadesBots {
  public:
    static constexpr std::string_view kLabelOwner = "business.nades.bot_label";
    // A request lives this long from when it was queued.
    static constexpr std::int64_t kRequestLifetimeNs = 10'000'000'000;
    // Scan, availability, claim and placement passes run this many ticks after being scheduled.
    static constexpr std::uint32_t kPassTicks = 2;
    // The last scan, claim or placement attempt (each counts from 0).
    static constexpr int kLastAttempt = 12;

    ManualNadesBots(NadesModuleContext& context, NadesFeatureHost& host, NadesMarkerSet& markers,
                    training::TrainingBotProvisioningService& bots) noexcept;
    ManualNadesBots(const ManualNadesBots&) = delete;
    ManualNadesBots& operator=(const ManualNadesBots&) = delete;

    // Requests.
    void AddManualNadesBot(const players::PlayerRef& requester, std::uint8_t team) noexcept;
    void SchedulePendingManualNadesBotIssue(std::int64_t delay_ns,
                                            std::string_view reason) noexcept;
    void IssuePendingManualNadesBotRequest(std::string_view reason) noexcept;
    void ExpireManualNadesBotRequests() noexcept;
    void ScheduleManualNadesBotCandidateScan(int scan, std::string_view reason) noexcept;
    void ScheduleManualNadesBotAvailability(const players::PlayerRef& player,
                                            std::string_view reason) noexcept;
    void HandleManualBotLifecycleEvent(const players::PlayerRef& player,
                                       std::string_view reason) noexcept;
    void ScheduleManualNadesBotClaim(const players::PlayerRef& bot, int attempt,
                                     std::string_view reason) noexcept;
    void RefreshRequestBotSnapshot(ManualNadesBotRequest& request) noexcept;
    const ManualNadesBotBinding* FindManualBot(const players::PlayerRef& bot) const noexcept;
    void RemoveManualBotCandidates(const players::PlayerRef& bot) noexcept;
    void NotifyManualBotRequestFailed(const ManualNadesBotRequest& request,
                                      std::string_view text) noexcept;
    static std::string FormatManualBotName(std::int32_t number) noexcept;
    // The module's disconnect of `bot`: its label removed and its binding forgotten.
    void ForgetDisconnectedBot(const players::PlayerRef& bot) noexcept;

    // Kicks and clean-up.
    void KickAimedNadesBot(const players::PlayerRef& player) noexcept;
    void KickAllNadesBots(const players::PlayerRef& player) noexcept;
    void CleanupAllManualBots(bool kick_all, std::string_view reason) noexcept;
    void ReplyNoAimedBot(const players::PlayerRef& player) noexcept;

    // Placement, labels and reports.
    void ScheduleManualNadesBotPlacement(const players::PlayerRef& bot,
                                         ManualNadesBotRequest request, unsigned attempt,
                                         std::string_view reason, bool announce) noexcept;
    bool PlaceManualBot(const players::PlayerRef& bot, const ManualNadesBotRequest& request,
                        bool announce, std::string& error) noexcept;
    void ApplyManualBotName(const players::PlayerRef& bot,
                            const ManualNadesBotRequest& request) noexcept;
    void ConfigureManualBot(std::string_view reason) noexcept;
    void ApplyManualBotQuota(int count) noexcept;
    void CreateManualBotLabel(const players::PlayerRef& bot,
                              const ManualNadesBotRequest& request) noexcept;
    void RemoveManualBotLabel(const players::PlayerRef& bot) noexcept;
    void NotifyManualBotOwner(const ManualNadesBotBinding& binding, std::string_view text) noexcept;
    void ReportManualBotHurt(const events::PlayerHurtEvent& event) noexcept;
    void ReportManualBotBlinded(const events::PlayerBlindEvent& event) noexcept;

    // Requests queued or issued, candidates seen, bots placed or labelled.
    bool HasManualBotWork() const noexcept {
        return !requests_.empty() || issueScheduled_ || !candidates_.empty() ||
               !bindings_.empty() || !labels_.empty();
    }
    const std::deque<ManualNadesBotRequest>& Requests() const noexcept { return requests_; }
    const std::vector<ManualNadesBotCandidate>& Candidates() const noexcept { return candidates_; }
    const std::vector<ManualNadesBotBinding>& Bindings() const noexcept { return bindings_; }
    const std::vector<ManualNadesBotLabel>& Labels() const noexcept { return labels_; }
    bool IssueScheduled() const noexcept { return issueScheduled_; }

    // "[VORELIX] Nades bot EVENT: DETAIL slot=S userId=U" (-1 for a slot outside 0..63 or a user
    // id outside 0..65534).
    static void LogBotEvent(std::string_view event, std::string_view detail, std::int32_t slot,
                            std::int32_t user_id) noexcept;

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    // The passes the Schedule calls run.
    void RunCandidateScan(int scan, std::string_view reason) noexcept;
    void RunClaim(const players::PlayerRef& bot, int attempt, std::string_view reason) noexcept;
    // KickAimedNadesBot's steps; an allocation failure throws std::bad_alloc.
    void KickAimed(const players::PlayerRef& player);
    void RunPlacement(const players::PlayerRef& bot, const ManualNadesBotRequest& request,
                      unsigned attempt, std::string_view reason, bool announce) noexcept;
    // The add's refusal steps; false with `player_error` set (or left empty for no cause).
    bool ReadRequesterPose(const players::PlayerRef& requester, players::PlayerRef& fresh,
                           std::array<float, 3>& position, std::array<float, 3>& angles) noexcept;
    std::int32_t PickRequestNumber() noexcept;
    // The translation of `key` in the session's locale, or `fallback`, with {0}, {1} ... filled.
    std::string Text(std::string_view key, std::string_view fallback,
                     std::span<const std::string_view> arguments = {}) const noexcept;
    void Reply(const players::PlayerRef& player, std::string_view text) noexcept;
    // `bot` resolved again while it is a valid player and not a human; nullopt otherwise.
    static std::optional<players::PlayerRef> ResolveValidBot(players::PlayerService& players,
                                                             const players::PlayerRef& bot,
                                                             std::string& error) noexcept;
    // The binding of the bot an event's slot names; null when it is none of this set's bots.
    const ManualNadesBotBinding* FindEventBot(players::PlayerService& players,
                                              std::int32_t slot) const noexcept;
    // The request's text is sent when its requester is still a connected human.
    bool IsConnectedHuman(const players::PlayerIdentity& player,
                          players::PlayerRef& fresh) noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    NadesMarkerSet& markers_;
    training::TrainingBotProvisioningService& bots_;
    std::deque<ManualNadesBotRequest> requests_;  // front = oldest
    bool issueScheduled_ = false;
    std::vector<ManualNadesBotCandidate> candidates_;
    std::vector<ManualNadesBotBinding> bindings_;
    std::vector<ManualNadesBotLabel> labels_;
};

}  // namespace vorelix::nades
