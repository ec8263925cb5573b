#pragma once
// The game libraries that the native runtime reads, as small test images: "server.dll" with
// plain, nested NetworkVar and decoy classes, "engine2.dll" and "tier0.dll" exporting
// Plat_GetGameDirectory. Game functions take (self, int x).

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdk/game_abi.h"
#include "unit/engine/hooks/test_game_image.h"

namespace vorelix::testing {

using GameFn = int(VORELIX_GAME_CALL*)(void*, int);

inline constexpr const char* kGameRoot = "/games/cs2/game";

inline constexpr std::size_t kAdd100 = 0;  // x + 100
inline constexpr std::size_t kTimes2 = 1;  // x * 2
inline constexpr std::size_t kGameDirectory = 2;

inline const std::string kNav = ".?AVCNavPhysicsInterface@@";
inline const std::string kRules = ".?AVCGameRulesGameSystem@@";
inline const std::string kWeaponVar = ".?AVNetworkVar_m_pWeaponServices@CBasePlayerPawn@@";
inline const std::string kBrokenVar = ".?AVNetworkVar_m_pBroken@CBasePlayerPawn@@";
inline const std::string kSecondary = ".?AVCSecondaryOnly@@";
inline const std::string kService = ".?AVCNetworkServerService@@";

inline std::vector<std::vector<std::uint8_t>> GameCode() {
    std::vector<std::uint8_t> directory = {0x48, 0xB8};  // mov rax, imm64; ret
    const auto root = reinterpret_cast<std::uint64_t>(kGameRoot);
    directory.resize(10);
    std::memcpy(directory.data() + 2, &root, sizeof root);
    directory.push_back(0xC3);
    return {{0x8D, 0x42, 0x64, 0xC3}, {0x8D, 0x04, 0x12, 0xC3}, directory};
}

struct GameWorldOptions {
    bool engine2 = true;
    bool gameDirectoryExport = true;
};

struct GameWorld {
    explicit GameWorld(const GameWorldOptions& options = {}) {
        server = std::make_unique<TestGameImage>(TestImageSpec{"server.dll",
                                                               GameCode(),
                                                               {{kNav, {kAdd100, kTimes2, kAdd100}},
                                                                {kRules, {kTimes2, kAdd100}},
                                                                {kWeaponVar, {kAdd100, kTimes2}},
                                                                {kSecondary, {kAdd100}, 8},
                                                                {kBrokenVar, {kAdd100}}},
                                                               {}});
        if (options.engine2) {
            engine2 = std::make_unique<TestGameImage>(
                TestImageSpec{"engine2.dll", GameCode(), {{kService, {kAdd100}}}, {}});
        }
        std::vector<TestExport> exports = {{"CreateInterface", kAdd100},
                                           {"Plat_Forwarded", 0, true}};
        if (options.gameDirectoryExport) {
            exports.push_back({"Plat_GetGameDirectory", kGameDirectory});
        }
        tier0 = std::make_unique<TestGameImage>(
            TestImageSpec{"tier0.dll", GameCode(), {{".?AVCCvar@@", {kAdd100}}}, exports});
    }

    std::unique_ptr<TestGameImage> server;
    std::unique_ptr<TestGameImage> engine2;
    std::unique_ptr<TestGameImage> tier0;
};

}  // namespace vorelix::testing
