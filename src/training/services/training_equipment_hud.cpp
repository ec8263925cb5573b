// The equipment panel's life: Prepare and Reset, the toggle that opens it for the one valid
// human player, Refresh's context checks and Close.

#include "training/services/training_equipment_hud.h"

#include <exception>
#include <utility>
#include <vector>

#include "i18n/localizer.h"
#include "players/player_service.h"
#include "runtime/log.h"
#include "training/session/training_coordinator.h"
#include "ui/custom_hud_service.h"
#include "ui/hud_service.h"
#include "ui/menu_service.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kEquipmentUnavailableKey = "training.equipment.unavailable";

// The map record now; an unreadable one counts as no map.
ActiveMapState ReadActiveMap(const ActiveMapReader& reader) noexcept {
    // The callers are noexcept or decide on `active` alone, so an empty reader and one that throws
    // both end as the inactive default state, which keeps a panel from opening and makes Refresh
    // close an open one.
    try {
        return reader ? reader() : ActiveMapState{};
    } catch (...) {
        return ActiveMapState{};
    }
}

// The coordinator runs a session of a module that has the panel: its module, else null.
TrainingModule* ActiveEquipmentModule(const TrainingCoordinator& coordinator) noexcept {
    const TrainingCoordinatorStatus& status = coordinator.Status();
    TrainingModule* module = coordinator.ActiveModule();
    // The null test has to stay ahead of the Name() call. A module that is set while the
    // coordinator is not ready or not active counts as none.
    if (!status.ready || status.state != TrainingCoordinatorState::kActive || module == nullptr ||
        !IsEquipmentModule(module->Name())) {
        return nullptr;
    }
    return module;
}

}  // namespace

void TrainingEquipmentHud::Prepare(ui::CustomHudService* custom_hud,
                                   players::PlayerService* players, ui::HudService* hud,
                                   i18n::Localizer* localizer, TrainingCoordinator* coordinator,
                                   ActiveMapReader active_map, ui::MenuService* menus,
                                   runtime::MainThreadDispatcher* dispatcher,
                                   EquipmentOpenCheck open_check, EquipmentViewReader view_reader,
                                   EquipmentApplier applier) noexcept {
    // Has to come before the assignments: an open panel is closed through the services it was
    // opened with, and those pointers are overwritten below.
    Reset();
    customHud_ = custom_hud;
    players_ = players;
    hud_ = hud;
    localizer_ = localizer;
    coordinator_ = coordinator;
    activeMap_ = std::move(active_map);
    menus_ = menus;
    dispatcher_ = dispatcher;
    openCheck_ = std::move(open_check);
    viewReader_ = std::move(view_reader);
    applier_ = std::move(applier);
    // Stored last, so OnGameThread can answer true only once the bindings are complete.
    gameThread_.store(os::CurrentThreadId(), std::memory_order_release);
}

void TrainingEquipmentHud::Reset() noexcept {
    // Runs while customHud_ is still bound. After the pointers are cleared, Close could no longer
    // release the input capture or close the layout.
    Close("equipment-reset", -1);
    gameThread_.store(0, std::memory_order_release);
    openCheck_ = nullptr;
    viewReader_ = nullptr;
    applier_ = nullptr;
    customHud_ = nullptr;
    players_ = nullptr;
    hud_ = nullptr;
    localizer_ = nullptr;
    coordinator_ = nullptr;
    activeMap_ = nullptr;
    menus_ = nullptr;
    dispatcher_ = nullptr;
}

bool TrainingEquipmentHud::IsPrepared() const noexcept {
    // openCheck_ is left out of the test because it is optional; OpenPanel skips an empty one.
    return customHud_ != nullptr && players_ != nullptr && hud_ != nullptr &&
           localizer_ != nullptr && coordinator_ != nullptr && activeMap_ && menus_ != nullptr &&
           dispatcher_ != nullptr && viewReader_ && applier_;
}

bool TrainingEquipmentHud::Toggle(bool allow_open) noexcept {
    // `allow_open` has no say here: a panel that is already open can be closed even when opening
    // is currently forbidden.
    if (open_) {
        Close("B-toggle", -1);
        return true;
    }
    try {
        return OpenPanel(allow_open);
    } catch (...) {
        // Does nothing if the exception came before open_ was set; after that it takes down the
        // half-drawn panel.
        Close("open-exception", -1);
        return false;
    }
}

// Checks context and player first, then asks the callbacks, and creates the layout last, so an
// early refusal leaves nothing to undo. Refusals up to the choice of player return without a
// notice to anyone; from the view reader on, a player is known and OpenFailure tells him.
bool TrainingEquipmentHud::OpenPanel(bool allow_open) {
    if (!allow_open || !IsPrepared()) {
        return false;
    }
    const ActiveMapState map = ReadActiveMap(activeMap_);
    const TrainingModule* module = ActiveEquipmentModule(*coordinator_);
    if (!map.active || module == nullptr) {
        return false;
    }

    // The one valid human.
    std::vector<players::PlayerRef> listed;
    std::string error;
    if (!players_->ListPlayers(listed, error)) {
        return false;
    }
    std::optional<players::PlayerRef> chosen;
    for (const players::PlayerRef& candidate : listed) {
        if (players_->IsBot(candidate)) {
            continue;
        }
        void* pawn = nullptr;
        bool valid = false;
        // Bots and players who fail the validity check are passed over rather than refused, so one
        // valid human among nine bots is still chosen. The check itself failing counts the same as
        // an invalid player.
        if (!players_->CheckPlayerValidity(players::IdentityOf(candidate), pawn, valid, error) ||
            !valid) {
            continue;
        }
        // A second valid human ends the search at once, since there is no rule for choosing
        // between two. Being alive is tested after the loop, so a dead second player still makes
        // the choice ambiguous.
        if (chosen) {
            runtime::Log::Printf("[VORELIX] equipment-hud open rejected: ambiguous-player\n");
            return false;
        }
        chosen = candidate;
    }
    bool alive = false;
    if (!chosen || !players_->IsAlive(*chosen, alive, error) || !alive) {
        return false;
    }
    const players::PlayerRef player = *chosen;

    // Copied here, where an allocation failure costs nothing yet. After OpenLayout the string is
    // merely moved into the panel, so no exception can leave a layout that panel_ does not know
    // of.
    std::string moduleName(module->Name());
    TrainingEquipmentView view;
    if (!viewReader_(moduleName, view, error)) {
        OpenFailure(player.slot, error);
        return false;
    }
    if (openCheck_ && !openCheck_(moduleName, player, error)) {
        OpenFailure(player.slot, error);
        return false;
    }
    const std::optional<entities::EntityHandle> handle =
        customHud_->OpenLayout(kLayoutOwner, kLayoutPath, error);
    if (!handle) {
        OpenFailure(player.slot, error);
        return false;
    }

    // Nothing below throws before the panel holds the layout.
    const ActiveTrainingSession* session = coordinator_->Session();
    panel_.player = player;
    panel_.handle = *handle;
    panel_.mapGeneration = map.generation;
    // 0 stands for no session. Refresh closes a panel whenever the session is null, so such a
    // panel does not outlast the next Refresh.
    panel_.sessionValue = session != nullptr ? session->sessionId : 0;
    panel_.moduleName = std::move(moduleName);
    panel_.knivesTab = false;
    panel_.clickPending = false;
    panel_.writeCache.Open(*customHud_, *handle, player.slot);
    // Set before the first drawing call: RenderTab refuses to work without an open panel, and
    // Close, which OpenFailure relies on for cleanup, returns early while this is false.
    open_ = true;

    // The order matters, as the first failure skips the rest. The content is written before the
    // root loses its Hidden class, and input is captured last, so a player's input is not taken
    // for a panel that could not be drawn.
    if (!RenderTab(view, error) || !ShowFeedback({}, false, error) ||
        !WriteClass("EquipmentRoot", "Hidden", false, error) ||
        !customHud_->SetInputCapture(*handle, player.slot, true, error)) {
        OpenFailure(player.slot, error);
        return false;
    }
    runtime::Log::Printf(
        "[VORELIX] equipment-hud opened slot=%d handle=%u module=%s layout=training_equipment\n",
        player.slot, *handle, panel_.moduleName.c_str());
    return true;
}

// Shared by failures before and after the layout exists. The closing call at the end has no effect
// in the first case and releases the layout in the second. localizer_ and hud_ are used unchecked,
// which holds because OpenPanel gets this far only when IsPrepared was true.
void TrainingEquipmentHud::OpenFailure(std::int32_t slot, std::string_view error) noexcept {
    runtime::Log::Printf("[VORELIX] equipment-hud open failed slot=%d error=%.*s\n", slot,
                         static_cast<int>(error.size()), error.data());
    try {
        const std::string text = Translate(Locale(), kEquipmentUnavailableKey);
        std::string ignored;  // a refused print is counted by the HUD service
        hud_->Print(static_cast<std::uint32_t>(slot), ui::HudService::kChatChannel, text, ignored);
    } catch (const std::exception&) {
        // No memory for the notice: the log line stands alone.
    }
    Close("open-failed", -1);
}

void TrainingEquipmentHud::Close(std::string_view reason, std::int32_t slot) noexcept {
    // With the panel owned by slot 5, a call with slot 3 does nothing, while 5 or -1 closes it.
    // Repeated calls are harmless for the same reason: the first one clears open_.
    if (!open_ || (slot >= 0 && slot != panel_.player.slot)) {
        return;
    }
    // Owner and handle are copied out because the service calls and the log line below need them
    // after panel_ has been cleared. The state is cleared first so that a Close reached again from
    // one of those calls returns at once.
    const std::int32_t owner = panel_.player.slot;
    const entities::EntityHandle handle = panel_.handle;
    panel_.writeCache.Close();
    panel_.moduleName.clear();
    panel_.player = {};
    panel_.handle = entities::kNoEntityHandle;
    panel_.knivesTab = false;
    panel_.clickPending = false;
    open_ = false;
    if (customHud_ != nullptr) {
        std::string ignored;
        // Capture can be released only through a layout entity that still resolves, for example
        // not after the map took it away. CloseLayout is called in either case, so the service is
        // told about the handle even then.
        if (customHud_->IsReady() && customHud_->ResolveLiveEntity(handle, ignored) != nullptr) {
            customHud_->SetInputCapture(handle, owner, false, ignored);
        }
        customHud_->CloseLayout(handle);
    }
    runtime::Log::Printf("[VORELIX] equipment-hud closed slot=%d handle=%u reason=%.*s\n", owner,
                         handle, static_cast<int>(reason.size()), reason.data());
}

// Only closes, and does not redraw or rebind anything. RunPostedClick also calls it directly
// before acting, so a click is judged against the current context and not that of the last frame.
void TrainingEquipmentHud::Refresh() noexcept {
    if (!open_) {
        return;
    }
    if (!IsPrepared()) {
        Close("equipment-not-prepared", -1);
        return;
    }
    const ActiveMapState map = ReadActiveMap(activeMap_);
    const TrainingModule* module = ActiveEquipmentModule(*coordinator_);
    const ActiveTrainingSession* session = coordinator_->Session();
    // The values stored by OpenPanel are compared with the current ones. A panel opened in session
    // 7 closes once session 8 runs, even if the module has the same name, because its content
    // belongs to the earlier session. The null tests stand before the uses of session and module.
    if (!map.active || map.generation != panel_.mapGeneration || module == nullptr ||
        session == nullptr || session->sessionId != panel_.sessionValue ||
        module->Name() != panel_.moduleName || !customHud_->IsReady()) {
        Close("training-context-changed", -1);
        return;
    }
    const players::PlayerIdentity identity = players::IdentityOf(panel_.player);
    std::string error;
    void* pawn = nullptr;
    bool valid = false;
    bool alive = false;
    // A lookup that fails is treated like a player who is gone, so doubt closes the panel. The
    // chain stops at the first failure, and `valid` and `alive` start false, so a value left unset
    // also closes it.
    if (!players_->ResolvePlayerObject(identity, error) ||
        !players_->CheckPlayerValidity(identity, pawn, valid, error) || !valid ||
        !players_->IsAlive(panel_.player, alive, error) || !alive ||
        menus_->IsOpen(panel_.player.slot)) {
        Close("player-or-menu-context-changed", -1);
    }
}

std::string TrainingEquipmentHud::Locale() const {
    if (coordinator_ == nullptr || coordinator_->Status().locale.empty()) {
        return "en";
    }
    return coordinator_->Status().locale;
}

// Needs a bound localizer_. Locale, by contrast, copes with a missing coordinator.
std::string TrainingEquipmentHud::Translate(std::string_view locale, std::string_view key) const {
    return localizer_->Translate(locale, key);
}

bool TrainingEquipmentHud::OnGameThread() const noexcept {
    const os::ThreadId game = gameThread_.load(std::memory_order_acquire);
    // 0 marks the unprepared state and is tested separately, so no thread passes after Reset.
    return game != 0 && game == os::CurrentThreadId();
}

}  // namespace vorelix::training
