#include "sim/engine/sim_steam_game_server.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace vorelix::sim::engine {
namespace {

SimSteamGameServer* LiveSteamGameServer() noexcept {
    return game::ImportTarget<SimSteamGameServer>::Current();
}

}  // namespace

void SimSteamGameServer::BindImports(game::GameImportTable& imports) {
    imports.Bind(sdk::kSteamApiModule, sdk::kSteamContextInitExport, &ContextInit);
    imports.Bind(sdk::kSteamApiModule, sdk::kSteamGameServerGetHSteamUserExport, &GetHSteamUser);
    imports.Bind(sdk::kSteamApiModule, sdk::kSteamFindOrCreateGameServerInterfaceExport,
                 &FindOrCreateGameServerInterface);
    imports.Bind(sdk::kSteamApiModule, "CSteamGameServer_BUpdateUserData", &UpdateUserData);
    imports.Bind("server.dll", "CSource2GameClients_GetPlayerScore", &GetPlayerScore);
}

void SimSteamGameServer::SetScore(std::int32_t slot, std::int32_t score) noexcept {
    if (slot >= 0 && static_cast<std::size_t>(slot) < scores_.size()) {
        scores_[static_cast<std::size_t>(slot)] = score;
    }
}

void SimSteamGameServer::BoundUserDataCalls(std::size_t most) noexcept {
    mostCalls_ = most;
    MakeRoomForCalls(0);
}

void SimSteamGameServer::MakeRoomForCalls(std::size_t room) noexcept {
    if (mostCalls_ == 0 || calls_.size() + room <= mostCalls_) {
        return;
    }
    const std::size_t dropped = std::min(calls_.size(), calls_.size() + room - mostCalls_);
    calls_.erase(calls_.begin(), calls_.begin() + static_cast<std::ptrdiff_t>(dropped));
    droppedCalls_ += dropped;
}

// The bodies below serve the live object.

void* SimSteamGameServer::ContextInit(sdk::SteamContextRecord* record) {
    SimSteamGameServer* live = LiveSteamGameServer();
    if (live == nullptr || record == nullptr) {
        return nullptr;
    }
    if (record->counter != live->counter_) {
        ++live->initialisations_;
        if (record->initialise != nullptr) {
            record->initialise(&record->context);
        }
        record->counter = live->counter_;
    }
    return &record->context;
}

std::int32_t SimSteamGameServer::GetHSteamUser() {
    return LiveSteamGameServer() != nullptr ? kGameServerUser : 0;
}

void* SimSteamGameServer::FindOrCreateGameServerInterface(std::int32_t user, const char* version) {
    SimSteamGameServer* live = LiveSteamGameServer();
    if (live == nullptr || !live->available_ || user != kGameServerUser || version == nullptr ||
        std::string_view(version) != sdk::kSteamGameServerVersion) {
        return nullptr;
    }
    return live->Object();
}

bool SimSteamGameServer::UpdateUserData(void*, std::uint64_t steam_id, const char* name,
                                        std::uint32_t score) {
    SimSteamGameServer* live = LiveSteamGameServer();
    if (live == nullptr) {
        return false;
    }
    const bool result = !live->refuse_;
    // Nothing unwinds into game code: a call that cannot be recorded is still answered.
    try {
        live->MakeRoomForCalls(1);
        live->calls_.push_back({steam_id, name != nullptr ? name : "", score, result});
    } catch (...) {
    }
    return result;
}

std::int32_t SimSteamGameServer::GetPlayerScore(void*, std::int32_t slot) {
    SimSteamGameServer* live = LiveSteamGameServer();
    if (live == nullptr || slot < 0 || static_cast<std::size_t>(slot) >= live->scores_.size()) {
        return 0;
    }
    return live->scores_[static_cast<std::size_t>(slot)];
}

}  // namespace vorelix::sim::engine
