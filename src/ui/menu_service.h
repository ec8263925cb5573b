#pragma once
// MenuService: one interactive centre menu per player slot. A caller opens a page (title, rows,
// footer) with a selection handler; the service checks it, keeps it as the slot's session,
// draws it and reacts to navigation, selection and closing, which the plug-in core's menu input
// drain calls for the keys it decodes. A session is drawn as the HTML panel of
// `HudHtml::BuildPanel` through the CenterHtmlService, or by the caller's own presentation.
// The game frame calls Tick (stage "game-frame.menu-service"): it scrolls a long cursor label
// (still for 1000 ms after a full render, then one glyph every 120 ms, on the process steady
// clock) and closes sessions whose handle was dropped or whose map ended.
//
// A session ends exactly once, running its presentation's close callback or clearing its
// centre panel: by Close, by a selection answered with Close, by another menu opened on the
// slot, by a failed render (an HTML session survives a failed navigation render), by CloseAll
// (level change, reset), or on the next Tick once its handle is dropped or the map changed.
//
// Callbacks (render, close, selection handler) may open and close menus themselves: a slot
// being closed refuses a new menu, and after every callback the service acts only on a session
// that is still the slot's own and alive.
//
// Game thread only: Open, Navigate, Select, Close and Tick refuse other threads; Prepare,
// Reset, SetMapGeneration, CloseSession and CloseAll are the plug-in core's steps on that
// thread and do not check (IsOpen and GetStats neither). Operations that take an error text
// clear it first and, on failure, write one sentence and count one failure (the context-change
// refusal of Open is not counted). Nothing here throws.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "os/thread.h"
#include "ui/menu_marquee.h"
#include "ui/menu_open_options.h"
#include "ui/menu_page.h"
#include "ui/menu_session_handle.h"

namespace vorelix::ui {

class CenterHtmlService;
class MenuBackStack;
class MenuInputRouter;

// What the selection handler is told: the slot, the session's map generation, the row.
struct MenuSelection {
    std::int32_t slot = -1;
    std::uint64_t generation = 0;
    std::uint64_t index = 0;
    std::string itemId;
};

// The handler's answer: Close ends the menu; KeepOpen (any value but Close) draws it again.
enum class MenuSelectionAction : std::uint8_t { Close = 0, KeepOpen = 1 };

using MenuSelectionHandler = std::function<MenuSelectionAction(const MenuSelection&)>;

struct MenuServiceStats {
    bool htmlAvailable = false;
    std::uint64_t mapGeneration = 0;
    std::uint64_t openSessions = 0;
    std::uint64_t opens = 0;
    std::uint64_t navigations = 0;
    std::uint64_t selections = 0;
    std::uint64_t closes = 0;
    std::uint64_t renders = 0;
    std::uint64_t failures = 0;
    bool centerHtmlReady = false;
};

class MenuService {
  public:
    static constexpr std::int32_t kSlotCount = 64;

    MenuService() noexcept = default;
    // Reset: every session still held is closed as CloseAll closes it.
    ~MenuService();
    MenuService(const MenuService&) = delete;
    MenuService& operator=(const MenuService&) = delete;

    // Resets, then binds the centre HTML service (may be null: presentations only) and the game
    // thread. Called at Load after the centre HTML and HUD services.
    void Prepare(CenterHtmlService* center_html, os::ThreadId game_thread_id) noexcept;
    // CloseAll, then every binding, flag and counter cleared; the map generation too.
    void Reset() noexcept;
    // The map generation sessions are opened in; 0 = no map (Open refuses). Level init:
    // CloseAll then the new generation; level shutdown: CloseAll then 0.
    void SetMapGeneration(std::uint64_t generation) noexcept;

    // Opens `page` on `slot`, replacing the slot's menu. Refuses (no handle, one sentence): a
    // presentation without both callbacks; no game thread, neither a presentation nor a ready
    // centre HTML service, no map, a slot outside 0..63, or the slot (or all slots) being
    // closed; an empty handler; a title of 0 or more than 128 bytes, a footer of more than 256,
    // 0 or more than 64 rows, an id outside 1..64 or a label outside 1..192 bytes, any of them
    // holding a NUL; no enabled row; a close callback of the replaced menu that changed the
    // thread or the map; a failed first render; a render that ended its own session.
    // The cursor starts on the enabled row with `selectedItemId`, else on row `selectedIndex`
    // when enabled, else on the first enabled row.
    std::optional<MenuSessionHandle> Open(std::int32_t slot, MenuPage page,
                                          MenuSelectionHandler handler, MenuOpenOptions options,
                                          std::string& error) noexcept;
    // Moves the cursor one enabled row forwards (direction > 0) or backwards (< 0), wrapping,
    // and draws again. A failed render closes a presented session; an HTML one stays open.
    bool Navigate(std::int32_t slot, std::int32_t direction, std::string& error) noexcept;
    // Calls the handler with the cursor row (refused on a disabled row), then closes or redraws
    // the session unless the handler ended or replaced it. A throwing handler closes it.
    bool Select(std::int32_t slot, std::string& error) noexcept;
    // Ends the slot's open session.
    bool Close(std::int32_t slot, std::string& error) noexcept;
    // The frame's stage: closes sessions of another map or with a dropped handle, and redraws
    // scrolling labels whose time has come. HTML sessions wait while HTML is unavailable.
    void Tick() noexcept;
    // A session is open: without one, Tick has nothing to do.
    bool HasOpenSessions() const noexcept { return counters_.openSessions != 0; }

    // Ends `slot`'s session when `lease` is null or is that session's own; nothing otherwise.
    void CloseSession(std::int32_t slot, const MenuSessionLease* lease = nullptr) noexcept;
    // CloseSession for slots 0..63 in order; a call from inside one of its callbacks does
    // nothing.
    void CloseAll() noexcept;

    // Prepare bound a game thread and no Reset has come since.
    bool Prepared() const noexcept { return gameThreadId_ != 0; }
    // Bound to a centre HTML service that is ready (on its game thread) and holding a game
    // thread of its own: HTML menus can be drawn. The plug-in core's core.menu_hud test.
    bool HtmlReady() const noexcept;
    // The slot holds a session of the current map whose handle is alive. Neither this nor
    // GetStats checks the thread; both read plain fields, so call them on the game thread.
    bool IsOpen(std::int32_t slot) const noexcept;
    MenuServiceStats GetStats() const noexcept;

  private:
    struct Session {
        std::int32_t slot = -1;
        std::uint64_t generation = 0;
        MenuPage page;
        MenuSelectionHandler handler;
        std::optional<MenuPresentation> presentation;
        std::uint64_t cursor = 0;
        MenuMarquee marquee;
        std::shared_ptr<MenuSessionLease> lease;
    };

    bool OnGameThread() const noexcept;
    bool ComputeHtmlAvailable() noexcept;
    // The slot's session when it is of the current map and alive; null otherwise.
    Session* LiveSession(std::int32_t slot) const noexcept;
    bool Render(Session& session, std::string& error) noexcept;
    void RecountOpenSessions() noexcept;
    void Fail(std::string& error, const char* sentence) noexcept;

    CenterHtmlService* centerHtml_ = nullptr;
    os::ThreadId gameThreadId_ = 0;
    std::uint64_t mapGeneration_ = 0;
    std::uint64_t mapGenerationCopy_ = 0;
    std::array<std::unique_ptr<Session>, kSlotCount> sessions_{};
    std::array<bool, kSlotCount> closing_{};
    bool closingAll_ = false;
    bool htmlAvailable_ = false;
    MenuServiceStats counters_;
};

// A module's menus on every slot ended: for each slot of `leases` (slot = index), the service
// (when there is one) closes the slot's menu when the module's lease of it is alive and open
// (its refusal is not surfaced), the lease is dropped, the slot's back stack cleared and its
// menu keys unbound from the router (when there is one). For a module's stop and reset.
void CloseModuleMenus(MenuService* menus, MenuInputRouter* router,
                      std::span<std::optional<MenuSessionHandle>> leases,
                      MenuBackStack& backStacks) noexcept;

}  // namespace vorelix::ui
