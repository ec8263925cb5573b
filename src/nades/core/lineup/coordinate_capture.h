#pragma once
// CoordinateCapture: while the desktop switches it on, a throw the training player makes from a
// lineup it teleported to is assembled into a capture (the ground interaction point of the
// release and the point where the grenade took effect), kept until the player confirms it with
// ".save", and sent to the desktop as a save request, resent until it is answered.
//
// Its operations answer neutrally until the capture is written: the capture is never armed, no
// target, candidate or save is made, and the desktop's messages change nothing.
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

class CoordinateCapture {
  public:
    static constexpr std::size_t kMaxClaimedProjectiles = 32;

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
    void EnsureCoordinateCaptureWatch() noexcept;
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

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] ProjectileSchemaFields& fields_;
    bool captureEnabled_ = false;
    std::int64_t captureGeneration_ = 0;
    [[maybe_unused]] std::string captureIdPrefix_;  // made with the first candidate
    [[maybe_unused]] std::int64_t captureIdCounter_ = 0;
    std::optional<CoordinateCaptureTarget> target_;
    std::optional<CoordinateCaptureCandidate> candidate_;
    std::optional<PendingCoordinateSave> pendingSave_;
    [[maybe_unused]] std::uint64_t watchTaskId_ = 0;
    [[maybe_unused]] std::deque<std::int32_t> claimedProjectiles_;
};

}  // namespace vorelix::nades
