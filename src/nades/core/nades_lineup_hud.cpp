/*
 * Keeps one lineup selector panel in step with the menu of the player it is shown to. Show checks
 * in turn the calling thread, the bound services and stamps, that the player is a living human,
 * and that a view can be built; only then does it open or update a layout, and Write sends the
 * view through the panel's cache. The methods share panel_: Show fills it, Close empties it and
 * Write needs it filled. Bind has to come first, since Show refuses while the service pointers are
 * null.
 */
#include "nades/core/nades_lineup_hud.h"

#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "ui/custom_hud_service.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kWrongThread = "Nades lineup HUD rendering requires the game thread.";
constexpr std::string_view kNoContext =
    "Nades lineup HUD requires an active game-thread training context.";
constexpr std::string_view kNoPlayer = "Nades lineup HUD requires its live real player.";
constexpr std::string_view kHudAllocationFailed = "Nades lineup HUD allocation failed.";

constexpr std::string_view kHiddenClass = "Hidden";
constexpr std::string_view kRootPanel = "NadesLineupRoot";
constexpr std::string_view kRangePanel = "NadesLineupRange";

// The row panels' ids: the prefix followed by the row.
constexpr std::array<std::string_view, kNadesLineupRows> kRowPanels = {
    "NadesLineupRow0", "NadesLineupRow1", "NadesLineupRow2", "NadesLineupRow3", "NadesLineupRow4"};
// Write indexes these arrays by row. Raising kNadesLineupRows without adding ids still compiles,
// but leaves empty ids at the end.
constexpr std::array<std::string_view, kNadesLineupRows> kNumberPanels = {
    "NadesLineupNumber0", "NadesLineupNumber1", "NadesLineupNumber2", "NadesLineupNumber3",
    "NadesLineupNumber4"};
constexpr std::array<std::string_view, kNadesLineupRows> kNamePanels = {
    "NadesLineupName0", "NadesLineupName1", "NadesLineupName2", "NadesLineupName3",
    "NadesLineupName4"};
constexpr std::array<std::string_view, kNadesLineupRows> kIconPanels = {
    "NadesLineupIcon0", "NadesLineupIcon1", "NadesLineupIcon2", "NadesLineupIcon3",
    "NadesLineupIcon4"};

}  // namespace

NadesLineupHud::~NadesLineupHud() {
    // An open panel is closed through the bound HUD service, so that service must still exist when
    // this runs.
    Close(-1);
}

void NadesLineupHud::Bind(ui::CustomHudService* custom_hud,
                          players::PlayerService* players) noexcept {
    // Closing comes before the pointers change, because the open layout has to be released through
    // the service that opened it.
    Close(-1);
    customHud_ = custom_hud;
    players_ = players;
    gameThread_ = os::CurrentThreadId();
}

bool NadesLineupHud::Show(players::PlayerRef player, std::uint64_t map_generation,
                          std::uint64_t session_id, std::uint64_t data_generation,
                          const NadesCluster& cluster, const ui::MenuPage& menu,
                          std::uint64_t cursor, i18n::Localizer* localizer, std::string_view locale,
                          std::string& error) noexcept {
    error.clear();
    // Before Bind the thread id is 0 and this test lets the call through; the null services then
    // refuse it below.
    if (gameThread_ != 0 && os::CurrentThreadId() != gameThread_) {
        runtime::AssignErrorView(error, kWrongThread);
        return false;
    }
    if (customHud_ == nullptr || players_ == nullptr || !customHud_->IsReady() ||
        !player.IsComplete() || map_generation == 0 || session_id == 0 || data_generation == 0) {
        ClosePanelOf(player.slot);
        runtime::AssignErrorView(error, kNoContext);
        return false;
    }

    const players::PlayerIdentity identity = players::IdentityOf(player);
    const std::optional<players::PlayerRef> resolved =
        players_->ResolvePlayerObject(identity, error);
    // Each later check runs only when the one before it passed, so the error text comes from the
    // check that failed. A bot fails without a sentence of its own, which is why the refusal below
    // fills in kNoPlayer only when error is empty.
    bool live = resolved.has_value() && !players_->IsBot(*resolved);
    if (live) {
        void* pawn = nullptr;
        bool valid = false;
        live = players_->CheckPlayerValidity(identity, pawn, valid, error) && valid;
    }
    if (live) {
        bool alive = false;
        live = players_->IsAlive(*resolved, alive, error) && alive;
    }
    if (!live) {
        ClosePanelOf(player.slot);
        runtime::AssignErrorIfEmpty(error, kNoPlayer);
        return false;
    }
    // Drops whatever text the passed checks may have left, so that it cannot be taken for a
    // refusal.
    error.clear();

    // Built before a layout is opened or replaced, so a menu that cannot be shown does not cost a
    // new layout.
    NadesLineupView view;
    if (!BuildNadesLineupView(cluster, menu, cursor, localizer, locale, view, error)) {
        ClosePanelOf(player.slot);
        return false;
    }

    // The whole player reference is compared, not just the slot, so a different player in the same
    // slot gets a new panel with an empty cache.
    if (panel_ != nullptr &&
        (!(panel_->player == player) || panel_->mapGeneration != map_generation ||
         panel_->sessionId != session_id || panel_->dataGeneration != data_generation)) {
        Close(-1);
    }
    if (panel_ == nullptr) {
        std::unique_ptr<NadesLineupPanel> panel;
        try {
            // Allocated before the layout opens: if memory runs out here, no layout is left open
            // without a panel to close it. The catch is needed because an exception leaving this
            // noexcept method would end the process.
            panel = std::make_unique<NadesLineupPanel>();
        } catch (const std::exception&) {
            runtime::AssignErrorView(error, kHudAllocationFailed);
            return false;
        }
        const std::optional<entities::EntityHandle> layout =
            customHud_->OpenLayout(kLayoutOwner, kLayoutPath, error);
        if (!layout.has_value()) {
            return false;
        }
        panel->player = player;
        panel->mapGeneration = map_generation;
        panel->sessionId = session_id;
        panel->dataGeneration = data_generation;
        panel->layout = *layout;
        panel->cache.Open(*customHud_, *layout, player.slot);
        // panel_ takes the layout over before the input capture call, so that Close can release it
        // when that call fails.
        panel_ = std::move(panel);
        if (!customHud_->SetInputCapture(*layout, player.slot, false, error)) {
            Close(-1);
            return false;
        }
    }
    // A failed write can leave the panel half updated, so it is dropped and the next Show starts
    // from a new layout.
    if (!Write(view, error)) {
        Close(-1);
        return false;
    }
    return true;
}

void NadesLineupHud::Close(std::int32_t slot) noexcept {
    // With a panel open for slot 3, Close(3) and Close(-1) close it while Close(5) does nothing.
    if (panel_ == nullptr || (slot >= 0 && slot != panel_->player.slot)) {
        return;
    }
    if (customHud_ != nullptr && panel_->layout != entities::kNoEntityHandle) {
        customHud_->CloseLayout(panel_->layout);
    }
    panel_.reset();
}

void NadesLineupHud::ClosePanelOf(std::int32_t slot) noexcept {
    // Close reads a negative slot as whoever's panel is open, so a refused call with a bad slot
    // must be stopped here or it would close another player's panel.
    if (players::IsPlayerSlot(slot)) {
        Close(slot);
    }
}

// Requires an open panel. The first write that fails ends the method, leaving the earlier ones
// sent.
bool NadesLineupHud::Write(const NadesLineupView& view, std::string& error) noexcept {
    ui::PanelWriteCache& cache = panel_->cache;
    // Holds pointers to the view's strings, so building the list copies no text and allocates
    // nothing.
    const std::array<std::pair<std::string_view, const std::string*>, 8> texts = {{
        {"NadesLineupTitle", &view.title},
        {"NadesLineupCount", &view.count},
        {kRangePanel, &view.range},
        {"NadesLineupPreviousText", &view.previous},
        {"NadesLineupNextText", &view.next},
        {"NadesLineupConfirmText", &view.confirm},
        {"NadesLineupCloseText", &view.close},
        {"NadesLineupBackText", &view.back},
    }};
    for (const auto& [panel, text] : texts) {
        if (!cache.WriteText(panel, *text, error)) {
            return false;
        }
    }
    if (!cache.WriteClass(kRangePanel, kHiddenClass, view.range.empty(), error)) {
        return false;
    }
    for (std::size_t r = 0; r < kNadesLineupRows; ++r) {
        const NadesLineupViewRow& row = view.rows[r];
        if (!cache.WriteClass(kRowPanels[r], kHiddenClass, !row.visible, error)) {
            return false;
        }
        // A hidden row keeps its former texts and icon on the panel; they are brought up to date
        // when the row is next visible.
        if (!row.visible) {
            continue;
        }
        if (!cache.WriteClass(kRowPanels[r], "Selected", row.selected, error) ||
            !cache.WriteClass(kRowPanels[r], "Navigation", row.navigation, error) ||
            !cache.WriteText(kNumberPanels[r], row.number, error) ||
            !cache.WriteText(kNamePanels[r], row.name, error) ||
            !cache.WriteClass(kNumberPanels[r], kHiddenClass, row.navigation, error) ||
            !cache.WriteClass(kIconPanels[r], kHiddenClass,
                              row.navigation || row.iconClass == kGenericGrenadeIcon, error)) {
            return false;
        }
        // Goes through the whole class list so that the icon of the lineup formerly in this row is
        // switched off. For IconSmoke, that class is set and the other six are cleared.
        for (const std::string_view icon : kGrenadeIconClasses) {
            if (!cache.WriteClass(kIconPanels[r], icon, row.iconClass == icon, error)) {
                return false;
            }
        }
    }
    // The root is revealed last, so that a newly opened panel is not uncovered before its texts
    // and rows have been sent.
    return cache.WriteClass(kRootPanel, kHiddenClass, false, error);
}

}  // namespace vorelix::nades
