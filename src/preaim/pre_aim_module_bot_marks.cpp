// PreAimModule: the two marks on managed bots. A debug label (a world text with the bot's 1-based
// target number, 80 units above its target pose) stands only while developer diagnostics are
// on; a glow under the owner "business.preaim.bot_glow" shows the bots through walls while the
// glow setting is on. Each is the one path of its effect: the plan, the clean-ups and the
// completion remove labels and glows through these.

#include <new>
#include <string>
#include <vector>

#include "players/player_entities.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/training_developer_diagnostics.h"
#include "training/services/training_bot_glow_service.h"

namespace vorelix::preaim {
namespace {

// Each mark is tied to a bot's binding: debugLabel belongs to the label, while glowApplied and
// glowPawn mirror what the glow service holds for the bot. Placing a bot ends by applying both
// marks, and resetting it removes both. A precondition that fails removes the mark instead of
// leaving an old one in place. A mark that cannot be made is logged or traced and does not undo
// the bot's layout.
constexpr float kLabelHeight = 80.0F;
constexpr std::string_view kGlowAllocationFailedText =
    "Prefire Bot glow refresh allocation failed.";

}  // namespace

bool PreAimModule::CreateBotDebugLabel(const players::PlayerRef& bot, ManagedBotBinding& binding,
                                       const content::PrefirePose& target) noexcept {
    // With diagnostics off or the label fields unresolved, an existing label is taken down, so a
    // placement after the switch went off also cleans up.
    if (bindings_.diagnostics == nullptr || !bindings_.diagnostics->enabled ||
        !sceneEntities_.LabelFieldsResolved()) {
        sceneEntities_.RemoveBotDebugLabel(binding.debugLabel);
        return false;
    }
    std::string error;
    bool made = false;
    try {
        const std::string text = std::to_string(binding.targetIndex + 1);
        made = sceneEntities_.CreateBotDebugLabel({target.x, target.y, target.z + kLabelHeight},
                                                  target.yaw, text, binding.debugLabel, error);
        if (!made) {
            // The text is made fit for the console before it is printed, and an empty error reads
            // "unknown". The local string keeps the characters alive until Printf has used them.
            const std::string safe_error =
                runtime::ConsoleSafeText(error.empty() ? std::string_view("unknown") : error);
            runtime::Log::Printf(
                "[VORELIX] Prefire debug label creation failed slot=%d target=%zu error=%s\n",
                bot.slot, static_cast<std::size_t>(binding.targetIndex + 1), safe_error.c_str());
        }
    } catch (const std::bad_alloc&) {
        // No label and no line when memory runs out; the refresh tries again.
    }
    return made;
}

// The bots stay managed; only their labels go, and a later placement can make them again.
void PreAimModule::RemoveAllBotDebugLabels() noexcept {
    for (ManagedBotBinding& binding : roster_.managedBots) {
        sceneEntities_.RemoveBotDebugLabel(binding.debugLabel);
    }
}

// Clears by owner in one call, which also reaches entries that no binding refers to any more. The
// bindings' own fields are reset even when there is no glow service.
void PreAimModule::ClearAllBotGlows() noexcept {
    if (bindings_.glow != nullptr) {
        bindings_.glow->ClearOwner(kBotGlowOwner);
    }
    for (ManagedBotBinding& binding : roster_.managedBots) {
        binding.glowApplied = false;
        binding.glowPawn = -1;
    }
}

void PreAimModule::RemoveBotGlow(ManagedBotBinding& binding) noexcept {
    // 1. Only this owner's entry of this bot; other owners' glows on it stay.
    training::TrainingBotGlowService* glow = bindings_.glow;
    // Without a valid slot and a session id no entry can be matched to this bot, so the search is
    // skipped and only the binding's fields are cleared.
    if (glow != nullptr && players::IsPlayerSlot(binding.bot.slot) && binding.bot.sessionId != 0) {
        const auto entries = glow->Entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const training::TrainingBotGlowEntry& entry = entries[i];
            if (entry.ownerName == kBotGlowOwner && entry.bot.slot == binding.bot.slot &&
                entry.bot.sessionId == binding.bot.sessionId) {
                // The loop ends straight after the removal because the index and the entry refer
                // to the list as it was before.
                glow->RemoveAt(i);
                break;
            }
        }
    }
    // 2.
    binding.glowApplied = false;
    binding.glowPawn = -1;
}

void PreAimModule::ApplyBotGlow(const players::PlayerRef& bot, ManagedBotBinding& binding,
                                std::string_view reason) noexcept {
    // 1, 2. Any check that fails takes the glow away silently.
    training::TrainingBotGlowService* glow = bindings_.glow;
    players::PlayerService* players = bindings_.players;
    if (!botGlowEnabled_ || glow == nullptr || players == nullptr || players->IsHuman(bot)) {
        RemoveBotGlow(binding);
        return;
    }
    const players::PlayerIdentity identity = players::IdentityOf(bot);
    std::string error;
    bool alive = false;
    std::int32_t controller_handle = -1;
    void* controller = nullptr;
    std::int32_t player_pawn = -1;
    void* player_pawn_entity = nullptr;
    // The pawn is resolved before the glow is applied because its handle goes into glowPawn on
    // success.
    if (!players->IsAlive(bot, alive, error) || !alive ||
        !players->ResolvePlayerObject(identity, error).has_value() ||
        !players->ResolveController(identity, controller_handle, controller, error) ||
        !players->ResolveEntityHandleField(controller, players::player_field::kPlayerPawn,
                                           "Prefire Bot glow PlayerPawn", player_pawn,
                                           player_pawn_entity, error)) {
        RemoveBotGlow(binding);
        return;
    }
    // 3, 4.
    if (glow->Apply(bot, training::TargetBotGlowRequest(PreAimModule::kBotGlowOwner), error)) {
        // Success from Apply is not enough: the binding counts as glowing only if the service
        // really lists an entry. FindEntry gives an index, so 0 is a hit as well.
        binding.glowApplied = glow->FindEntry(kBotGlowOwner, bot) >= 0;
        binding.glowPawn = binding.glowApplied ? player_pawn : -1;
        return;
    }
    binding.glowApplied = false;
    binding.glowPawn = -1;
    players::PlayerIdentity traced = identity;
    TraceBotEvent("bot-glow-failed", traced, binding.targetIndex, error, reason);
}

// Carries out the setting instead of changing it: botGlowEnabled_ must already hold the new value.
// Returns how many managed bots glow afterwards, or 0 when the setting is off or the pass could
// not be completed.
std::uint64_t PreAimModule::SetBotGlowEnabled(std::string_view reason) noexcept {
    // 1, 2.
    if (!botGlowEnabled_) {
        ClearAllBotGlows();
        return 0;
    }
    players::PlayerService* players = bindings_.players;
    if (players == nullptr) {
        return 0;
    }
    // An identity for events that concern the whole pass and not one bot; the target index 0
    // passed with it has no meaning there.
    players::PlayerIdentity none;
    try {
        // 3.
        std::vector<players::PlayerRef> alive;
        std::string error;
        // Without a list nothing is changed, so bots are not stripped of their glow because of a
        // failed query.
        if (!players->ListAlivePlayers(alive, error)) {
            TraceBotEvent("bot-glow-enumerate-failed", none, 0, error, reason);
            return 0;
        }
        // 4, 5.
        const PlayerSlotIndex by_slot = IndexPlayersBySlot(alive);
        std::uint64_t glowing = 0;
        for (ManagedBotBinding& binding : roster_.managedBots) {
            // The living players are listed once and indexed by slot, so each binding is looked up
            // directly instead of searching the list per bot.
            const std::optional<players::PlayerRef> listed = ListedBot(by_slot, binding.bot);
            players::PlayerEntities entities;
            if (listed.has_value() && !players->IsHuman(*listed) &&
                players->ResolvePlayerEntities(players::IdentityOf(*listed),
                                               players::PlayerEntityMode::kPawn, entities, error)) {
                ApplyBotGlow(*listed, binding, reason);
                // Counts what ApplyBotGlow achieved, not the attempts: with 5 bots of which one is
                // dead, the result is 4.
                if (binding.glowApplied) {
                    ++glowing;
                }
            } else {
                // A bot that is dead, no longer listed or without a pawn loses its glow here, so
                // nothing stays marked from an earlier pass.
                RemoveBotGlow(binding);
            }
        }
        return glowing;
    } catch (const std::bad_alloc&) {
        // 6.
        TraceBotEvent("bot-glow-refresh-failed", none, 0, kGlowAllocationFailedText, reason);
        // Bots handled before memory ran out keep what they were given; 0 reports that the pass
        // was not completed.
        return 0;
    }
}

}  // namespace vorelix::preaim
