#pragma once
// NadesLineupHud: the lineup selector panel, a Panorama custom HUD layout that mirrors the Nades
// multi-item centre menu for the player it is shown to (the view of nades_lineup_view.h: title,
// count, a five-row window around the cursor, range and hint labels). The centre menu keeps the
// input: the panel's input capture is off and nothing listens to its clicks.
//
// One panel at a time (NadesLineupPanel), owned by one player and bound to three context stamps
// the module passes (its menu input binding generation, training session token and lineup data
// generation). Show opens it on first use and afterwards sends only the texts and classes that
// changed (ui::PanelWriteCache); another player or any changed stamp replaces it by a new one.
// Close, Bind, a failed Show and destruction release its layout entity.
//
// Show's refusals, each with its sentence in `error`:
// - from another thread than Bind's: "Nades lineup HUD rendering requires the game thread.", the
//   panel untouched;
// - services not bound, the custom HUD not ready, an incomplete player or a zero stamp: "Nades
//   lineup HUD requires an active game-thread training context.";
// - a player who does not resolve, is a bot, is not valid or not alive: the player service's
//   sentence, or "Nades lineup HUD requires its live real player.";
// - the view's own refusals (BuildNadesLineupView);
// - the custom HUD's sentence when the layout does not open (no panel kept) or a write fails;
// - "Nades lineup HUD allocation failed." when memory runs out.
// Every refusal but the thread's closes the panel when it is that player's slot's (a failed
// write: whoever's it is).
//
// Game thread only; nothing throws.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/entities/entity_handle.h"
#include "nades/core/nades_lineup_view.h"
#include "nades/tools/nades_lineup_data.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "ui/menu_page.h"
#include "ui/panel_write_cache.h"

namespace vorelix::i18n {
class Localizer;
}
namespace vorelix::players {
class PlayerService;
}
namespace vorelix::ui {
class CustomHudService;
}

namespace vorelix::nades {

// The open panel: its player, the stamps it was opened under, its layout and what it was told.
struct NadesLineupPanel {
    players::PlayerRef player;
    std::uint64_t mapGeneration = 0;
    std::uint64_t sessionId = 0;
    std::uint64_t dataGeneration = 0;
    entities::EntityHandle layout = entities::kNoEntityHandle;
    ui::PanelWriteCache cache;
};

class NadesLineupHud {
  public:
    static constexpr std::string_view kLayoutOwner = "nades.lineup_menu";
    static constexpr std::string_view kLayoutPath =
        "panorama/layout/custom_game/vorelix/nades_lineup_menu.xml";

    NadesLineupHud() = default;
    NadesLineupHud(const NadesLineupHud&) = delete;
    NadesLineupHud& operator=(const NadesLineupHud&) = delete;
    ~NadesLineupHud();

    // Closes an open panel, then keeps both services and the calling thread as the game thread.
    void Bind(ui::CustomHudService* custom_hud, players::PlayerService* players) noexcept;

    // Shows the view of `cluster`, listed by the multi-item `menu` with the cursor on item
    // `cursor`, to `player` under the three stamps; true once the panel shows it.
    bool Show(players::PlayerRef player, std::uint64_t map_generation, std::uint64_t session_id,
              std::uint64_t data_generation, const NadesCluster& cluster, const ui::MenuPage& menu,
              std::uint64_t cursor, i18n::Localizer* localizer, std::string_view locale,
              std::string& error) noexcept;

    // Closes the panel when it is `slot`'s; a negative slot closes it whoever's it is.
    void Close(std::int32_t slot) noexcept;

    // The open panel; null when none.
    const NadesLineupPanel* Panel() const noexcept { return panel_.get(); }

  private:
    // Closes the panel of `slot` (a player slot; nothing for any other value).
    void ClosePanelOf(std::int32_t slot) noexcept;
    // Sends the view's texts and classes through the panel's cache.
    bool Write(const NadesLineupView& view, std::string& error) noexcept;

    ui::CustomHudService* customHud_ = nullptr;
    players::PlayerService* players_ = nullptr;
    os::ThreadId gameThread_ = 0;
    std::unique_ptr<NadesLineupPanel> panel_;
};

}  // namespace vorelix::nades
