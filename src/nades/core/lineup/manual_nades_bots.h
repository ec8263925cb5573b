#pragma once
// ManualNadesBots: ".t" and ".ct" add a numbered bot ("VORELIX-BOT[n]") of that side where the
// training player stands, looking where the player looks, with its number floating above it;
// ".kick" removes the bot under the crosshair and ".kickall" every bot. Requests queue and are
// issued to the server one at a time; each manual bot reports the damage and blindness the
// player's grenades cause it.
//
// Its operations answer neutrally until the manual bots are written: no request is queued, no
// bot is found or placed (false) and nothing is kicked or cleaned up.
//
// Game thread only; nothing throws.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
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

class ManualNadesBots {
  public:
    static constexpr std::string_view kLabelOwner = "business.nades.bot_label";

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

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] NadesMarkerSet& markers_;
    [[maybe_unused]] training::TrainingBotProvisioningService& bots_;
    std::deque<ManualNadesBotRequest> requests_;  // front = oldest
    bool issueScheduled_ = false;
    std::vector<ManualNadesBotCandidate> candidates_;
    std::vector<ManualNadesBotBinding> bindings_;
    std::vector<ManualNadesBotLabel> labels_;
};

}  // namespace vorelix::nades
