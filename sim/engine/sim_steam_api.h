#pragma once
// SimSteamApi: steam_api64.dll's callback registry. SteamAPI_RegisterCallback (object, id)
// keeps the object, stores the id in its callback base and sets kCallbackRegistered in its
// flags; SteamAPI_UnregisterCallback (object) forgets it and clears that flag, as Steam does
// (also for an object it did not hold). Objects are held, never owned: an object must be
// unregistered before it goes.
//
// Delivery calls, in registration order, the kRun slot (game convention, the object and the
// payload) of every registered object whose callback id is the delivered one, on the caller's
// thread: the game thread, where Steam runs its callbacks. An object unregistered by an
// earlier callback of the same delivery is not called. One at a time (the exports carry no
// context). Game thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/game_abi.h"
#include "sdk/steam_api.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"

namespace vorelix::sim::engine {

class SimSteamApi {
  public:
    // Binds steam_api64.dll's SteamAPI_RegisterCallback and SteamAPI_UnregisterCallback.
    static void BindImports(game::GameImportTable& imports);

    SimSteamApi() = default;
    SimSteamApi(const SimSteamApi&) = delete;
    SimSteamApi& operator=(const SimSteamApi&) = delete;

    // The registered objects, in registration order.
    const std::vector<void*>& Registered() const noexcept { return registered_; }

    // Delivers ValidateAuthTicketResponse (id 143, 20 bytes): `steamId` at 0, `code` at 8 and
    // `steamId` again as the owner at 12. Returns how many objects it reached.
    std::size_t DeliverAuthTicketResponse(std::uint64_t steam_id, std::int32_t code);

  private:
    static VORELIX_GAME_CALL void RegisterCallback(void* callback, std::int32_t id);
    static VORELIX_GAME_CALL void UnregisterCallback(void* callback);

    std::vector<void*> registered_;
    game::ImportTarget<SimSteamApi> imports_{*this, "Another simulated engine is running."};
};

}  // namespace vorelix::sim::engine
