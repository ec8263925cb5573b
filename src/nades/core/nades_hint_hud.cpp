/*
 * Brings one player's hint panel up to date with only the writes that change something.
 * RenderHintHud checks that it may draw, opens a layout when none exists and hands the content to
 * WriteContent, which walks the fixed text and class slots; WriteTextAt and WriteClassAt compare
 * with the remembered values and send the differences. That memory describes one open layout, so
 * CreateLayout and a destroying HideHintHud clear it. HideHintHud normally switches the root's
 * Hidden class and keeps the layout for reuse. A write that fails during a render destroys the
 * layout, so the next render starts from a fresh one.
 */
#include "nades/core/nades_hint_hud.h"

#include <array>
#include <optional>
#include <utility>

#include "nades/core/nades_lineup_view.h"
#include "nades/core/nades_messages.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/nades_module_status.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "ui/custom_hud_service.h"
#include "ui/menu_service.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kHintCreateFailedEvent = "nades-hint-hud-create-failed";
constexpr std::string_view kHintRenderFailedEvent = "nades-hint-hud-render-failed";

constexpr std::string_view kHintHiddenClass = "Hidden";
constexpr std::string_view kHintRootPanel = "NadesHintRoot";
constexpr std::string_view kHintIconPanel = "NadesHintIcon";
constexpr std::string_view kHintWeaponPrefix = "weapon_";

// The text panels, by text slot, in the order a render writes them.
constexpr std::array<std::string_view, NadesHintAppliedValues::kTextSlots> kHintTextPanels = {
    "NadesHintTitle",           "NadesHintDescription",    "NadesHintSummary",
    "NadesHintInstruction",     "NadesHintUseText",        "NadesHintFollowText",
    "NadesHintFirstPersonText", "NadesHintThirdPersonText"};

// The classes the panel drives, by class slot: the rows' Hidden, the icon classes in the order
// of kGrenadeIconClasses, then the root's.
struct HintClassSlot {
    std::string_view panel;
    std::string_view css_class;
};
// The slots form three runs: rows 0 to 5, icons 6 to 12 and the root 13 to 16. WriteContent adds a
// loop index to the start of a run, so moving an entry in kHintClassSlots means changing these
// starts and the order of its arrays too.
constexpr std::size_t kHintFirstRowSlot = 0;
constexpr std::size_t kHintFirstIconSlot = 6;
constexpr std::size_t kHintFirstRootSlot = 13;
constexpr std::size_t kHintRootHiddenSlot = 16;
constexpr std::array<HintClassSlot, NadesHintAppliedValues::kClassSlots> kHintClassSlots = {{
    {"NadesHintDescription", kHintHiddenClass},
    {"NadesHintSummary", kHintHiddenClass},
    {"NadesHintInstruction", kHintHiddenClass},
    {"NadesHintUseRow", kHintHiddenClass},
    {"NadesHintFollowRow", kHintHiddenClass},
    {"NadesHintReplayRow", kHintHiddenClass},
    {kHintIconPanel, "IconSmoke"},
    {kHintIconPanel, "IconFlash"},
    {kHintIconPanel, "IconHe"},
    {kHintIconPanel, "IconMolotov"},
    {kHintIconPanel, "IconInc"},
    {kHintIconPanel, "IconDecoy"},
    {kHintIconPanel, "IconGeneric"},
    {kHintRootPanel, "Compact"},
    {kHintRootPanel, "SinglePrimary"},
    {kHintRootPanel, "Following"},
    {kHintRootPanel, kHintHiddenClass},
}};
static_assert(kHintFirstIconSlot + kGrenadeIconClasses.size() == kHintFirstRootSlot);

// WriteContent uses one index for both kGrenadeIconClasses and the icon slots. Checking the order
// at compile time stops a reordered list from switching on the wrong icon.
constexpr bool HintSlotsMatchTheIconClasses() noexcept {
    for (std::size_t i = 0; i < kGrenadeIconClasses.size(); ++i) {
        if (kHintClassSlots[kHintFirstIconSlot + i].css_class != kGrenadeIconClasses[i]) {
            return false;
        }
    }
    return true;
}
static_assert(HintSlotsMatchTheIconClasses());

// The slot of `css_class` on `panel_id`; kClassSlots when the panel does not drive it.
std::size_t FindHintClassSlot(std::string_view panel_id, std::string_view css_class) noexcept {
    for (std::size_t slot = 0; slot < kHintClassSlots.size(); ++slot) {
        if (kHintClassSlots[slot].panel == panel_id &&
            kHintClassSlots[slot].css_class == css_class) {
            return slot;
        }
    }
    // One past the last slot, so a caller must test the result before using it as an index.
    return NadesHintAppliedValues::kClassSlots;
}

// Empty or made only of space, tab, carriage return and line feed.
bool HintIsBlank(std::string_view text) noexcept {
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

// The icon class of a grenade type, matched exactly (case as written) once a leading "weapon_"
// is dropped; IconGeneric for anything else.
std::string_view HintIconClass(std::string_view type) noexcept {
    // The prefix has seven characters, so "weapon_decoy" is looked up as "decoy" and a name
    // without the prefix is looked up unchanged.
    if (type.size() > 6 && type.starts_with(kHintWeaponPrefix)) {
        type.remove_prefix(kHintWeaponPrefix.size());
    }
    for (const GrenadeIconRow& row : kGrenadeIconRows) {
        if (type == row.type) {
            return row.iconClass;
        }
    }
    return kGenericGrenadeIcon;
}

}  // namespace

// Closes the layout directly instead of through HideHintHud, so the teardown does not count as a
// hide in the status. The bound HUD service must still be alive here.
NadesHintHud::~NadesHintHud() {
    if (state_.created && bindings_.customHud != nullptr &&
        state_.hudId != entities::kNoEntityHandle) {
        bindings_.customHud->CloseLayout(state_.hudId);
    }
}

bool NadesHintHud::RenderHintHud(const players::PlayerRef& player,
                                 const NadesHintContent& content) noexcept {
    // A refusal below returns before state_ is touched, so a panel already on screen stays as it
    // is. The null tests stand before the calls on the same pointers and rely on short-circuiting.
    const NadesBindings& b = bindings_;
    // A custom HUD that is bound but not ready (the capability is missing on this server) counts
    // as absent: the periodic refresh would otherwise fail and log every second.
    if (b.gameThread == 0 || os::CurrentThreadId() != b.gameThread || !status_.active ||
        b.customHud == nullptr || !b.customHud->IsReady() || b.players == nullptr ||
        player.slot < 0 || b.players->IsBot(player)) {
        return false;
    }
    // Tested before any layout is opened, so an open menu never causes one to be created. The hide
    // asks to keep the layout, so once the menu closes a render with the same content only has to
    // lift the root's Hidden class.
    if (IsMenuOpenForSlot(player.slot)) {
        HideHintHud(player.slot, false);
        return false;
    }
    // The old layout has to go before CreateLayout overwrites hudId, or its handle would be lost
    // and it could not be closed. Slot -1 is passed because the panel belongs to a slot other than
    // the new player's.
    if (state_.created && !(state_.player == player)) {
        HideHintHud(-1, true);
    }
    if (!state_.created && !CreateLayout(player)) {
        return false;
    }
    std::string error;
    if (!WriteContent(content, error)) {
        ReportHintHudRenderFailure(kHintRenderFailedEvent, error);
        return false;
    }
    state_.lastKind = content.kind;
    // After a successful render shownSerial equals serial. The serial keeps rising across layouts,
    // while CreateLayout sets shownSerial back to 0.
    ++state_.serial;
    state_.shownSerial = state_.serial;
    state_.visible = true;
    return true;
}

bool NadesHintHud::CreateLayout(const players::PlayerRef& player) noexcept {
    ui::CustomHudService& hud = *bindings_.customHud;
    std::string error;
    const std::optional<entities::EntityHandle> layout =
        hud.OpenLayout(kLayoutOwner, kLayoutPath, error);
    if (!layout.has_value()) {
        // There is no layout to destroy yet, so this failure is recorded here and does not go
        // through ReportHintHudRenderFailure.
        runtime::AssignErrorView(status_.lastError, error);
        NadesMessages::LogNavigation(kHintCreateFailedEvent, error);
        return false;
    }
    // The state is filled in before the input-capture call because the failure path below ends in
    // HideHintHud, which does nothing unless created is set and needs hudId to close the layout.
    state_.player = player;
    state_.hudId = *layout;
    state_.appliedValues.Clear();
    state_.created = true;
    state_.lastKind = 0;
    state_.shownSerial = 0;
    state_.visible = false;
    if (!hud.SetInputCapture(*layout, player.slot, false, error)) {
        ReportHintHudRenderFailure(kHintRenderFailedEvent, error);
        return false;
    }
    return true;
}

// Texts go first, then rows and icons, and the root's classes last. Its Hidden class is the final
// write, so a hidden panel reappears only after its new content has been accepted. A refused write
// stops the sequence with the earlier ones already applied, which is why the render then destroys
// the panel.
bool NadesHintHud::WriteContent(const NadesHintContent& content, std::string& error) noexcept {
    const std::array<const std::string*, NadesHintAppliedValues::kTextSlots> texts = {
        &content.title,   &content.description, &content.summary,         &content.instruction,
        &content.useText, &content.followText,  &content.firstPersonText, &content.thirdPersonText};
    for (std::size_t slot = 0; slot < texts.size(); ++slot) {
        if (!WriteTextAt(slot, *texts[slot], error)) {
            return false;
        }
    }

    const bool description_blank = HintIsBlank(content.description);
    const bool instruction_blank = HintIsBlank(content.instruction);
    const bool use_blank = HintIsBlank(content.useText);
    const bool follow_blank = HintIsBlank(content.followText);
    // The first-person and third-person texts share one row, so a single blank text hides both.
    const bool replay_hidden =
        HintIsBlank(content.firstPersonText) || HintIsBlank(content.thirdPersonText);
    // The rows' Hidden, in the slots' order.
    const std::array<bool, 6> rows_hidden = {description_blank, HintIsBlank(content.summary),
                                             instruction_blank, use_blank,
                                             follow_blank,      replay_hidden};
    for (std::size_t i = 0; i < rows_hidden.size(); ++i) {
        if (!WriteClassAt(kHintFirstRowSlot + i, rows_hidden[i], error)) {
            return false;
        }
    }

    const std::string_view icon = HintIconClass(content.grenadeType);
    // Going through the whole icon list also clears the icon shown before. On a panel showing
    // IconSmoke, a change to IconFlash sends slot 6 off and slot 7 on, and the other five slots
    // send nothing.
    for (std::size_t i = 0; i < kGrenadeIconClasses.size(); ++i) {
        if (!WriteClassAt(kHintFirstIconSlot + i, kGrenadeIconClasses[i] == icon, error)) {
            return false;
        }
    }

    // Compact, SinglePrimary, Following, Hidden.
    const bool following = content.kind == 2;
    // Compact applies while following, or when the description, instruction and replay rows are
    // all hidden; the summary has no say in it. SinglePrimary is on when exactly one of the use
    // and follow rows shows: with use text "E" and a blank follow text, false != true gives on.
    // The last entry lifts Hidden.
    const std::array<bool, 4> root = {
        following || (description_blank && instruction_blank && replay_hidden),
        use_blank != follow_blank, following, false};
    for (std::size_t i = 0; i < root.size(); ++i) {
        if (!WriteClassAt(kHintFirstRootSlot + i, root[i], error)) {
            return false;
        }
    }
    return true;
}

bool NadesHintHud::WriteTextAt(std::size_t slot, std::string_view value,
                               std::string& error) noexcept {
    NadesHintAppliedValues& applied = state_.appliedValues;
    // Clear leaves the old strings in place, so textKnown decides whether a stored text counts.
    // Without it a new layout would miss an empty text, or one equal to what the previous layout
    // last showed.
    if (applied.textKnown[slot] && applied.texts[slot] == value) {
        return true;
    }
    if (!bindings_.customHud->SetDialogVariable(state_.hudId, state_.player.slot,
                                                kHintTextPanels[slot], "text", value, error)) {
        return false;
    }
    // Copying the text may allocate and throw, and this function is noexcept. The panel already
    // has the text by then, so the write still counts as successful.
    try {
        applied.texts[slot].assign(value);
        applied.textKnown[slot] = true;
    } catch (...) {
        // Not remembered: the next render sends it again.
        applied.textKnown[slot] = false;
    }
    return true;
}

bool NadesHintHud::WriteClassAt(std::size_t slot, bool on, std::string& error) noexcept {
    std::int8_t& applied = state_.appliedValues.classes[slot];
    const std::int8_t value = on ? 1 : 0;
    // An unknown slot holds -1, which equals neither 0 nor 1, so its first write is sent even when
    // the class should be off.
    if (applied == value) {
        return true;
    }
    const HintClassSlot& target = kHintClassSlots[slot];
    if (!bindings_.customHud->SetHasClass(state_.hudId, state_.player.slot, target.panel,
                                          target.css_class, on, error)) {
        return false;
    }
    // Stored only after the HUD accepted the switch. A refused one leaves the old value, so a
    // later call tries again.
    applied = value;
    return true;
}

// The one cleanup path for a refused write or input capture during a render; the callers only
// return false afterwards. Destroying is needed because some writes may have been applied before
// the failure.
void NadesHintHud::ReportHintHudRenderFailure(std::string_view event,
                                              std::string_view error) noexcept {
    runtime::AssignErrorView(status_.lastError, error);
    NadesMessages::LogNavigation(event, error);
    HideHintHud(-1, true);
}

bool NadesHintHud::SetHintHudClass(std::string_view panel_id, std::string_view css_class, bool on,
                                   std::string& error) noexcept {
    error.clear();
    if (!state_.created || bindings_.customHud == nullptr) {
        return false;
    }
    const std::size_t slot = FindHintClassSlot(panel_id, css_class);
    // A class that has a slot must go through WriteClassAt to keep the memory true. If Compact
    // were cleared directly while slot 13 still held 1, the next render wanting it on would send
    // nothing. A refusal here leaves the panel open, unlike one during a render.
    if (slot < NadesHintAppliedValues::kClassSlots) {
        return WriteClassAt(slot, on, error);
    }
    return bindings_.customHud->SetHasClass(state_.hudId, state_.player.slot, panel_id, css_class,
                                            on, error);
}

// Does nothing without a layout, for another player's slot, or when asked to hide a panel that is
// already hidden. A destroy still goes through on a hidden panel, since its layout is open.
void NadesHintHud::HideHintHud(std::int32_t slot, bool destroy) noexcept {
    if (!state_.created || (slot >= 0 && slot != state_.player.slot) ||
        (!destroy && !state_.visible)) {
        return;
    }
    ++state_.serial;
    ui::CustomHudService* hud = bindings_.customHud;
    if (!destroy && hud != nullptr) {
        std::string error;
        // On success the layout and its remembered values survive for the next render. On failure
        // control falls through to the destroying part, and the serial and hide count still rise
        // only once.
        if (WriteClassAt(kHintRootHiddenSlot, true, error)) {
            state_.visible = false;
            state_.shownSerial = state_.serial;
            ++status_.hintHideCount;
            return;
        }
    }
    if (hud != nullptr && state_.hudId != entities::kNoEntityHandle) {
        hud->CloseLayout(state_.hudId);
    }
    // Runs even when no HUD service is bound, so the state does not keep a handle to a layout
    // given up on. The player field keeps its old value; created tells whether it still means
    // anything.
    state_.appliedValues.Clear();
    state_.hudId = entities::kNoEntityHandle;
    state_.created = false;
    state_.visible = false;
    ++status_.hintHideCount;
}

bool NadesHintHud::IsMenuOpenForSlot(std::int32_t slot) const noexcept {
    // A slot outside the player range reports no menu and reaches neither the menu service nor the
    // query.
    if (!players::IsPlayerSlot(slot)) {
        return false;
    }
    if (bindings_.menus != nullptr && bindings_.menus->IsOpen(slot)) {
        return true;
    }
    if (!bindings_.equipmentPanelQuery) {
        return false;
    }
    // The query is a supplied callable that may throw, and an exception leaving this noexcept
    // function would end the process. A throw counts as no panel open, so the hint may still be
    // drawn.
    try {
        return bindings_.equipmentPanelQuery(slot);
    } catch (...) {
        return false;
    }
}

}  // namespace vorelix::nades
