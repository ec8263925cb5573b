#pragma once
// The Sniper module's small stateless helpers: the Bot AI level names, a primary weapon's
// display name, ASCII lower case, the ready title of a round, and the two tests of the round's
// sight-line engagement (a radius and whether a traced entity is a given player's).
//
// Localized texts carry a key and an English fallback (training/drills/localized_text.h);
// missing services, missing keys and bad input give the fallbacks and answers stated, never an
// error. Game thread (the hit test reads the entity system); the others are pure, any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/entities/entity_handle.h"
#include "players/player_identity.h"
#include "sniper/sniper_keys.h"

namespace vorelix::content {
struct SniperPath;
}  // namespace vorelix::content
namespace vorelix::entities {
class EntitySystem;
}  // namespace vorelix::entities
namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n
namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::sniper {

// One of the module's texts in `locale`: its translation, else its English fallback.
std::string SniperText(i18n::Localizer* localizer, std::string_view locale,
                       const SniperLocalizedText& text) noexcept;
// The same with its placeholders filled from `args`, in the fallback too.
std::string SniperTemplate(i18n::Localizer* localizer, std::string_view locale,
                           const SniperLocalizedText& text,
                           std::span<const std::string_view> args) noexcept;

// The level's name: "common.botAi.easy", ".standard", ".hard", ".expert" for 0..3 with the
// English fallbacks "easy", "standard", "hard", "expert"; a level outside 0..3 is level 1.
std::string BotAiLevelName(i18n::Localizer* localizer, std::string_view locale, std::int64_t level);

// The display name of the first primary row of the weapon catalogue whose class equals
// `weapon_class` exactly (letter case counts); the class itself when no row has it.
std::string WeaponDisplayName(std::string_view weapon_class);

// A copy with 'A'..'Z' made 'a'..'z'; every other byte as it is.
std::string ToLowerAscii(std::string_view text);

// The title of a ready round: the mode's name ("sniper.mode.duel" "Duel" for a duel path, else
// "sniper.mode.cross" "Cross") and the scenario label through "sniper.hud.readyTitle" with the
// fallback "{0} - {1}" ("Duel - Mid"); without a path the label as it is.
std::string SniperReadyTitle(i18n::Localizer* localizer, std::string_view locale,
                             const content::SniperPath* path, std::string_view scenario_label);

// Whether b lies within `radius` of a (the boundary counts as inside), in double precision;
// false unless all seven values are finite and the radius is above 0.
bool IsWithinRadius(float ax, float ay, float az, float bx, float by, float bz,
                    float radius) noexcept;

// Whether the traced entity is `player`'s: its current pawn, a player pawn whose owner is
// `player`, or `player`'s controller. False without a ready entity system, for the handle -1,
// for an entity that is not live, and without a player service.
bool IsHitEntityOfPlayer(players::PlayerService* players, entities::EntitySystem* entity_system,
                         entities::EntityHandle traced, const players::PlayerRef& player) noexcept;

}  // namespace vorelix::sniper
