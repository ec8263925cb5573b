/*
 * Holds the table of engine interfaces together with the pointers bound to them. Each object
 * copies the constant table, and Set fills in a pointer and its resolved flag together, so the two
 * agree until Reset clears both. Readiness is then a scan of the flags.
 */
#include "engine/server/engine_interfaces.h"

namespace vorelix::engine {
namespace {

// A row's position must equal its EngineInterfaceId value, because IndexOf uses the id directly as
// the array index: kSchemaSystem is 4 and reads the fifth row.
constexpr std::array<EngineInterfaceEntry, kEngineInterfaceCount> kEntries = {{
    {0, "ICvar", "VEngineCvar007", "engine", true, false},
    {1, "IVEngineServer2", "Source2EngineToServer001", "engine", true, false},
    {2, "IServerGameDLL", "Source2Server001", "server", true, false},
    {3, "IGameResourceService", "GameResourceServiceServerV001", "engine", true, false},
    {4, "ISchemaSystem", "SchemaSystem_001", "schemasystem", true, false},
    {5, "INetworkServerService", "NetworkServerService_001", "engine", true, false},
    {6, "IServerGameClients", "Source2GameClients001", "server", true, false},
    {7, "IGameEventSystem", "GameEventSystemServerV001", "engine", false, false},
    {8, "INetworkMessages", "NetworkMessagesVersion001", "engine", false, false},
}};

constexpr std::size_t IndexOf(EngineInterfaceId id) noexcept {
    return static_cast<std::size_t>(id);
}

}  // namespace

EngineInterfaces::EngineInterfaces() noexcept : entries_(kEntries) {}

// The descriptive columns stay, so the object can be bound again.
void EngineInterfaces::Reset() noexcept {
    for (auto& entry : entries_) {
        entry.resolved = false;
    }
    pointers_.fill(nullptr);
    serverCodeAnchor_ = nullptr;
}

void EngineInterfaces::Set(EngineInterfaceId id, void* pointer) noexcept {
    pointers_[IndexOf(id)] = pointer;
    entries_[IndexOf(id)].resolved = pointer != nullptr;
}

void* EngineInterfaces::Get(EngineInterfaceId id) const noexcept {
    return pointers_[IndexOf(id)];
}

const EngineInterfaceEntry& EngineInterfaces::Entry(EngineInterfaceId id) const noexcept {
    return entries_[IndexOf(id)];
}

// Scans in table order, so the earliest gap is the one reported; the two optional rows at the end
// are passed over.
const EngineInterfaceEntry* EngineInterfaces::FirstMissingRequired() const noexcept {
    for (const auto& entry : entries_) {
        if (entry.required && !entry.resolved) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace vorelix::engine
