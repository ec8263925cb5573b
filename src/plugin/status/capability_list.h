#pragma once
// The capability list: every binding to the game that may be missing on a given build, with
// its criticality and what Load and later steps found. A required capability that is not
// available keeps the core from becoming ready. Game thread only (its operations are checked in
// debug builds; Records, which the status display reads, is not).

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/fnv1a.h"
#include "runtime/game_thread_checker.h"

namespace vorelix::plugin {

enum class Criticality : std::uint8_t { kRequired = 0, kBusiness = 1, kOptional = 2 };
enum class CapabilityState : std::uint8_t { kUnknown = 0, kAvailable = 1, kUnavailable = 2 };

// Capability ids: the FNV-1a 64 hash of each name.
namespace capability {
inline constexpr std::uint64_t kEngineInterfaces = 0x4e69116c8f48625fULL;
inline constexpr std::uint64_t kGameFrame = 0xced8259e9561b4bcULL;
inline constexpr std::uint64_t kScheduler = 0xae29ed7787a2c7bdULL;
inline constexpr std::uint64_t kGameEvents = 0xdfbe7cee56759e92ULL;
inline constexpr std::uint64_t kEntitySchema = 0x5d07385b99157517ULL;
inline constexpr std::uint64_t kEntityTeleport = 0x8b546a2747c708d7ULL;
inline constexpr std::uint64_t kPlayerWeapons = 0x11ad1a035e730317ULL;
inline constexpr std::uint64_t kEntityLifecycle = 0xc67330978e1e0048ULL;
inline constexpr std::uint64_t kEntityOutput = 0x52b579e275597931ULL;
inline constexpr std::uint64_t kMovementUserCmd = 0xcf6e521e4f7437cfULL;
inline constexpr std::uint64_t kKv3Memory = 0xe0ea0b4e8419c570ULL;
inline constexpr std::uint64_t kResourceManifest = 0x6da2f4ad6bcb5a28ULL;
inline constexpr std::uint64_t kPluginBridge = 0x9b65dfe74e7268c1ULL;
inline constexpr std::uint64_t kLifecycle = 0x3b820e57641ec3bcULL;
inline constexpr std::uint64_t kHookRegistry = 0x772510e474aef117ULL;
inline constexpr std::uint64_t kCommandChat = 0x93f5f3125daddf8cULL;
inline constexpr std::uint64_t kMenuHud = 0x49f2f9cf723b2161ULL;
inline constexpr std::uint64_t kLocalization = 0xca87d65a302fd121ULL;
inline constexpr std::uint64_t kContentStore = 0xc5ca3c7672e47fefULL;
inline constexpr std::uint64_t kTrace = 0x50eb25afc9d55299ULL;
inline constexpr std::uint64_t kCompatPack = 0x0b0d92e89174a762ULL;
}  // namespace capability

struct CapabilityDefinition {
    std::uint64_t id;
    std::string_view name;
    Criticality criticality;
};

// The fixed table, in list and report order.
inline constexpr std::size_t kCapabilityCount = 21;
inline constexpr std::array<CapabilityDefinition, kCapabilityCount> kCapabilityTable = {{
    {capability::kEngineInterfaces, "core.engine_interfaces", Criticality::kRequired},
    {capability::kGameFrame, "core.game_frame", Criticality::kRequired},
    {capability::kScheduler, "core.scheduler", Criticality::kRequired},
    {capability::kGameEvents, "core.game_events", Criticality::kBusiness},
    {capability::kEntitySchema, "core.entity_schema", Criticality::kRequired},
    {capability::kEntityTeleport, "core.entity_teleport", Criticality::kBusiness},
    {capability::kPlayerWeapons, "core.player_weapons", Criticality::kBusiness},
    {capability::kEntityLifecycle, "core.entity_lifecycle", Criticality::kBusiness},
    {capability::kEntityOutput, "core.entity_output", Criticality::kBusiness},
    {capability::kMovementUserCmd, "core.movement_usercmd", Criticality::kOptional},
    {capability::kKv3Memory, "core.kv3_memory", Criticality::kBusiness},
    {capability::kResourceManifest, "core.resource_manifest", Criticality::kOptional},
    {capability::kPluginBridge, "core.plugin_bridge", Criticality::kRequired},
    {capability::kLifecycle, "core.lifecycle", Criticality::kRequired},
    {capability::kHookRegistry, "core.hook_registry", Criticality::kRequired},
    {capability::kCommandChat, "core.command_chat", Criticality::kBusiness},
    {capability::kMenuHud, "core.menu_hud", Criticality::kOptional},
    {capability::kLocalization, "core.localization", Criticality::kBusiness},
    {capability::kContentStore, "core.content_store", Criticality::kBusiness},
    {capability::kTrace, "core.trace", Criticality::kBusiness},
    {capability::kCompatPack, "core.compat_pack", Criticality::kOptional},
}};

constexpr bool TableHashesMatchNames() {
    for (const auto& row : kCapabilityTable) {
        if (row.id != runtime::Fnv1a64(row.name)) {
            return false;
        }
    }
    return true;
}
static_assert(TableHashesMatchNames(), "a capability id is not the FNV-1a 64 hash of its name");

struct CapabilityRecord {
    std::uint64_t id = 0;
    std::string_view name;
    Criticality criticality = Criticality::kRequired;
    CapabilityState state = CapabilityState::kUnknown;
    std::uint64_t errorCode = 0;
};

// Console names; values outside the enumerations give "invalid".
std::string_view CriticalityName(Criticality criticality) noexcept;
std::string_view CapabilityStateName(CapabilityState state) noexcept;

class CapabilityList {
  public:
    // Fills the list from `table`. A list that is already filled is kept and the build succeeds
    // only when it holds exactly as many records as the table. A row with id 0, an empty name,
    // or an id or name already in the list fails the build; the rows appended so far stay.
    // Running out of memory fails the build too, and leaves the list empty; it never throws.
    bool Build() { return Build(kCapabilityTable); }
    bool Build(std::span<const CapabilityDefinition> table);

    // Sets the first record with `id`; an available record keeps error code 0 whatever `code`
    // says. False when no record has that id.
    bool SetState(std::uint64_t id, CapabilityState state, std::uint64_t code) noexcept;

    // True when every required record is available (an empty list is ready).
    bool AllRequiredReady() const noexcept;

    const CapabilityRecord* Find(std::uint64_t id) const noexcept;
    const std::vector<CapabilityRecord>& Records() const noexcept { return records_; }

  private:
    std::vector<CapabilityRecord> records_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::plugin
