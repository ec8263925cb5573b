#pragma once
// CustomHudService: Panorama layouts on players' screens, and their button clicks.
//
// A layout is an owned server entity of designer name "custom_hud_layout" (CCSCustomHudLayout,
// counted against the lifecycle's 32 custom HUD layouts) whose Schema field m_strLayout points
// at its Panorama file's path, a text of the process-wide SchemaStringPool (never freed: the
// game keeps pointing at it). Once spawned, it is driven per player through three server.dll
// functions (dialog variables, classes, input capture; sdk/custom_hud_layout.h).
//
// Clicks: an inline hook on engine2's network message pre-filter FilterMessage sees every
// message a client sends. A click (message 390, or 390 wrapped in 72; custom_hud_click.h)
// whose packed layout handle names the entity now at its index (same serial) and that entity is
// live goes to every active subscriber as a CustomHudClick; any other is logged and dropped.
// The message always goes on to the engine's own function: clicks are observed, never
// filtered. The sender's slot is the one the engine's pre-filter object holds, never a value
// from the message; the button text reaches the log only through ConsoleSafeText. Subscribers
// decide for themselves what a click may change (the player-ownership rule).
//
// Prepare binds the four audited descriptors of "core.menu_hud" (three in server.dll, the
// filter in engine2.dll, whose digest must be the audited one: the hook reads engine2's message
// layout) and the Schema field; on failure the core logs "[VORELIX] Custom HUD capability
// unavailable: %s" and goes on. Only one service may be prepared at a time: the hook body finds
// it through one process-wide slot, filled before the hook is enabled and emptied only after
// the hook is removed.
//
// Life cycle: unprepared -> Prepare -> ready -> Reset (also at destruction; a failed Prepare
// ends there too). Layouts live until CloseLayout, CloseAll (level shutdown, reset) or their
// tokens' release at a level change. Subscribers live until their HookGroup entry is released;
// inactive ones are pruned at the next subscription or reset.
//
// Threads: everything on the game thread, except the hook body, which runs where the engine
// pre-filters client messages (the game thread in practice) and only reads the service.
// Operations that take an error text clear it first and write one sentence on failure; nothing
// throws to the caller.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_handle.h"
#include "engine/hooks/native_hook.h"
#include "engine/schema/schema_field_binding.h"
#include "entities/entity_token.h"
#include "os/thread.h"
#include "runtime/hook_group.h"
#include "sdk/custom_hud_layout.h"
#include "sdk/game_abi.h"
#include "ui/custom_hud_click.h"

namespace vorelix::entities {
class EntityLifecycleService;
class EntitySystem;
}  // namespace vorelix::entities

namespace vorelix::ui {

class CustomHudService {
  public:
    static constexpr std::string_view kLayoutDesigner = "custom_hud_layout";

    CustomHudService() = default;
    CustomHudService(const CustomHudService&) = delete;
    CustomHudService& operator=(const CustomHudService&) = delete;
    ~CustomHudService() { Reset(); }

    // `server_address` is any address inside server.dll (the core passes the first virtual
    // function of "Source2Server001"); `game_thread_id` must be the caller's.
    bool Prepare(const void* server_address, void* schema_system,
                 entities::EntityLifecycleService* lifecycle, entities::EntitySystem* entity_system,
                 os::ThreadId game_thread_id, std::string& error) noexcept;
    // Unhooks, closes every layout, ends every subscriber and forgets every binding.
    void Reset() noexcept;
    // Removes every open layout at once (level shutdown), last opened first.
    void CloseAll() noexcept;
    // Prepared, the lifecycle ready, the entity system active, called on the game thread.
    bool IsReady() const noexcept;

    // Spawns a layout of `layout_path` for `owner_id`; its entity handle.
    std::optional<entities::EntityHandle> OpenLayout(std::string_view owner_id,
                                                     std::string_view layout_path,
                                                     std::string& error) noexcept;
    bool SetDialogVariable(entities::EntityHandle layout, std::int32_t slot,
                           std::string_view panel_id, std::string_view name, std::string_view value,
                           std::string& error) noexcept;
    bool SetHasClass(entities::EntityHandle layout, std::int32_t slot, std::string_view panel_id,
                     std::string_view class_name, bool on, std::string& error) noexcept;
    bool SetInputCapture(entities::EntityHandle layout, std::int32_t slot, bool on,
                         std::string& error) noexcept;
    // Removes the first open layout of that handle (an emptied token counts as -1); nothing
    // when none is open.
    void CloseLayout(entities::EntityHandle layout) noexcept;
    // The layout's live entity, or null with a sentence.
    void* ResolveLiveEntity(entities::EntityHandle layout, std::string& error) const noexcept;

    // Every click from now until `group` releases the entry; the entry's id, 0 when refused.
    std::uint64_t SubscribeClicks(hooks::HookGroup& group,
                                  CustomHudClickCallback callback) noexcept;

    // The hook body, in the game convention.
    static bool VORELIX_GAME_CALL OnFilterMessage(void* pre_filter, void* message,
                                                  void* extra) noexcept;
    // Reads the message from the client of `pre_filter` and dispatches a click it carries.
    void RouteClick(const void* pre_filter, void* message) noexcept;
    // Checks the click's layout and hands it to the subscribers.
    void DispatchClick(std::int32_t slot, const CustomHudClickFields& fields,
                       const char* route) noexcept;

    std::size_t OpenLayoutCount() const noexcept { return layouts_.size(); }
    std::size_t SubscriberCount() const noexcept { return subscribers_.size(); }
    // The hooked FilterMessage, null unless prepared.
    void* FilterMessageAddress() const noexcept { return filterMessage_; }
    // The engine's own FilterMessage (the hook's call-through), null unless prepared.
    void* FilterMessageCallThrough() const noexcept { return hook_.CallThrough(); }

  private:
    bool Fail(std::string_view sentence, std::string& error) noexcept;
    void CloseAt(std::size_t index) noexcept;

    entities::EntityLifecycleService* lifecycle_ = nullptr;
    entities::EntitySystem* entitySystem_ = nullptr;
    engine::SchemaFieldBinding layoutField_;
    os::ThreadId gameThreadId_ = 0;
    sdk::SetDialogVariableStringForPlayerFn setDialogVariable_ = nullptr;
    sdk::SetHasClassForPlayerFn setHasClass_ = nullptr;
    sdk::SetInputCaptureEnabledFn setInputCapture_ = nullptr;
    void* filterMessage_ = nullptr;
    engine::NativeHook hook_;
    std::vector<entities::EntityToken> layouts_;
    std::vector<std::shared_ptr<CustomHudClickSubscriber>> subscribers_;
    std::atomic<bool> ready_{false};
};

}  // namespace vorelix::ui
