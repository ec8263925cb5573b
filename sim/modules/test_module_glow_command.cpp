/*
 * Runs one glow console line: it either clears an owner's glows or applies one glow to the bot in
 * a slot. Both paths check the whole line first and fetch the glow service after that, so a
 * malformed line changes nothing. An apply then notes the owner with the module's resources,
 * resolves the slot to a player reference, calls the service and reads back what it holds for that
 * owner and bot.
 */
#include "sim/modules/test_module_glow_command.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "players/player_identity.h"
#include "players/player_service.h"
#include "sim/modules/test_module_resources.h"
#include "sim/modules/test_module_words.h"
#include "training/services/training_bot_glow_service.h"

namespace vorelix::sim::modules {
namespace {

using training::TrainingBotGlowEntry;
using training::TrainingBotGlowRequest;
using training::TrainingBotGlowService;

constexpr std::string_view kGlowUsage =
    "Usage: vorelix_test_glow SLOT OWNER R G B A | clear OWNER, SLOT from 0 to 63, each colour "
    "byte from 0 to 255 and OWNER of letters, digits, '_', '.' and '-'.";

// The settings every glow gets besides its owner and colour: the Prefire module's.
constexpr std::int32_t kGlowRange = 5000;
constexpr std::int32_t kGlowRangeMin = 100;
constexpr std::int32_t kGlowTeam = -1;
constexpr std::int32_t kGlowType = 3;

// The slot's current session as the PlayerService holds it; an empty slot, or no service,
// leaves a reference without a session, which the glow service refuses.
players::PlayerRef SlotReference(TestModuleResources& resources, std::int32_t slot) {
    players::PlayerService* players = resources.Players();
    std::string ignored;
    if (const std::optional<players::PlayerRef> player =
            players != nullptr ? players->LookupPlayerBySlot(slot, ignored) : std::nullopt) {
        return *player;
    }
    return {slot, 0};
}

std::string HandleText(entities::EntityHandle handle) {
    return handle == entities::kNoEntityHandle ? std::string("none") : std::to_string(handle);
}

// What the service holds for the owner (and the bot's entry) after an apply.
std::string Held(const TrainingBotGlowService& glow, std::string_view owner,
                 const players::PlayerRef& bot) {
    entities::EntityHandle pawn = entities::kNoEntityHandle;
    entities::EntityHandle relay = entities::kNoEntityHandle;
    entities::EntityHandle glowEntity = entities::kNoEntityHandle;
    // A negative index means the owner has no entry for this bot; the three handles then keep
    // their empty value and print as "none".
    const std::ptrdiff_t found = glow.FindEntry(owner, bot);
    if (found >= 0) {
        const TrainingBotGlowEntry& entry = glow.Entries()[static_cast<std::size_t>(found)];
        pawn = entry.pawnHandle;
        relay = entry.relayToken.Handle();
        glowEntity = entry.glowToken.Handle();
    }
    // The count covers the owner's glows on every bot while the handles belong to this bot alone,
    // so "glows=2 pawn=none" is a possible and consistent answer.
    return "owner=" + std::string(owner) + " glows=" + std::to_string(glow.CountOwnerGlows(owner)) +
           " pawn=" + HandleText(pawn) + " relay=" + HandleText(relay) +
           " glow=" + HandleText(glowEntity);
}

}  // namespace

bool RunBotGlowCommand(TestModuleResources& resources, const sdk::CCommand& command,
                       std::string& result, std::string& error) {
    const int argc = command.ArgC();
    // ArgC counts the command name too, so "clear OWNER" makes 3. A clear with any other number of
    // words falls through to the apply syntax and ends in the usage sentence.
    if (argc == 3 && std::string_view(command.Arg(1)) == "clear") {
        const std::string_view owner = command.Arg(2);
        if (!IsPlainToken(owner)) {
            return Refuse(error, kGlowUsage);
        }
        TrainingBotGlowService* glow = resources.Glow();
        if (glow == nullptr) {
            return Refuse(error, "The bot glow service is not bound.");
        }
        // Counted before the clear because the service no longer has the number afterwards. An
        // owner with 3 glows that all go gives "removed=3 glows=0"; an owner with none gives
        // "removed=0 glows=0" and still succeeds.
        const std::size_t before = glow->CountOwnerGlows(owner);
        glow->ClearOwner(owner);
        result = "owner=" + std::string(owner) +
                 " removed=" + std::to_string(before - glow->CountOwnerGlows(owner)) +
                 " glows=" + std::to_string(glow->CountOwnerGlows(owner));
        return true;
    }

    std::int32_t slot = -1;
    TrainingBotGlowRequest request;
    request.ownerName = command.Arg(2);
    // Seven words are the command name, slot, owner and four colour values. The tests run left to
    // right, so the slot's range is looked at only once the word has parsed as a number.
    bool reads = argc == 7 && ParseNumber(std::string_view(command.Arg(1)), slot) &&
                 players::IsPlayerSlot(slot) && IsPlainToken(request.ownerName);
    // The colour words start at Arg(3): in "5 demo 255 0 0 128", color[0] takes 255 and color[3]
    // takes 128. The loop ends at the first word that does not parse.
    for (std::size_t i = 0; reads && i < request.color.size(); ++i) {
        reads =
            ParseNumber(std::string_view(command.Arg(3 + static_cast<int>(i))), request.color[i]);
    }
    if (!reads) {
        return Refuse(error, kGlowUsage);
    }
    TrainingBotGlowService* glow = resources.Glow();
    if (glow == nullptr) {
        return Refuse(error, "The bot glow service is not bound.");
    }
    request.glowRange = kGlowRange;
    request.glowRangeMin = kGlowRangeMin;
    request.glowTeam = kGlowTeam;
    request.glowType = kGlowType;
    request.flashing = false;
    request.eligibleForScreenHighlight = true;

    // Noted first: whatever the apply leaves under the owner, the module's clean-up clears.
    resources.NoteGlowOwner(request.ownerName);
    // The same reference serves the apply and the read-back, so the handles printed are those of
    // the session that was asked to glow, even if the slot is looked up differently later.
    const players::PlayerRef bot = SlotReference(resources, slot);
    if (!glow->Apply(bot, request, error)) {
        return false;
    }
    result = Held(*glow, request.ownerName, bot);
    return true;
}

}  // namespace vorelix::sim::modules
