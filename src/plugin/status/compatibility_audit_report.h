#pragma once
// The compatibility audit report: how the plug-in's bindings to the game came out on this build,
// as one JSON object without whitespace. It holds states, counts and codes only: no digests,
// offsets or audit texts.
//
// The builder is pure: the plug-in gathers the input from its services (engine interfaces, the
// fifteen audited resolvers, the capability list) and hands it over. It fails only by
// std::bad_alloc.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/server/engine_interfaces.h"
#include "plugin/status/capability_list.h"

namespace vorelix::plugin {

enum class AuditResolverKind : std::uint8_t { kExport, kVtable, kPattern };

struct AuditResolverDefinition {
    std::string_view id;
    AuditResolverKind kind;
};

inline constexpr std::size_t kAuditResolverCount = 15;

// The resolvers the report lists, in its order.
inline constexpr std::array<AuditResolverDefinition, kAuditResolverCount> kAuditResolvers = {{
    {"core.game_event_manager.global", AuditResolverKind::kPattern},
    {"server.legacy_game_event_listener", AuditResolverKind::kPattern},
    {"server.CBaseEntity.Teleport", AuditResolverKind::kVtable},
    {"server.CCSPlayer_ItemServices.RemoveWeapons", AuditResolverKind::kVtable},
    {"server.CCSPlayer_ItemServices.GiveNamedItem", AuditResolverKind::kVtable},
    {"server.CCSPlayer_WeaponServices.DropWeapon", AuditResolverKind::kVtable},
    {"server.CCSPlayer_WeaponServices.SelectWeapon", AuditResolverKind::kVtable},
    {"server.UTIL.CreateEntityByName", AuditResolverKind::kPattern},
    {"server.CBaseEntity.DispatchSpawn", AuditResolverKind::kPattern},
    {"server.UTIL.Remove", AuditResolverKind::kPattern},
    {"server.CEntityIOOutput.FireOutputInternal", AuditResolverKind::kPattern},
    {"server.TraceShape", AuditResolverKind::kVtable},
    {"server.CPlayer_MovementServices.RunCommand", AuditResolverKind::kVtable},
    {"tier0.LoadKV3.CKV3Arena.Buffer", AuditResolverKind::kExport},
    {"tier0.LoadKV3FromFile.CKV3Arena", AuditResolverKind::kExport},
}};

// One resolver as its binder reports it. `matchCount`: pattern rows, the scan's matches; vtable
// and export rows, 1 when the target was found (and validated) else 0. `errorCode`: the owning
// capability's code, 0 when the binder reports none.
struct AuditResolverState {
    std::uint64_t matchCount = 0;
    bool verifiedBuildMatched = false;
    bool targetValidated = false;
    std::uint64_t errorCode = 0;
};

// "resolved" when the target is validated; otherwise "failed" with a non-zero code; otherwise
// "pending" when the audited build was found; otherwise "unknown".
std::string_view AuditResolverStatus(const AuditResolverState& state) noexcept;

struct CompatibilityAuditInput {
    std::string_view buildId;
    std::span<const engine::EngineInterfaceEntry> interfaces;
    std::array<AuditResolverState, kAuditResolverCount> resolvers{};
    std::span<const CapabilityRecord> capabilities;
};

std::string BuildCompatibilityAuditReport(const CompatibilityAuditInput& input);

// The runtime snapshot around `report`: the map's name (escaped), the generation the audit was
// scheduled for and the live fixture's results.
struct CompatibilityAuditFixture {
    bool botCommandAccepted = false;
    std::uint64_t playerProbeSuccesses = 0;
};

std::string BuildCompatibilityAuditSnapshot(std::string_view map_name, std::uint64_t generation,
                                            const CompatibilityAuditFixture& fixture,
                                            std::string_view report);

}  // namespace vorelix::plugin
