#pragma once
// NadesHintHud: the hint panel the Nades module shows one player beside a lineup, a spot
// overview or a followed projectile (the custom HUD layout with its title, texts, rows and
// grenade icon). It remembers the player it was made for, the custom HUD id, the last value sent
// per panel text and class, and whether it is shown.
//
// Its operations answer neutrally until the panel's rendering is built: nothing is rendered,
// nothing is shown to hide, no menu is reported open. Game thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "players/player_identity.h"

namespace vorelix::nades {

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

// What the panel was last given: the player it was made for, the custom HUD id (-1 none), the last
// value per key ("text:" + panel id -> text; "class:" + panel id + ":" + class -> "1" or "0"),
// the serials of renders and hides and whether the layout exists and is shown.
struct NadesHintHudState {
    players::PlayerRef player;
    std::int32_t hudId = -1;
    std::unordered_map<std::string, std::string> appliedValues;
    std::int32_t lastKind = 0;
    std::uint64_t shownSerial = 0;
    bool visible = false;
    bool created = false;
    std::uint64_t serial = 0;
};

class NadesHintHud {
  public:
    // Renders `content` for `player`; false when nothing was shown.
    bool RenderHintHud(const players::PlayerRef& player, const NadesHintContent& content);
    // Hides the panel of `slot` (-1: whichever slot it belongs to); `destroy` also removes it.
    void HideHintHud(std::int32_t slot, bool destroy);
    // Sets or clears `css_class` on the panel `panel_id`; false with `error` when it could not.
    bool SetHintHudClass(std::string_view panel_id, std::string_view css_class, bool on,
                         std::string& error);
    // Whether a centre menu or the equipment panel is open for `slot`.
    bool IsMenuOpenForSlot(std::int32_t slot) const;

    const NadesHintHudState& State() const noexcept { return state_; }

  private:
    NadesHintHudState state_;
};

}  // namespace vorelix::nades
