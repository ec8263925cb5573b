/*
 * Keeps at most one menu session per player slot and moves it from opening through drawing,
 * navigation and selection to its end. Open checks everything, closes the slot's old menu, stores
 * the new session and draws it; Navigate, Select and Tick change that session and draw again
 * through Render. Endings go through CloseSession, which empties the slot before running outside
 * code. Callbacks may re-enter the service, so callers of Render and of the handler hold the
 * session's lease and use it afterwards to tell their own session from a replacement.
 */
#include "ui/menu_service.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "os/clock.h"
#include "runtime/assign_error.h"
#include "ui/center_html_service.h"
#include "ui/hud_html.h"
#include "ui/menu_back_stack.h"
#include "ui/menu_input_router.h"

namespace vorelix::ui {
namespace {

constexpr const char* kOpenContextSentence =
    "Menu open requires a ready game-thread service, active map, and valid player slot.";
constexpr const char* kCenterUpdateSentence =
    "CenterHTML update requires a ready game-thread map, valid slot, and bounded non-empty HTML.";

// Comes before each cast of a caller's slot to an array index: -1 would turn into a huge unsigned
// index.
bool ValidSlot(std::int32_t slot) noexcept {
    return slot >= 0 && slot < MenuService::kSlotCount;
}

// Both bounds are inclusive and count bytes, not characters: a label of 100 two-byte characters
// measures 200 and fails the limit of 192. The NUL search covers the whole view, so a zero byte in
// the middle is found too.
bool BoundedText(std::string_view text, std::size_t min_bytes, std::size_t max_bytes) noexcept {
    return text.size() >= min_bytes && text.size() <= max_bytes &&
           text.find('\0') == std::string_view::npos;
}

// The cursor an opened page starts on: the enabled row named by id, else the enabled row at the
// index, else the first enabled row (the page has one).
std::uint64_t StartingCursor(const MenuPage& page, const MenuOpenOptions& options) noexcept {
    const std::vector<MenuItem>& items = page.items;
    // An id that is unknown or belongs to a disabled row is no error; the search falls through to
    // the index. With row 0 disabled, row 1 enabled, an unmatched id and index 0, the cursor ends
    // on row 1.
    if (!options.selectedItemId.empty()) {
        for (std::size_t row = 0; row < items.size(); ++row) {
            if (items[row].enabled && items[row].id == options.selectedItemId)
                return row;
        }
    }
    // The size test must come before the row is read, since the index is whatever the caller
    // passed.
    if (options.selectedIndex.has_value() && *options.selectedIndex < items.size() &&
        items[static_cast<std::size_t>(*options.selectedIndex)].enabled) {
        return *options.selectedIndex;
    }
    for (std::size_t row = 0; row < items.size(); ++row) {
        if (items[row].enabled)
            return row;
    }
    // Open refuses a page without an enabled row before it calls this, so the loop above finds
    // one.
    return 0;
}

}  // namespace

MenuService::~MenuService() {
    Reset();
}

void MenuService::Prepare(CenterHtmlService* center_html, os::ThreadId game_thread_id) noexcept {
    // Sessions from an earlier binding are closed while the old centre HTML service is still
    // bound.
    Reset();
    centerHtml_ = center_html;
    gameThreadId_ = game_thread_id;
    ComputeHtmlAvailable();
}

void MenuService::Reset() noexcept {
    // Must come before the pointer is cleared: CloseSession needs centerHtml_ to take down HTML
    // panels. The counters go last, so closes counted here are wiped as well.
    CloseAll();
    centerHtml_ = nullptr;
    gameThreadId_ = 0;
    mapGeneration_ = 0;
    mapGenerationCopy_ = 0;
    closing_.fill(false);
    closingAll_ = false;
    htmlAvailable_ = false;
    counters_ = {};
}

void MenuService::SetMapGeneration(std::uint64_t generation) noexcept {
    // Sessions are not closed here. Those of another generation stop counting as live at once in
    // LiveSession, and Tick takes them down later.
    mapGeneration_ = generation;
    mapGenerationCopy_ = generation;
}

std::optional<MenuSessionHandle> MenuService::Open(std::int32_t slot, MenuPage page,
                                                   MenuSelectionHandler handler,
                                                   MenuOpenOptions options,
                                                   std::string& error) noexcept {
    error.clear();
    const bool presented = options.presentation.has_value();
    if (presented && (!options.presentation->render || !options.presentation->close)) {
        Fail(error, "Menu presentation requires both render and close callbacks.");
        return std::nullopt;
    }
    // Readiness may have changed since the last Tick, which skips this refresh while no session is
    // open.
    ComputeHtmlAvailable();
    if (gameThreadId_ == 0 || !(presented || htmlAvailable_) || !OnGameThread() ||
        mapGeneration_ == 0 || !ValidSlot(slot) || closingAll_ ||
        closing_[static_cast<std::size_t>(slot)]) {
        Fail(error, kOpenContextSentence);
        return std::nullopt;
    }
    if (!handler) {
        Fail(error, "Menu open requires a selection handler.");
        return std::nullopt;
    }
    if (!BoundedText(page.title, 1, kMaxMenuTitleBytes) ||
        !BoundedText(page.footer, 0, kMaxMenuFooterBytes) || page.items.empty() ||
        page.items.size() > kMaxMenuItems) {
        Fail(error, "Menu title, footer, or item count is outside the supported bounds.");
        return std::nullopt;
    }
    // At least one enabled row is what StartingCursor and Navigate rely on to find a target.
    bool anyEnabled = false;
    for (const MenuItem& item : page.items) {
        if (!BoundedText(item.id, 1, kMaxMenuItemIdBytes) ||
            !BoundedText(item.label, 1, kMaxMenuItemLabelBytes)) {
            Fail(error, "Menu item id or label is outside the supported bounds.");
            return std::nullopt;
        }
        anyEnabled = anyEnabled || item.enabled;
    }
    if (!anyEnabled) {
        Fail(error, "Menu requires at least one enabled item.");
        return std::nullopt;
    }

    // The replaced menu's close callback runs here and may change what this open stands on.
    const os::ThreadId thread = gameThreadId_;
    const std::uint64_t generation = mapGeneration_;
    // The page, handler and context checks all come before this, so an open they refuse leaves the
    // slot's current menu standing. From here on the old menu is gone even if the new one fails.
    CloseSession(slot);
    if (gameThreadId_ != thread || mapGeneration_ != generation) {
        runtime::AssignError(error,
                             "Menu context changed while closing its previous presentation.");
        return std::nullopt;
    }

    // Declared outside the try block because the checks after the first render still need it.
    std::shared_ptr<MenuSessionLease> lease;
    try {
        lease = std::make_shared<MenuSessionLease>();
        auto session = std::make_unique<Session>();
        session->slot = slot;
        session->generation = generation;
        // Must be worked out before the page is moved into the session on the next line.
        session->cursor = StartingCursor(page, options);
        session->page = std::move(page);
        session->handler = std::move(handler);
        session->presentation = std::move(options.presentation);
        session->lease = lease;
        // The slot is filled only once the session is complete, so an exception above leaves it
        // empty rather than half built.
        sessions_[static_cast<std::size_t>(slot)] = std::move(session);
    } catch (...) {
        Fail(error, "Menu rendering raised an exception.");
        return std::nullopt;
    }
    // Counted before the first render, so a menu that fails to draw counts as both an open and a
    // failure.
    ++counters_.opens;
    RecountOpenSessions();

    if (!Render(*sessions_[static_cast<std::size_t>(slot)], error)) {
        // Counted directly instead of through Fail, which would overwrite the error text Render
        // has written. The lease passed to CloseSession protects a menu that the render callback
        // may have opened in this one's place.
        ++counters_.failures;
        CloseSession(slot, lease.get());
        return std::nullopt;
    }
    // Rendering can succeed and still end the session: a callback that closes or replaces its own
    // menu clears this flag through CloseSession.
    if (!lease->alive) {
        Fail(error, "Menu presentation closed or replaced its session while rendering.");
        return std::nullopt;
    }
    return MenuSessionHandle(std::move(lease));
}

bool MenuService::Navigate(std::int32_t slot, std::int32_t direction, std::string& error) noexcept {
    error.clear();
    Session* session = OnGameThread() ? LiveSession(slot) : nullptr;
    if (session == nullptr || direction == 0) {
        Fail(error, "Menu navigation requires an open game-thread session and non-zero direction.");
        return false;
    }
    const std::vector<MenuItem>& items = session->page.items;
    const std::size_t rows = items.size();
    std::size_t cursor = static_cast<std::size_t>(session->cursor);
    bool found = false;
    // One full turn at most: a lone enabled row brings the cursor back to itself.
    for (std::size_t step = 0; step < rows && !found; ++step) {
        // Only the sign of direction counts, so 5 moves like 1. Adding rows before subtracting
        // keeps the unsigned value from wrapping below zero: with 4 rows, going back from row 0
        // gives (0 + 4 - 1) % 4 = 3. Disabled rows are stepped over.
        cursor = direction > 0 ? (cursor + 1) % rows : (cursor + rows - 1) % rows;
        found = items[cursor].enabled;
    }
    if (!found) {
        Fail(error, "Menu has no enabled navigation target.");
        return false;
    }
    // Stored before drawing, so an HTML session whose render fails stays open with its cursor on
    // the new row.
    session->cursor = cursor;
    // The scroll offset belongs to the label of the row just left.
    session->marquee.Clear();
    ++counters_.navigations;
    // Lease and presentation flag are read before Render, because its callback may destroy the
    // session and leave the pointer dangling.
    const std::shared_ptr<MenuSessionLease> lease = session->lease;
    const bool presented = session->presentation.has_value();
    if (!Render(*session, error)) {
        ++counters_.failures;
        if (presented)
            CloseSession(slot, lease.get());
        return false;
    }
    return true;
}

bool MenuService::Select(std::int32_t slot, std::string& error) noexcept {
    error.clear();
    Session* session = OnGameThread() ? LiveSession(slot) : nullptr;
    if (session == nullptr) {
        Fail(error, "Menu selection requires an open game-thread session.");
        return false;
    }
    const MenuItem& row = session->page.items[static_cast<std::size_t>(session->cursor)];
    if (!row.enabled) {
        Fail(error, "Menu selection rejected a disabled item.");
        return false;
    }
    const std::shared_ptr<MenuSessionLease> lease = session->lease;
    try {
        // The handler may end or replace this session, which destroys the session's own copy.
        const MenuSelectionHandler handler = session->handler;
        // The row id is copied into the selection, so it stays valid for the handler even when the
        // handler closes the menu and the page is destroyed.
        const MenuSelection selection{slot, session->generation, session->cursor, row.id};
        ++counters_.selections;
        const MenuSelectionAction action = handler(selection);
        // The slot is read again because the old pointer may be dangling. Holding the lease keeps
        // its block allocated, so a replacement session cannot have a lease at the same address
        // and the comparison is reliable.
        Session* now = sessions_[static_cast<std::size_t>(slot)].get();
        if (now == nullptr || now->lease != lease || !lease->alive)
            return true;
        if (action == MenuSelectionAction::Close) {
            CloseSession(slot, lease.get());
            return true;
        }
        now->marquee.Clear();
        const bool presented = now->presentation.has_value();
        // A local text, so a failed redraw does not reach the caller: the selection itself went
        // through and still returns true. A presented session is closed and counted as a failure,
        // while an HTML one stays open.
        std::string renderError;
        if (!Render(*now, renderError) && presented) {
            ++counters_.failures;
            CloseSession(slot, lease.get());
        }
        return true;
    } catch (...) {
        ++counters_.failures;
        // Closes only the session that was selected on; if the handler replaced it before
        // throwing, the replacement stays.
        CloseSession(slot, lease.get());
        runtime::AssignError(error, "Menu selection handler or allocation raised an exception.");
        return false;
    }
}

bool MenuService::Close(std::int32_t slot, std::string& error) noexcept {
    error.clear();
    if (!OnGameThread() || LiveSession(slot) == nullptr) {
        Fail(error, "Menu close requires an open game-thread session.");
        return false;
    }
    CloseSession(slot);
    return true;
}

void MenuService::Tick() noexcept {
    if (counters_.openSessions == 0 || gameThreadId_ == 0 || !OnGameThread())
        return;
    ComputeHtmlAvailable();
    // One reading serves all slots, so labels are judged against the same moment within a pass.
    const std::int64_t now = os::SteadyNowNs();
    for (std::int32_t slot = 0; slot < kSlotCount; ++slot) {
        Session* session = sessions_[static_cast<std::size_t>(slot)].get();
        if (session == nullptr || (!session->presentation && !htmlAvailable_))
            continue;
        const std::shared_ptr<MenuSessionLease> lease = session->lease;
        // This comes before the marquee test, so a dropped or outdated session goes even when no
        // redraw is due.
        if (session->generation != mapGeneration_ || !lease->alive) {
            CloseSession(slot, lease.get());
            continue;
        }
        if (!session->marquee.Due(now))
            continue;
        session->marquee.Step();
        std::string renderError;
        // Unlike Navigate, a failed redraw here closes HTML sessions too.
        if (!Render(*session, renderError)) {
            ++counters_.failures;
            CloseSession(slot, lease.get());
        }
    }
}

void MenuService::CloseSession(std::int32_t slot, const MenuSessionLease* lease) noexcept {
    if (!ValidSlot(slot))
        return;
    const auto index = static_cast<std::size_t>(slot);
    if (sessions_[index] == nullptr)
        return;
    // Compares the lease's address, so a caller holding an earlier session's lease cannot end the
    // menu that took its place.
    if (lease != nullptr && sessions_[index]->lease.get() != lease)
        return;
    // Out of the slot first: a callback below sees the slot empty and being closed.
    std::unique_ptr<Session> session = std::move(sessions_[index]);
    // Cleared before the callback, so the owner's handle already reports the session as ended
    // while the callback runs.
    session->lease->alive = false;
    ++counters_.closes;
    RecountOpenSessions();
    closing_[index] = true;
    // An exception leaving this noexcept method would end the process, so a throwing close
    // callback is only counted and the closing flag is still lowered below.
    try {
        if (session->presentation.has_value()) {
            session->presentation->close(slot);
        } else if (centerHtml_ != nullptr) {
            const CenterHtmlService::SlotEntry& panel = centerHtml_->Slot(slot);
            // A slot that shows and holds nothing is left untouched.
            if (panel.active || !panel.html.empty() || panel.event != nullptr) {
                centerHtml_->ClearSlot(slot);
                centerHtml_->RecountActiveSlots();
            }
        }
    } catch (...) {
        ++counters_.failures;
    }
    closing_[index] = false;
    // Destroyed only now, because the close callback that just ran is owned by the session.
    session.reset();
}

void MenuService::CloseAll() noexcept {
    if (closingAll_)
        return;
    // While this is set, Open refuses every slot. Otherwise a callback run for slot 5 could open a
    // menu on slot 2, which the loop has already passed.
    closingAll_ = true;
    for (std::int32_t slot = 0; slot < kSlotCount; ++slot)
        CloseSession(slot);
    RecountOpenSessions();
    closingAll_ = false;
}

bool MenuService::IsOpen(std::int32_t slot) const noexcept {
    return LiveSession(slot) != nullptr;
}

MenuServiceStats MenuService::GetStats() const noexcept {
    MenuServiceStats stats = counters_;
    // This is the value cached by the last Prepare, Open or Tick, while centerHtmlReady below is
    // asked for now, so the two can differ.
    stats.htmlAvailable = htmlAvailable_;
    stats.mapGeneration = mapGenerationCopy_;
    stats.centerHtmlReady = centerHtml_ != nullptr && centerHtml_->IsReady();
    return stats;
}

bool MenuService::OnGameThread() const noexcept {
    return gameThreadId_ != 0 && os::CurrentThreadId() == gameThreadId_;
}

bool MenuService::HtmlReady() const noexcept {
    return centerHtml_ != nullptr && gameThreadId_ != 0 && centerHtml_->IsReady();
}

bool MenuService::ComputeHtmlAvailable() noexcept {
    htmlAvailable_ = HtmlReady();
    return htmlAvailable_;
}

MenuService::Session* MenuService::LiveSession(std::int32_t slot) const noexcept {
    if (!ValidSlot(slot))
        return nullptr;
    Session* session = sessions_[static_cast<std::size_t>(slot)].get();
    // A stale session is only hidden here, not closed, which keeps this usable from const queries.
    if (session == nullptr || session->generation != mapGeneration_ || mapGeneration_ == 0 ||
        !session->lease->alive) {
        return nullptr;
    }
    return session;
}

bool MenuService::Render(Session& session, std::string& error) noexcept {
    error.clear();
    try {
        if (session.presentation.has_value()) {
            // A presentation draws its own labels, so the service keeps no scroll state for it.
            session.marquee.Clear();
            // Copies: the callback may end the session, which destroys its own.
            const auto render = session.presentation->render;
            MenuPage page = session.page;
            if (!render(session.slot, session.generation, std::move(page), session.cursor, error)) {
                // The callback's own error text is kept; the general sentence only fills in when
                // it left none.
                if (error.empty()) {
                    runtime::AssignError(error, "Menu presentation rendering failed.");
                }
                return false;
            }
            ++counters_.renders;
            return true;
        }
        std::string html;
        bool scrolls = false;
        if (!HudHtml::BuildPanel(session.page, session.cursor, session.marquee.offset, html,
                                 scrolls, error)) {
            return false;
        }
        if (centerHtml_ == nullptr) {
            runtime::AssignError(error, kCenterUpdateSentence);
            return false;
        }
        if (!centerHtml_->Update(session.slot, std::move(html), error))
            return false;
        // Reached only after the panel was accepted, so the scroll timing starts from a draw that
        // took place.
        session.marquee.Rendered(scrolls, os::SteadyNowNs());
        ++counters_.renders;
        return true;
    } catch (...) {
        runtime::AssignError(error, "Menu rendering raised an exception.");
        return false;
    }
}

void MenuService::RecountOpenSessions() noexcept {
    // Counted afresh from the slots instead of stepped up and down, so nested opens and closes
    // inside callbacks cannot make it drift.
    std::uint64_t open = 0;
    for (const std::unique_ptr<Session>& session : sessions_)
        open += session != nullptr ? 1 : 0;
    counters_.openSessions = open;
}

void MenuService::Fail(std::string& error, const char* sentence) noexcept {
    ++counters_.failures;
    runtime::AssignError(error, sentence);
}

void CloseModuleMenus(MenuService* menus, MenuInputRouter* router,
                      std::span<std::optional<MenuSessionHandle>> leases,
                      MenuBackStack& backStacks) noexcept {
    for (std::size_t index = 0; index < leases.size(); ++index) {
        const auto slot = static_cast<std::int32_t>(index);
        std::optional<MenuSessionHandle>& lease = leases[index];
        // Replacing a session clears its lease, so a lease still alive means the slot's menu is
        // the module's own, and closing by slot cannot hit another owner's menu.
        if (menus != nullptr && lease.has_value() && lease->IsAlive() && menus->IsOpen(slot)) {
            std::string ignored;
            static_cast<void>(menus->Close(slot, ignored));
        }
        // Comes after the close, which takes the menu down at once. When that was not possible,
        // dropping the lease still marks the session for the service's next Tick.
        lease.reset();
        backStacks.Clear(slot);
        if (router != nullptr) {
            router->UnbindSlot(slot);
        }
    }
}

}  // namespace vorelix::ui
