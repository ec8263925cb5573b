#pragma once
// PlayerAuthCallback: the object Steam calls back with the game-server callback 143 (the
// auth-ticket validation response) on behalf of a PlayerService. It starts with the callback
// base as Steam lays it out (sdk/steam_api.h): its own virtual table in the game convention,
// the game-server flag, the callback id; slot kRun and slot kRunCallResult both hand the payload
// to the owner's OnValidateAuthTicketResponse, slot kSize answers 20.
//
// The PlayerService creates it at Initialize and owns it. It is allocated with the plug-in's
// operator new, which is the engine's allocator while the plug-in has bound it
// (plugin/host/engine_allocator.h), so Steam sees an object of the engine's heap. Registering it
// is the plug-in's Steam-activation step: it hands `SteamObject()` to SteamAPI_RegisterCallback
// with kValidateAuthTicketResponseId and then calls `MarkRegistered`. Destruction undoes both:
// when `MarkRegistered` was called, steam_api64's SteamAPI_UnregisterCallback (found through
// FindModuleExport) is called and the flag cleared; then, while the base's own flags still say
// registered, it is called once more. Game thread only; nothing here throws.

#include <cstddef>
#include <cstdint>

#include "sdk/steam_api.h"

namespace vorelix::players {

class PlayerService;

class PlayerAuthCallback {
  public:
    static constexpr std::int32_t kPayloadSize =
        static_cast<std::int32_t>(sdk::kValidateAuthTicketResponseSize);

    // The base carries the game-server flag and no callback id yet.
    explicit PlayerAuthCallback(PlayerService& owner) noexcept;
    ~PlayerAuthCallback();
    PlayerAuthCallback(const PlayerAuthCallback&) = delete;
    PlayerAuthCallback& operator=(const PlayerAuthCallback&) = delete;

    // The address Steam registers and calls: the callback base.
    void* SteamObject() noexcept { return &base_; }
    const sdk::SteamCallbackBase& Base() const noexcept { return base_; }
    PlayerService& Owner() const noexcept { return *owner_; }

    // Steam accepted the object: it is unregistered when released, and the owner's status
    // reports `authCallbackRegistered`.
    void MarkRegistered() noexcept;
    bool IsRegistered() const noexcept { return registered_; }

  private:
    // Kept first: Steam reads the object as the base.
    sdk::SteamCallbackBase base_;
    PlayerService* owner_;
    bool registered_ = false;
};

}  // namespace vorelix::players
