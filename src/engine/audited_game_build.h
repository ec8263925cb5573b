#pragma once
// The audited values of the game build in use: each module's compatibility digest and the
// relative addresses of the virtual-table bindings. The build derives them from the generated
// game images (this file is to be written by that generator); until then every value is
// empty or 0, which no module matches, so every fixed-address binding stays refused.

#include <cstdint>
#include <string_view>

namespace vorelix::engine::audited {

// CompatibilityHash::ComputeModuleDigest of each generated image: 64 upper-case hex digits.
inline constexpr std::string_view kServerDigest = "";
inline constexpr std::string_view kEngine2Digest = "";

// Offsets from the image base of the functions the audited virtual-table slots hold.
inline constexpr std::uint64_t kCCSPlayerControllerRespawnRva = 0;                    // slot 274
inline constexpr std::uint64_t kCCSPlayerControllerChangeTeamRva = 0;                 // slot 105
inline constexpr std::uint64_t kCEntityResourceManifestAddResourceRva = 0;            // slot 2
inline constexpr std::uint64_t kCGameRulesGameSystemBuildGameSessionManifestRva = 0;  // slot 7
inline constexpr std::uint64_t kCServerSideClientBaseSetNameRva = 0;                  // slot 61
inline constexpr std::uint64_t kCCSPlayerItemServicesGiveNamedItemRva = 0;            // slot 23
inline constexpr std::uint64_t kCCSPlayerItemServicesRemoveWeaponsRva = 0;            // slot 27
inline constexpr std::uint64_t kCCSPlayerWeaponServicesSelectWeaponRva = 0;           // slot 30
inline constexpr std::uint64_t kCCSPlayerWeaponServicesDropWeaponRva = 0;             // slot 28
inline constexpr std::uint64_t kCBaseEntityCollisionRulesChangedRva = 0;              // slot 188
inline constexpr std::uint64_t kCNavPhysicsInterfaceTraceShapeRva = 0;                // slot 3

}  // namespace vorelix::engine::audited
