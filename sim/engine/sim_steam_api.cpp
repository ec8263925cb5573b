#include "sim/engine/sim_steam_api.h"

#include <algorithm>
#include <cstring>

namespace vorelix::sim::engine {
namespace {

SimSteamApi* LiveSteamApi() noexcept {
    return game::ImportTarget<SimSteamApi>::Current();
}

sdk::SteamCallbackBase& Base(void* callback) noexcept {
    return *static_cast<sdk::SteamCallbackBase*>(callback);
}

}  // namespace

void SimSteamApi::BindImports(game::GameImportTable& imports) {
    imports.Bind(sdk::kSteamApiModule, sdk::kSteamRegisterCallbackExport, &RegisterCallback);
    imports.Bind(sdk::kSteamApiModule, sdk::kSteamUnregisterCallbackExport, &UnregisterCallback);
}

std::size_t SimSteamApi::DeliverAuthTicketResponse(std::uint64_t steam_id, std::int32_t code) {
    std::array<std::uint8_t, sdk::kValidateAuthTicketResponseSize> payload{};
    std::memcpy(payload.data() + sdk::kAuthResponseSteamIdOffset, &steam_id, sizeof(steam_id));
    std::memcpy(payload.data() + sdk::kAuthResponseCodeOffset, &code, sizeof(code));
    std::memcpy(payload.data() + sdk::kAuthResponseCodeOffset + sizeof(code), &steam_id,
                sizeof(steam_id));
    // A copy: the list must not change under the calls, whatever a callback does.
    const std::vector<void*> targets = registered_;
    std::size_t reached = 0;
    for (void* callback : targets) {
        const bool stillRegistered =
            std::find(registered_.begin(), registered_.end(), callback) != registered_.end();
        if (!stillRegistered || Base(callback).callbackId != sdk::kValidateAuthTicketResponseId) {
            continue;
        }
        ++reached;
        sdk::VirtualSlot<sdk::SteamCallbackRunFn>(callback, sdk::steam_callback_slot::kRun)(
            callback, payload.data());
    }
    return reached;
}

// The bodies below serve the live registry.

void SimSteamApi::RegisterCallback(void* callback, std::int32_t id) {
    SimSteamApi* live = LiveSteamApi();
    if (live == nullptr || callback == nullptr) {
        return;
    }
    Base(callback).callbackId = id;
    Base(callback).flags |= sdk::kCallbackRegistered;
    try {
        if (std::find(live->registered_.begin(), live->registered_.end(), callback) ==
            live->registered_.end()) {
            live->registered_.push_back(callback);
        }
    } catch (...) {
        // No memory: the object stays unregistered, as a failed registration leaves it.
        Base(callback).flags =
            static_cast<std::uint8_t>(Base(callback).flags & ~sdk::kCallbackRegistered);
    }
}

void SimSteamApi::UnregisterCallback(void* callback) {
    SimSteamApi* live = LiveSteamApi();
    if (live == nullptr || callback == nullptr) {
        return;
    }
    Base(callback).flags =
        static_cast<std::uint8_t>(Base(callback).flags & ~sdk::kCallbackRegistered);
    std::erase(live->registered_, callback);
}

}  // namespace vorelix::sim::engine
