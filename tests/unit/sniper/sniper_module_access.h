#pragma once
// SniperModuleAccess: what the Sniper module's tests reach that no entry point reaches in this
// build (the round flow, the duel and the replay start that call these come with later work).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sniper/sniper_module.h"

namespace vorelix::sniper {

struct SniperModuleAccess {
    static void SetRoundState(SniperModule& m, SniperRoundState state) { m.SetRoundState(state); }
    static const std::optional<std::string>& FlowState(const SniperModule& m) {
        return m.payload_.flowState;
    }
    // The pawn the user-command slots observe, as the input binding sets it (0 unbinds).
    static void SetInputKey(SniperModule& m, std::uint64_t pawn) {
        m.input_.inputKey.store(pawn);
        m.UpdateMovementArm();
    }
    static bool MovementArmed(const SniperModule& m) { return m.input_.movementArmed.load(); }
    static PointCrouchInputState& CrouchInput(SniperModule& m) { return m.crouchInput_; }
    static void SetBotAiDifficulty(SniperModule& m, std::int64_t level) {
        m.botAiDifficulty_ = level;
    }
    static bool ApplyBotAiProfile(SniperModule& m, std::string& error) {
        return m.ApplyBotAiProfile(error);
    }
    static void SetBotShootingGate(SniperModule& m, bool enabled, std::string_view reason) {
        m.SetBotShootingGate(enabled, reason);
    }
    static void PublishProgress(SniperModule& m, std::int32_t percent, std::string_view text) {
        m.PublishProgress(percent, text);
    }
    static void LogEvent(const SniperModule& m, std::string_view code, std::string_view detail) {
        m.LogEvent(code, detail);
    }
    static void SendChatText(SniperModule& m, std::int32_t slot, std::string_view text) {
        m.SendChatText(slot, text);
    }
    static void SendCenterText(SniperModule& m, std::int32_t slot, std::string_view text) {
        m.SendCenterText(slot, text);
    }
    static std::string ResolveLocale(const SniperModule& m,
                                     const training::StartTrainingPayload& payload) {
        return m.ResolveLocale(payload);
    }
};

}  // namespace vorelix::sniper
