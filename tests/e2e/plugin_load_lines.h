#pragma once
// The product plug-in's console lines from Load to readiness on the simulated engine, and what
// its Load declares in the game's resource manifest, for the tests that compare them whole.
//
// Load declares, in this order: the training bots' two models (only once the manifest's hook is
// installed), the Nades module's command wall model and material and then its five grenade
// models, and the billboard's model, material and texture. Each declaration prints its line
// with the running count and the manifest's readiness; without the hook the paths are kept all
// the same ("ready=no"). Every map start's manifest build then adds them all, in that order,
// after the game's own entry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/engine/sim_engine.h"
#include "vorelix/game_audit.h"

namespace vorelix::sim::testing {

inline constexpr char kLoadedLine[] =
    "[VORELIX] native core loaded: version=0.2.2 build=7b1c5a90e2f6-dirty s2binlib=ready "
    "swiftlyHooks=1.5.0-beta.25";
inline constexpr char kReadyLine[] = "[VORELIX] native core ready.";
// Traces: Load's line when TraceShape is bound on the audited server build.
inline constexpr char kTraceLine[] =
    "[VORELIX] TraceShape line trace capability available through CNavPhysicsInterface vtable "
    "slot 3.";
// The training menu hub's Load lines, after the Nades module's: its chat command and the three
// lifecycle events that bind menu input again.
inline constexpr char kMenuHubLine[] = "[VORELIX] training menu hub registered: command=.menu";
inline constexpr char kMenuLifecycleLine[] =
    "[VORELIX] training menu lifecycle events registered: player_spawn/player_team/player_death";
// The position command's Load line, after the menu hub's.
inline constexpr char kGetPosLine[] = "[VORELIX] getpos chat commands registered: .gp/.getpos";

// The manifest's resources, each group in the order Load declares it.
inline constexpr std::array<std::string_view, 2> kBotModels = {
    "agents/models/tm_phoenix/tm_phoenix.vmdl", "agents/models/ctm_sas/ctm_sas.vmdl"};
inline constexpr std::string_view kCommandWallModel = "models/vorelix/command_wall_panel.vmdl";
inline constexpr std::string_view kCommandWallMaterial =
    "materials/vorelix/command_wall_panel.vmat";
inline constexpr std::array<std::string_view, 5> kGrenadeModels = {
    "weapons/models/grenade/smokegrenade/weapon_smokegrenade.vmdl",
    "weapons/models/grenade/flashbang/weapon_flashbang.vmdl",
    "weapons/models/grenade/hegrenade/weapon_hegrenade.vmdl",
    "weapons/models/grenade/decoy/weapon_decoy.vmdl",
    "weapons/models/grenade/incendiary/weapon_incendiarygrenade.vmdl"};
inline constexpr std::string_view kPrefireGuideParticle = "particles/vorelix/prefire_dot.vpcf";
inline constexpr std::string_view kBillboardModel = "models/vorelix/logo_billboard.vmdl";
inline constexpr std::string_view kBillboardMaterial =
    "materials/vorelix/logo_billboard/vorelix_logo_billboard.vmat";
inline constexpr std::string_view kBillboardTexture =
    "materials/vorelix/logo_billboard/vorelix_logo_billboard.vtex";

// The Nades module's resources: the command wall's two, then the grenade models.
inline std::vector<std::string> NadesResources() {
    std::vector<std::string> paths = {std::string(kCommandWallModel),
                                      std::string(kCommandWallMaterial)};
    paths.insert(paths.end(), kGrenadeModels.begin(), kGrenadeModels.end());
    return paths;
}

// Every resource Load declares, in order; the bots' models only when the manifest is ready.
inline std::vector<std::string> LoadResources(bool manifestReady = true) {
    std::vector<std::string> paths;
    if (manifestReady) {
        paths.assign(kBotModels.begin(), kBotModels.end());
    }
    for (std::string& path : NadesResources()) {
        paths.push_back(std::move(path));
    }
    for (std::string_view path :
         {kPrefireGuideParticle, kBillboardModel, kBillboardMaterial, kBillboardTexture}) {
        paths.emplace_back(path);
    }
    return paths;
}

// The line of one declaration, `count` being its place among Load's declarations (from 1).
inline std::string ResourceRegisteredLine(std::string_view path, std::size_t count,
                                          bool manifestReady) {
    return "[VORELIX] resource-manifest registered resource=" + std::string(path) +
           " count=" + std::to_string(count) + (manifestReady ? " ready=yes." : " ready=no.");
}

// Every declaration line of Load, in order.
inline std::vector<std::string> ResourceRegisteredLines(bool manifestReady) {
    std::vector<std::string> lines;
    const std::vector<std::string> paths = LoadResources(manifestReady);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        lines.push_back(ResourceRegisteredLine(paths[i], i + 1, manifestReady));
    }
    return lines;
}

// The Nades module's Load lines, after the trace line: the command wall's two declarations, its
// summary, the five grenade models' declarations.
inline std::vector<std::string> NadesLoadLines(bool manifestReady) {
    const std::vector<std::string> declared = ResourceRegisteredLines(manifestReady);
    const std::size_t first = manifestReady ? kBotModels.size() : 0;
    std::vector<std::string> lines = {declared[first], declared[first + 1]};
    lines.push_back(
        "[VORELIX] nades command wall manifest resource model=" + std::string(kCommandWallModel) +
        " modelRegistered=yes material=" + std::string(kCommandWallMaterial) +
        " materialRegistered=yes manifestReady=" + (manifestReady ? "yes." : "no."));
    lines.insert(lines.end(), declared.begin() + static_cast<std::ptrdiff_t>(first + 2),
                 declared.begin() + static_cast<std::ptrdiff_t>(first + 2 + kGrenadeModels.size()));
    return lines;
}

// The Prefire module's Load lines, right after the Nades module's: its guide particle's
// declaration and its own line.
inline std::vector<std::string> PreAimLoadLines(bool manifestReady) {
    const std::vector<std::string> declared = ResourceRegisteredLines(manifestReady);
    return {declared[declared.size() - 4], "[VORELIX] prefire guide particle manifest effect=yes"};
}

// The Sniper module's Load line, right after the Prefire module's: its target hint finds the
// shared bot glow service not ready yet (the entity system comes with the map) and says so once;
// the hint glows once the service is.
inline std::vector<std::string> SniperLoadLines() {
    return {
        "[VORELIX] Sniper target hint warning event=target-hint-shared-glow-not-ready "
        "detail=Sniper target hint shared glow service is not ready."};
}

// Billboard authoring's Load lines, after the position command's: its three declarations (the
// last of Load), then the chat lines registered.
inline std::vector<std::string> BrandingLoadLines(bool manifestReady) {
    const std::vector<std::string> declared = ResourceRegisteredLines(manifestReady);
    std::vector<std::string> lines(declared.end() - 3, declared.end());
    lines.push_back(
        "[VORELIX] branding debug commands registered: .logo_mark/.logo_clear .logo_output "
        ".logo_x+N/.logo_yaw+N billboardModel=" +
        std::string(kBillboardModel) +
        " modelRegistered=yes material=" + std::string(kBillboardMaterial) +
        " materialRegistered=yes texture=" + std::string(kBillboardTexture) +
        " textureRegistered=yes manifestReady=" + (manifestReady ? "yes." : "no."));
    return lines;
}

// Resource manifest: Load's lines on the audited engine, the hook ready, then the training bots'
// two models.
inline std::vector<std::string> ManifestLoadLines(sim::engine::SimEngine& game) {
    char line[320];
    std::snprintf(line, sizeof(line),
                  "[VORELIX] ResourceManifest capability ready class=CGameRulesGameSystem "
                  "method=BuildGameSessionManifest vtable=0x%llX target=0x%llX buildSlot=7 "
                  "addResourceSlot=2 hash=verified.",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(
                      *static_cast<const void* const*>(game.ResourceManifest().GameRules()))),
                  static_cast<unsigned long long>(
                      game.Image("server.dll").Base() +
                      game_audit::kCGameRulesGameSystemBuildGameSessionManifestRva));
    std::vector<std::string> lines = {line};
    const std::vector<std::string> declared = ResourceRegisteredLines(true);
    lines.insert(lines.end(), declared.begin(),
                 declared.begin() + static_cast<std::ptrdiff_t>(kBotModels.size()));
    return lines;
}

// The line of a build of the engine's manifest that added every resource Load declared.
inline std::string ManifestBuildLine(sim::engine::SimEngine& engine, std::uint64_t callbacks) {
    const std::size_t resources = LoadResources().size();
    char line[200];
    std::snprintf(line, sizeof(line),
                  "[VORELIX] resource-manifest build callback resources=%llu added=%llu failed=0 "
                  "manifest=0x%llX callbacks=%llu.",
                  static_cast<unsigned long long>(resources),
                  static_cast<unsigned long long>(resources),
                  static_cast<unsigned long long>(
                      reinterpret_cast<std::uintptr_t>(engine.ResourceManifest().Manifest())),
                  static_cast<unsigned long long>(callbacks));
    return line;
}

// Every "[VORELIX] " line of a Load and the readiness after it on the audited engine.
inline std::vector<std::string> AuditedBootLines(sim::engine::SimEngine& engine) {
    std::vector<std::string> lines = ManifestLoadLines(engine);
    lines.emplace_back(kTraceLine);
    for (std::string& line : NadesLoadLines(true)) {
        lines.push_back(std::move(line));
    }
    for (std::string& line : PreAimLoadLines(true)) {
        lines.push_back(std::move(line));
    }
    for (std::string& line : SniperLoadLines()) {
        lines.push_back(std::move(line));
    }
    lines.insert(lines.end(), {kMenuHubLine, kMenuLifecycleLine, kGetPosLine});
    for (std::string& line : BrandingLoadLines(true)) {
        lines.push_back(std::move(line));
    }
    lines.insert(lines.end(), {kLoadedLine, kReadyLine});
    return lines;
}

}  // namespace vorelix::sim::testing
