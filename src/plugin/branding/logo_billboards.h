#pragma once
// LogoBillboards: the packed document's billboards for the active map and the ".logo" authoring
// lines with their one preview billboard.
//
// The configured billboards are rebuilt by one pending refresh on the map's task group (a later
// request replaces it; the group's cancel at map end drops it), 500 ms after a level start and
// 750 ms after a human's spawn, and removed at map end and framework reset. The authoring lines
// place, nudge, print and clear the preview; they act only while developer diagnostics are on,
// otherwise every line passes on. Registration also declares the billboard's model, material and
// texture in the resource manifest.
//
// Everything it acts through comes at Prepare; none is owned, all outlive it. Game thread only;
// none throws.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "commands/chat_message.h"
#include "entities/entity_token.h"
#include "players/player_identity.h"
#include "plugin/branding/logo_billboard_preview.h"
#include "runtime/game_thread_checker.h"
#include "runtime/printf_format.h"

namespace vorelix::content {
class PackedContentStore;
}
namespace vorelix::commands {
class CommandService;
}
namespace vorelix::engine {
class ResourceManifestService;
}
namespace vorelix::entities {
class EntitySystem;
class EntityLifecycleService;
class EntityTeleportService;
}  // namespace vorelix::entities
namespace vorelix::hooks {
class HookGroup;
}
namespace vorelix::players {
class PlayerService;
}
namespace vorelix::runtime {
class ScheduledTaskGroup;
}
namespace vorelix::ui {
class HudService;
}

namespace vorelix::plugin::branding {

// printf-style console print (host::Print in the plug-in, a capturing function in tests).
typedef void (*LogoBillboardPrintf)(const char* format, ...) VORELIX_PRINTF_FORMAT(1, 2);

// The map as the billboards see it: a refresh bound to `generation` runs only while it is still
// the active map's.
struct LogoBillboardMap {
    bool active = false;
    std::uint64_t generation = 0;
    std::string_view name;
};

struct LogoBillboardServices {
    runtime::ScheduledTaskGroup* mapTasks = nullptr;  // cancelled at every map end
    const content::PackedContentStore* content = nullptr;
    entities::EntitySystem* entitySystem = nullptr;
    entities::EntityLifecycleService* lifecycle = nullptr;
    entities::EntityTeleportService* teleport = nullptr;
    engine::ResourceManifestService* manifest = nullptr;
    commands::CommandService* commands = nullptr;
    hooks::HookGroup* hookGroup = nullptr;  // owns the chat handler
    players::PlayerService* players = nullptr;
    ui::HudService* hud = nullptr;
    std::function<LogoBillboardMap()> map;
    std::function<bool()> developerDiagnostics;
    LogoBillboardPrintf print = nullptr;
};

class LogoBillboards {
  public:
    static constexpr std::uint32_t kLevelInitRefreshDelayMs = 500;
    // A burst of spawns rebuilds once.
    static constexpr std::uint32_t kHumanSpawnRefreshDelayMs = 750;

    LogoBillboards() = default;
    LogoBillboards(const LogoBillboards&) = delete;
    LogoBillboards& operator=(const LogoBillboards&) = delete;

    // Binds the services; every call before it does nothing.
    void Prepare(LogoBillboardServices services) noexcept;

    // The configured billboards. `reason` may be null ("unknown").
    void ScheduleRefresh(std::uint64_t generation, std::uint32_t delay_ms,
                         const char* reason) noexcept;
    void OnLevelInit(std::uint64_t generation) noexcept;
    void OnHumanSpawn(std::uint64_t generation) noexcept;
    void Refresh(std::string_view reason) noexcept;
    void ClearConfigured(std::string_view reason) noexcept;
    // The pending refresh's id is forgotten (its task group was emptied by its owner).
    void ForgetPendingRefresh() noexcept { pendingRefresh_ = 0; }
    bool RefreshPending() const noexcept { return pendingRefresh_ != 0; }

    // The authoring lines.
    bool RegisterAuthoringLines();
    commands::ChatDecision HandleChat(const commands::ChatMessage& message);
    void PlacePreview(const players::PlayerIdentity& sender) noexcept;
    void OutputPreview(std::int32_t slot) noexcept;
    // `axis`: 'x', 'y', 'z', or 'a' for yaw.
    void NudgePreview(std::int32_t slot, char axis, float delta) noexcept;
    // `slot` -1: no reply.
    void ClearPreview(std::int32_t slot, std::string_view reason) noexcept;

  private:
    // Every service bound.
    bool Prepared() const noexcept;
    LogoBillboardMap Map() const;

    LogoBillboardServices services_;
    // The entities the last rebuild placed, the pending refresh's task id (0: none) and the
    // authoring preview.
    std::vector<entities::EntityToken> configured_;
    std::uint64_t pendingRefresh_ = 0;
    LogoBillboardPreview preview_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::plugin::branding
