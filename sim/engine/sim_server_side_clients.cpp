#include "sim/engine/sim_server_side_clients.h"

#include "sim/server/sim_server.h"

namespace vorelix::sim::engine {
namespace {

SimServerSideClients* LiveServerSideClients() noexcept {
    return game::ImportTarget<SimServerSideClients>::Current();
}

}  // namespace

void SimServerSideClients::BindImports(game::GameImportTable& imports) {
    imports.Bind("engine2.dll", "CNetworkGameServer_GetMaxClients", &GetMaxClients);
    imports.Bind("engine2.dll", "CServerSideClientBase_SetName", &SetName);
}

SimServerSideClients::SimServerSideClients(const void* const* game_server_table,
                                           const void* const* client_table)
    : clientTable_(client_table) {
    gameServer_.vtable = game_server_table;
    gameServer_.clients = list_.data();
}

SimServerSideClients::~SimServerSideClients() = default;

void SimServerSideClients::Observe(const server::SimServer& server) {
    for (std::int32_t slot = 0; slot < kMaxClients; ++slot) {
        Refresh(server, slot);
    }
    Relist();
}

void SimServerSideClients::ObserveSlot(const server::SimServer& server, std::int32_t slot) {
    if (slot >= 0 && slot < kMaxClients && Refresh(server, slot)) {
        Relist();
    }
}

bool SimServerSideClients::Refresh(const server::SimServer& server, std::int32_t slot) {
    const server::SimClient* client = server.Client(slot);
    std::unique_ptr<Record>& record = records_[slot];
    if (client == nullptr) {
        const bool had = record != nullptr;
        record.reset();
        return had;
    }
    if (record && record->userId == client->userId) {
        return false;
    }
    record = std::make_unique<Record>();
    record->name = client->name;
    record->userId = client->userId;
    record->steamId = client->steamId;
    record->object.vtable = clientTable_;
    record->object.playerSlot = slot;
    record->object.name = record->name.c_str();
    return true;
}

void SimServerSideClients::Relist() noexcept {
    std::int32_t count = 0;
    for (std::int32_t slot = 0; slot < kMaxClients; ++slot) {
        list_[slot] = records_[slot] ? &records_[slot]->object : nullptr;
        if (list_[slot] != nullptr) {
            count = slot + 1;
        }
    }
    gameServer_.clientCount = count;
}

game::Engine2ServerSideClient* SimServerSideClients::Client(std::int32_t slot) noexcept {
    if (slot < 0 || slot >= kMaxClients || !records_[slot]) {
        return nullptr;
    }
    return &records_[slot]->object;
}

bool SimServerSideClients::Rename(std::int32_t slot, std::string_view name) {
    if (slot < 0 || slot >= kMaxClients || !records_[slot]) {
        return false;
    }
    Record& record = *records_[slot];
    record.name.assign(name);
    record.object.name = record.name.c_str();
    return true;
}

bool SimServerSideClients::Authenticated(std::int32_t slot) const noexcept {
    return slot >= 0 && slot < kMaxClients && records_[slot] && records_[slot]->authenticated;
}

bool SimServerSideClients::SetAuthenticated(std::uint64_t steam_id, bool authenticated) noexcept {
    bool found = false;
    for (const std::unique_ptr<Record>& record : records_) {
        if (record && steam_id != 0 && record->steamId == steam_id) {
            record->authenticated = authenticated;
            found = true;
        }
    }
    return found;
}

const std::uint64_t* SimServerSideClients::SteamId(std::int32_t slot) const noexcept {
    if (slot < 0 || slot >= kMaxClients || !records_[slot] || records_[slot]->steamId == 0) {
        return nullptr;
    }
    return &records_[slot]->steamId;
}

SimServerSideClients::Record* SimServerSideClients::RecordOf(const void* client) noexcept {
    for (const std::unique_ptr<Record>& record : records_) {
        if (record && &record->object == client) {
            return record.get();
        }
    }
    return nullptr;
}

// The bodies below serve the live clients.

std::int32_t SimServerSideClients::GetMaxClients(void*) {
    const SimServerSideClients* live = LiveServerSideClients();
    return live != nullptr ? live->clientLimit_ : 0;
}

void SimServerSideClients::SetName(void* self, const char* name) {
    SimServerSideClients* live = LiveServerSideClients();
    if (live == nullptr) {
        return;
    }
    ++live->setNameCalls_;
    Record* record = live->RecordOf(self);
    if (live->ignoreSetName_ || record == nullptr || name == nullptr) {
        return;
    }
    // The engine keeps what it is given; it never throws into the caller.
    try {
        record->name.assign(name);
        record->object.name = record->name.c_str();
    } catch (...) {
    }
}

}  // namespace vorelix::sim::engine
