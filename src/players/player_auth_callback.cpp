/*
 * Builds by hand the virtual table through which Steam reaches a C++ object, and forwards both of
 * its run slots to the owning PlayerService. Data flows from Steam's raw object pointer, back to
 * the PlayerAuthCallback, then to its owner. MarkRegistered must follow a successful registration,
 * since the destructor relies on that flag as well as the base's own.
 */
#include "players/player_auth_callback.h"

#include <string>
#include <type_traits>

#include "engine/pe/module_export.h"
#include "players/player_service.h"

namespace vorelix::players {
namespace {

// Steam calls these with the callback base, which is the object's first member.
PlayerAuthCallback* FromSteam(void* self) noexcept {
    // Valid only because base_ sits at offset 0, which the constructor's assertions enforce.
    return reinterpret_cast<PlayerAuthCallback*>(self);
}

void VORELIX_GAME_CALL RunCallResult(void* self, void* payload, bool, std::uint64_t) {
    FromSteam(self)->Owner().OnValidateAuthTicketResponse(payload);
}

void VORELIX_GAME_CALL Run(void* self, void* payload) {
    FromSteam(self)->Owner().OnValidateAuthTicketResponse(payload);
}

std::int32_t VORELIX_GAME_CALL Size(void*) {
    return PlayerAuthCallback::kPayloadSize;
}

// The table in slot order (sdk::steam_callback_slot).
const void* const kTable[] = {reinterpret_cast<const void*>(&RunCallResult),
                              reinterpret_cast<const void*>(&Run),
                              reinterpret_cast<const void*>(&Size)};
// Reordering kTable or the slot constants would make Steam call a function with the wrong
// signature, so a mismatch stops the build.
static_assert(sdk::steam_callback_slot::kRunCallResult == 0 &&
              sdk::steam_callback_slot::kRun == 1 && sdk::steam_callback_slot::kSize == 2);

void UnregisterFromSteam(void* object) noexcept {
    std::string error;
    void* unregister =
        engine::FindModuleExport(sdk::kSteamApiModule, sdk::kSteamUnregisterCallbackExport, error);
    // With the export not found, nothing is unregistered and the error text is dropped.
    if (unregister != nullptr) {
        reinterpret_cast<sdk::SteamUnregisterCallbackFn>(unregister)(object);
    }
}

}  // namespace

PlayerAuthCallback::PlayerAuthCallback(PlayerService& owner) noexcept
    : base_{kTable, sdk::kCallbackGameServer, 0}, owner_(&owner) {
    // Checked inside a member because base_ is private.
    static_assert(std::is_standard_layout_v<PlayerAuthCallback>);
    static_assert(offsetof(PlayerAuthCallback, base_) == 0, "Steam reads the object as the base");
}

PlayerAuthCallback::~PlayerAuthCallback() {
    if (registered_) {
        UnregisterFromSteam(&base_);
        registered_ = false;
    }
    // The base's own destruction: Steam may still hold it when its flags say so.
    if ((base_.flags & sdk::kCallbackRegistered) != 0) {
        UnregisterFromSteam(&base_);
    }
}

void PlayerAuthCallback::MarkRegistered() noexcept {
    registered_ = true;
    // Reaches the service's private status_ through its friend declaration.
    owner_->status_.authCallbackRegistered = true;
}

}  // namespace vorelix::players
