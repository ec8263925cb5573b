#pragma once
// NadesHintHud: the hint panel the Nades module shows one player beside a lineup, a spot
// overview or a followed projectile (the custom HUD layout "nades_hint.xml" with its title,
// texts, key rows and grenade icon). One layout for one player, opened on the first render and
// then updated in place: every text and class is sent only when it differs from what the layout
// was last told (a fixed slot per text and class, no lookup by name), so an unchanged render
// sends nothing.
//
// It reads the module's bound services (the custom HUD, the players, the centre menus and the
// equipment-panel query) and the session's state from the context that holds it, and writes the
// module's last error and hide count there.
//
// Failures: a layout that does not open leaves no panel state (the next render tries again); any
// failed write while rendering destroys the panel, so a panel in an unknown state never stays on
// screen; a hide that cannot switch the root's class destroys the panel instead. Both failures of
// a render are logged as "[VORELIX] Nades navigation EVENT: TEXT" and kept as the last error.
//
// Game thread only; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/entities/entity_handle.h"
#include "players/player_identity.h"

namespace vorelix::nades {

struct NadesBindings;
struct NadesModuleStatus;

// The texts of one hint panel. kind: 0 lineup, 1 spot overview, 2 following.
struct NadesHintContent {
    std::int32_t kind = 0;
    std::string title;
    std::string description;
    std::string summary;
    std::string instruction;
    std::string grenadeType;
    std::string useText;
    std::string followText;
    std::string firstPersonText;
    std::string thirdPersonText;
};

// The last value sent for each text and class the panel drives, by fixed slot (the text panels
// in content order; the rows' Hidden, the seven icon classes and the root's four classes): a
// slot not sent yet is unknown, so the next write sends it. A layout opened anew starts with
// every slot unknown.
struct NadesHintAppliedValues {
    static constexpr std::size_t kTextSlots = 8;
    static constexpr std::size_t kClassSlots = 17;
    static constexpr std::int8_t kUnknown = -1;

    std::array<std::string, kTextSlots> texts;
    std::array<bool, kTextSlots> textKnown{};
    std::array<std::int8_t, kClassSlots> classes = UnknownClasses();

    void Clear() noexcept {
        textKnown.fill(false);
        classes.fill(kUnknown);
    }

  private:
    static constexpr std::array<std::int8_t, kClassSlots> UnknownClasses() noexcept {
        std::array<std::int8_t, kClassSlots> unknown{};
        unknown.fill(kUnknown);
        return unknown;
    }
};

// What the panel was last given: the player it was made for, its layout (kNoEntityHandle, -1,
// none), the last text and class switch sent, the kind rendered last, the serials of renders and
// hides and whether the layout exists and is shown.
struct NadesHintHudState {
    players::PlayerRef player;
    entities::EntityHandle hudId = entities::kNoEntityHandle;
    NadesHintAppliedValues appliedValues;
    std::int32_t lastKind = 0;
    std::uint64_t shownSerial = 0;
    bool visible = false;
    bool created = false;
    // Raised by every render and every hide that acts.
    std::uint64_t serial = 0;
};

class NadesHintHud {
  public:
    static constexpr std::string_view kLayoutOwner = "nades.hint";
    static constexpr std::string_view kLayoutPath =
        "panorama/layout/custom_game/vorelix/nades_hint.xml";

    // `bindings` and `status` are the context's; both outlive the panel.
    NadesHintHud(const NadesBindings& bindings, NadesModuleStatus& status) noexcept
        : bindings_(bindings), status_(status) {}
    NadesHintHud(const NadesHintHud&) = delete;
    NadesHintHud& operator=(const NadesHintHud&) = delete;
    // Removes a layout still open.
    ~NadesHintHud();

    // Renders `content` for `player`; false when nothing was shown. Refused (false, nothing
    // sent) off the game thread, outside a session, without a ready custom HUD or the player
    // service,
    // for a slot below 0 or a bot; with a menu open for the player's slot the panel is hidden.
    // A panel of another player is destroyed first.
    bool RenderHintHud(const players::PlayerRef& player, const NadesHintContent& content) noexcept;
    // Hides the panel of `slot` (-1: whichever slot it belongs to); `destroy` also removes it.
    void HideHintHud(std::int32_t slot, bool destroy) noexcept;
    // Sets or clears `css_class` on the panel `panel_id`; false with `error` when it could not
    // (no panel, or the custom HUD refused). A class the panel does not drive itself is sent
    // every time.
    bool SetHintHudClass(std::string_view panel_id, std::string_view css_class, bool on,
                         std::string& error) noexcept;
    // Whether a centre menu or the equipment panel is open for `slot` (0..63).
    bool IsMenuOpenForSlot(std::int32_t slot) const noexcept;

    const NadesHintHudState& State() const noexcept { return state_; }

  private:
    // Opens the layout for `player`; false (no panel kept) when it does not open.
    bool CreateLayout(const players::PlayerRef& player) noexcept;
    // Sends the content's texts and classes; false with `error` at the first refused write.
    bool WriteContent(const NadesHintContent& content, std::string& error) noexcept;
    // Sends text slot `slot` unless it already holds `value`.
    bool WriteTextAt(std::size_t slot, std::string_view value, std::string& error) noexcept;
    // Sends class slot `slot` unless it already holds `on`.
    bool WriteClassAt(std::size_t slot, bool on, std::string& error) noexcept;
    // Keeps `error` as the last error, logs it under `event` and destroys the panel.
    void ReportHintHudRenderFailure(std::string_view event, std::string_view error) noexcept;

    const NadesBindings& bindings_;
    NadesModuleStatus& status_;
    NadesHintHudState state_;
};

}  // namespace vorelix::nades
