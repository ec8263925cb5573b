#pragma once
// The engine interfaces that Load binds by version string, and the server code anchor.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelix::engine {

// Index of each interface in the table; the order is the binding order of Load.
enum class EngineInterfaceId : std::uint8_t {
    kCvar = 0,
    kEngineServer = 1,
    kServerGameDll = 2,
    kGameResourceService = 3,
    kSchemaSystem = 4,
    kNetworkServerService = 5,
    kServerGameClients = 6,
    kGameEventSystem = 7,
    kNetworkMessages = 8,
};

inline constexpr std::size_t kEngineInterfaceCount = 9;

struct EngineInterfaceEntry {
    std::uint8_t id = 0;
    std::string_view typeName;
    std::string_view version;
    std::string_view module;
    bool required = false;
    bool resolved = false;
};

class EngineInterfaces {
  public:
    EngineInterfaces() noexcept;

    // Clears every resolved flag, every pointer and the server code anchor.
    void Reset() noexcept;

    // Stores a resolved interface; a null pointer leaves the entry unresolved.
    void Set(EngineInterfaceId id, void* pointer) noexcept;
    void* Get(EngineInterfaceId id) const noexcept;

    const EngineInterfaceEntry& Entry(EngineInterfaceId id) const noexcept;
    const std::array<EngineInterfaceEntry, kEngineInterfaceCount>& Entries() const noexcept {
        return entries_;
    }

    // The first entry that is required and not resolved, or null.
    const EngineInterfaceEntry* FirstMissingRequired() const noexcept;

    // The first entry of the IServerGameDLL virtual table: an address inside the server library.
    const void* ServerCodeAnchor() const noexcept { return serverCodeAnchor_; }
    void SetServerCodeAnchor(const void* anchor) noexcept { serverCodeAnchor_ = anchor; }

  private:
    std::array<EngineInterfaceEntry, kEngineInterfaceCount> entries_;
    std::array<void*, kEngineInterfaceCount> pointers_{};
    const void* serverCodeAnchor_ = nullptr;
};

}  // namespace vorelix::engine
