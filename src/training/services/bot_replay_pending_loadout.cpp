// Loadout and weapon steps of the playback service that leave the bot as it is: the loadout is a
// success with nothing given, no prepared loadout is ever current and the weapon steps do
// nothing.

#include "training/services/bot_replay_playback_service.h"

namespace vorelix::training {

void BotReplayPlaybackService::ReconcileLoadout(const players::PlayerIdentity& /*bot*/,
                                                const BotReplayRecording& /*recording*/,
                                                std::string& error) noexcept {
    error.clear();
}

bool BotReplayPlaybackService::IsPreparedLoadoutCurrent(
    const players::PlayerIdentity& /*bot*/, const BotReplayRecording& /*recording*/) noexcept {
    return false;
}

void BotReplayPlaybackService::ReconcileWeaponInventory(
    const players::PlayerIdentity& /*bot*/, const BotReplayFrame& /*frame*/,
    std::uint64_t /*frame_index*/, BotReplayPlaybackSession& /*session*/) noexcept {}

void BotReplayPlaybackService::RecordPreparedWeapon(const players::PlayerIdentity& /*bot*/,
                                                    std::string_view /*name*/,
                                                    std::uint32_t /*handle*/) noexcept {}

}  // namespace vorelix::training
