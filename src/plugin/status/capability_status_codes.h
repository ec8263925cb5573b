#pragma once
// Status codes of the capability list: the four-digit codes the plug-in core records, and the
// fixed mappings from each service's one-byte failure status (0 = none) to its code. Every
// mapping sends status 0 to code 0.

#include <cstdint>

namespace vorelix::plugin {

namespace status_code {
inline constexpr std::uint64_t kLateLoad = 1001;
inline constexpr std::uint64_t kRegistration = 1101;
inline constexpr std::uint64_t kEngineInterfaces = 1201;
inline constexpr std::uint64_t kServerStartupHook = 1201;
inline constexpr std::uint64_t kNativeRuntime = 1202;
inline constexpr std::uint64_t kGameFrameHook = 1301;
inline constexpr std::uint64_t kCommandService = 1302;
inline constexpr std::uint64_t kGameFrameException = 1303;
inline constexpr std::uint64_t kClientLifecycleHooks = 1304;
inline constexpr std::uint64_t kScheduler = 1401;
inline constexpr std::uint64_t kEntitySchema = 1601;
inline constexpr std::uint64_t kContentPackNotReady = 1901;
inline constexpr std::uint64_t kBridgeConfigPath = 2001;
inline constexpr std::uint64_t kBridgeConfigInvalid = 2002;
inline constexpr std::uint64_t kMenuServiceNotReady = 2101;
inline constexpr std::uint64_t kLocalization = 2102;
inline constexpr std::uint64_t kCompatPack = 2301;
}  // namespace status_code

std::uint64_t GameEventStatusCode(std::uint8_t status) noexcept;
std::uint64_t CenterHtmlStatusCode(std::uint8_t status) noexcept;
std::uint64_t EntityTeleportStatusCode(std::uint8_t status) noexcept;
std::uint64_t PlayerWeaponStatusCode(std::uint8_t status) noexcept;
std::uint64_t EntityLifecycleStatusCode(std::uint8_t status) noexcept;
std::uint64_t EntityOutputStatusCode(std::uint8_t status) noexcept;
std::uint64_t TraceStatusCode(std::uint8_t status) noexcept;
std::uint64_t MovementUserCmdStatusCode(std::uint8_t status) noexcept;
std::uint64_t Kv3MemoryStatusCode(std::uint8_t status) noexcept;
std::uint64_t ResourceManifestStatusCode(std::uint8_t status) noexcept;

}  // namespace vorelix::plugin
