#pragma once
// CoordinateCapture: while the desktop switches it on, a throw the training player makes from a
// lineup it teleported to is assembled into a capture (the ground interaction point of the
// release and the point where the grenade took effect), kept until the player confirms it with
// ".save", and sent to the desktop as a save request, resent until it is answered.
//
// The capture follows one lineup (the target, chosen by the E teleport) through one throw (the
// candidate): its projectile is claimed by a watch running every 2 ticks (made 0.04 s before to
// 0.125 s after the throw, within 250 ms; everything within 20 s), the finished live throw gives
// the ground interaction point and the projectile's detonation the effect point. A molotov counts
// only while it is the player's sole fire grenade. The complete capture becomes the pending save
// (coordinate_capture_save.cpp), sent on ".save" and resent every 15 s, failed after the third
// send. Every entry re-checks the enabled flag and the capture, map and session generations, so
// that late events and tasks do nothing.
//
// Game thread only; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "events/game_event_readers.h"
#include "nades/analysis/throw_debug_record.h"
#include "nades/analysis/throw_sample.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_module_context.h"
#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/projectile_schema_fields.h"
#include "players/player_identity.h"

namespace vorelix::testing {
struct NadesModuleAccess;
}  // namespace vorelix::testing

namespace vorelix::nades {

struct CoordinateCaptureTarget {
    std::string positionId;
    std::string mapId;
    std::string grenadeKind;  // "smoke", "flash", "grenade" or "molotov"
    std::string expectedUpdatedAt;
    players::PlayerRef player;
    std::int32_t pawnHandle = -1;
    std::int64_t captureGeneration = 0;
    std::int64_t mapGeneration = 0;
    std::int64_t sessionGeneration = 0;
};

struct CoordinateCaptureCandidate {
    std::string captureId;  // "coord-<prefix>-<counter>"
    std::string positionId;
    std::string mapId;
    std::string grenadeKind;
    std::string expectedUpdatedAt;
    std::string weaponName;
    players::PlayerRef player;
    std::int32_t pawnHandle = -1;
    std::int32_t projectileHandle = -1;
    std::int64_t windowGeneration = 0;
    std::int64_t throwSequence = 0;
    std::optional<std::int32_t> claimedHandle;
    std::optional<NadesInteractionPoint> interactionPoint;
    std::array<double, 3> effectPosition{};
    bool hasEffectPosition = false;
    std::string effectKind;  // "smoke_detonation", ...
    bool interactionResolved = false;
    float throwServerTime = 0.0F;
    std::int64_t captureGeneration = 0;
    std::int64_t mapGeneration = 0;
    std::int64_t sessionGeneration = 0;
    std::int64_t createdAt = 0;  // steady nanoseconds
    bool fireCheckPassed = false;
};

struct PendingCoordinateSave {
    CoordinateCaptureCandidate capture;
    std::string requestId;  // captureId + "-save"
    std::string payload;    // built once, resent unchanged
    std::int64_t sentAt = 0;
    std::int32_t attempts = 0;
    bool inFlight = false;  // confirmed with ".save"
};

// A lineup id the capture takes: 36 characters, '-' at 8, 13, 18 and 23, hex digits elsewhere.
bool IsCaptureLineupId(std::string_view id) noexcept;

class CoordinateCapture {
  public:
    static constexpr std::size_t kMaxClaimedProjectiles = 32;
    static constexpr std::uint32_t kWatchTicks = 2;
    // The claim window around the throw's server time, in seconds.
    static constexpr float kClaimEarliest = -0.04F;
    static constexpr float kClaimLatest = 0.125F;
    // Steady nanoseconds: the claim's limit, the capture's and the save's resend interval.
    static constexpr std::int64_t kClaimLimitNs = 250'000'000;
    static constexpr std::int64_t kCaptureLimitNs = 20'000'000'000;
    static constexpr std::int64_t kResendNs = 15'000'000'000;
    static constexpr std::int32_t kMaxSends = 3;
    static constexpr std::int32_t kFailedAttempts = 4;
    static constexpr std::size_t kMaxFireGrenades = 256;

    CoordinateCapture(NadesModuleContext& context, NadesFeatureHost& host,
                      ProjectileSchemaFields& fields) noexcept;
    CoordinateCapture(const CoordinateCapture&) = delete;
    CoordinateCapture& operator=(const CoordinateCapture&) = delete;

    void HandleCoordinateCaptureConfig(std::string_view payload) noexcept;
    void SelectCaptureTarget(const players::PlayerRef& player, const NadesItem& lineup) noexcept;
    void RecordCaptureThrow(const players::PlayerRef& thrower, std::string_view weapon) noexcept;
    void OnCaptureGrenadeDetonated(std::int32_t user_id, std::int32_t entity_index, float x,
                                   float y, float z, std::string_view grenade_kind,
                                   std::string_view effect_kind) noexcept;
    void OnMolotovDetonate(const events::PositionEvent& event) noexcept;
    // The finished live throw: its interaction point and projectile for the candidate.
    void BuildCaptureSaveCandidate(const NadesThrowDebugRecord& record) noexcept;
    // The candidate holds `projectile_handle` for the live capture's pending throw (its window,
    // sequence, player and pawn) in the current map and session.
    bool IsCandidateProjectile(std::uint32_t projectile_handle) const noexcept;
    // Schedules the watch unless it runs; when it cannot, the candidate and the save are dropped.
    void EnsureCoordinateCaptureWatch() noexcept;
    // The live capture was reset: the candidate and a save not yet confirmed go with it.
    void DropUnsentCapture() noexcept;
    // Clears the capture's target, candidate, pending save, claims and watch; the enabled flag
    // too when `clear_enabled`. Unless the debug mode is on, the live throw capture is reset too.
    void ResetCoordinateCapture(bool clear_enabled) noexcept;

    // The save exchange.
    void PrepareCoordinateSaveRequest() noexcept;
    void HandleSaveCommand(const players::PlayerRef& player) noexcept;
    void SendCoordinateSaveRequest() noexcept;
    void HandleCoordinateSaveResponse(std::string_view payload) noexcept;

    // Enabled, with a target.
    bool IsCaptureArmed() const noexcept { return captureEnabled_ && target_.has_value(); }
    bool Enabled() const noexcept { return captureEnabled_; }
    std::int64_t Generation() const noexcept { return captureGeneration_; }
    const std::optional<CoordinateCaptureTarget>& Target() const noexcept { return target_; }
    const std::optional<CoordinateCaptureCandidate>& Candidate() const noexcept {
        return candidate_;
    }
    const std::optional<PendingCoordinateSave>& PendingSave() const noexcept {
        return pendingSave_;
    }

    std::uint64_t WatchTaskId() const noexcept { return watchTaskId_; }
    const std::deque<std::int32_t>& ClaimedProjectiles() const noexcept {
        return claimedProjectiles_;
    }

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    void TickCoordinateCaptureWatch() noexcept;
    // The candidate's part of a pass; false when the pass ends at once.
    bool WatchCandidate() noexcept;
    void RunSaveRetryStep() noexcept;
    bool IsSoleActiveFireGrenade(const CoordinateCaptureCandidate& candidate,
                                 bool require_own) const noexcept;
    void RecordCaptureEffectPoint(double x, double y, double z,
                                  std::string_view effect_kind) noexcept;
    void CancelWatch() noexcept;
    bool HasCurrentGenerations(std::int64_t capture, std::int64_t map,
                               std::int64_t session) const noexcept;
    bool IsCurrent(const CoordinateCaptureCandidate& candidate) const noexcept {
        return HasCurrentGenerations(candidate.captureGeneration, candidate.mapGeneration,
                                     candidate.sessionGeneration);
    }
    // The player's Pawn handle now; -1 when it does not resolve.
    std::int32_t PawnHandleOf(const players::PlayerRef& player) const noexcept;
    void Reply(const players::PlayerRef& player, std::string_view key,
               std::string_view fallback) noexcept;
    // The English or, for a "zh" session locale, the Chinese text.
    void ReplyBilingual(const players::PlayerRef& player, std::string_view english,
                        std::string_view chinese) noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    ProjectileSchemaFields& fields_;
    bool captureEnabled_ = false;
    std::int64_t captureGeneration_ = 0;
    std::string captureIdPrefix_;  // made with the first candidate
    std::int64_t captureIdCounter_ = 0;
    std::optional<CoordinateCaptureTarget> target_;
    std::optional<CoordinateCaptureCandidate> candidate_;
    std::optional<PendingCoordinateSave> pendingSave_;
    std::uint64_t watchTaskId_ = 0;
    std::deque<std::int32_t> claimedProjectiles_;
};

}  // namespace vorelix::nades
