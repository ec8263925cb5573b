/*
 * Picks and fills the Sniper module's localized strings, and decides whether two points are close
 * and whether a traced entity belongs to a given player. The text functions choose a key and
 * fallback pair and hand it to the shared translation helpers, keeping no state between calls. The
 * ownership test needs a ready entity system and a live handle first; it then tries the player's
 * own pawn, the owner of a player pawn and last the controller.
 */
#include "sniper/sniper_text.h"

#include <array>
#include <cmath>
#include <optional>
#include <span>

#include "content/scenario/sniper_scenario.h"
#include "engine/entities/entity_system.h"
#include "i18n/text_placeholders.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/text_trim.h"
#include "sniper/sniper_keys.h"
#include "training/drills/localized_text.h"
#include "training/loadout/weapon_catalog.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kPawnDesignerPrefix = "player";

// A prefix test: "Player" and longer names starting with it pass in whatever letter case, while
// "play" already fails on its length.
bool HasPawnDesignerName(std::string_view name) noexcept {
    return name.size() >= kPawnDesignerPrefix.size() &&
           runtime::EqualsIgnoreCase(name.substr(0, kPawnDesignerPrefix.size()),
                                     kPawnDesignerPrefix);
}

}  // namespace

std::string SniperText(i18n::Localizer* localizer, std::string_view locale,
                       const SniperLocalizedText& text) noexcept {
    return i18n::TranslateOrFallback(localizer, locale, text.key, text.fallback);
}

std::string SniperTemplate(i18n::Localizer* localizer, std::string_view locale,
                           const SniperLocalizedText& text,
                           std::span<const std::string_view> args) noexcept {
    return training::FormatLocalizedTemplate(localizer, locale, text.key, args, text.fallback);
}

std::string BotAiLevelName(i18n::Localizer* localizer, std::string_view locale,
                           std::int64_t level) {
    // The range is tested while the level is still signed; cast first, -1 would turn into a huge
    // index.
    const SniperLocalizedText& row =
        kBotAiLevelTexts[level >= 0 && level < static_cast<std::int64_t>(kBotAiLevelTexts.size())
                             ? static_cast<std::size_t>(level)
                             : 1];
    return i18n::TranslateOrFallback(localizer, locale, row.key, row.fallback);
}

std::string WeaponDisplayName(std::string_view weapon_class) {
    for (const training::WeaponCatalogRow& row :
         training::WeaponCatalog::Table(training::WeaponSlot::kPrimary)) {
        if (row.className == weapon_class) {
            return std::string(row.displayName);
        }
    }
    // An unlisted class still gives readable text, its own class name.
    return std::string(weapon_class);
}

std::string ToLowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = runtime::AsciiLower(c);
    }
    return lower;
}

std::string SniperReadyTitle(i18n::Localizer* localizer, std::string_view locale,
                             const content::SniperPath* path, std::string_view scenario_label) {
    if (path == nullptr) {
        return std::string(scenario_label);
    }
    const bool duel = path->mode == content::SniperPathMode::kDuel;
    const SniperLocalizedText& mode_text = duel ? kDuelModeText : kCrossModeText;
    const std::string mode =
        i18n::TranslateOrFallback(localizer, locale, mode_text.key, mode_text.fallback);
    // The order fixes the placeholders: {0} is the mode, {1} the label. These are views, so the
    // translated mode needs its named string to stay alive through the formatting call.
    const std::array<std::string_view, 2> args = {mode, scenario_label};
    return training::FormatLocalizedTemplate(localizer, locale, kReadyTitleText.key, args,
                                             kReadyTitleText.fallback);
}

bool IsWithinRadius(float ax, float ay, float az, float bx, float by, float bz,
                    float radius) noexcept {
    const std::array<float, 7> values = {ax, ay, az, bx, by, bz, radius};
    for (const float value : values) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    if (!(radius > 0.0F)) {
        return false;
    }
    // Widening before subtracting keeps the squares of large float coordinates from overflowing.
    // Comparing squares needs no root: offsets 3, 4, 0 with radius 5 give 25 >= 25, inside.
    const double dx = static_cast<double>(bx) - static_cast<double>(ax);
    const double dy = static_cast<double>(by) - static_cast<double>(ay);
    const double dz = static_cast<double>(bz) - static_cast<double>(az);
    const double r = radius;
    return r * r >= dx * dx + dy * dy + dz * dz;
}

bool IsHitEntityOfPlayer(players::PlayerService* players, entities::EntitySystem* entity_system,
                         entities::EntityHandle traced, const players::PlayerRef& player) noexcept {
    if (entity_system == nullptr || !entity_system->IsReady() ||
        traced == entities::kNoEntityHandle || !entity_system->IsLive(traced)) {
        return false;
    }
    if (players == nullptr) {
        return false;
    }
    std::string error;
    players::PlayerEntities own;
    // A failed resolve is no answer yet: the error text goes unread and the slower lookups below
    // still run.
    if (players->ResolvePlayerEntities(players::IdentityOf(player),
                                       players::PlayerEntityMode::kPawn, own, error)) {
        const auto pawn_handle = static_cast<entities::EntityHandle>(own.pawnHandle);
        if (pawn_handle == traced && entity_system->IsLive(pawn_handle)) {
            return true;
        }
    }
    void* const entity = entity_system->Resolve(traced);
    if (entity == nullptr) {
        return false;
    }
    const std::optional<std::string> designer = entity_system->GetDesignerName(traced);
    if (designer && HasPawnDesignerName(*designer)) {
        // A found owner settles the question, so another player's pawn returns false here; only a
        // pawn without a known owner goes on to the controller lookup.
        if (const auto owner = players->FindPlayerByPawn(entity, error)) {
            return *owner == player;
        }
    }
    // Slot and session id must both match, so a later player who took over the same slot does not
    // count as this one.
    const auto controller = players->FindPlayerByController(entity, error);
    return controller && players::IsPlayerSlot(controller->slot) &&
           controller->slot == player.slot && controller->sessionId == player.sessionId;
}

}  // namespace vorelix::sniper
