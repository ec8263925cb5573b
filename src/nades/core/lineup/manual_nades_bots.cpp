// The manual bots' shared pieces: the bindings and candidates looked up, the name of a number,
// the owner's chat line and the console line.

#include "nades/core/lineup/manual_nades_bots.h"

#include <algorithm>

#include "nades/tools/manual_bot_names.h"
#include "nades/tools/nades_text.h"
#include "players/player_service.h"
#include "runtime/log.h"

namespace vorelix::nades {
namespace {

constexpr std::int32_t kMaxUserId = 65534;

// Printf's "%.*s" takes its precision as an int, and a string_view need not end in a null, so the
// length must be passed along with the data. Capping at 4096 before the cast keeps the narrowing
// in range: a 5000-byte text prints its first 4096 bytes.
int LogLength(std::string_view text) noexcept {
    return static_cast<int>(std::min<std::size_t>(text.size(), 4096));
}

}  // namespace

bool ContainsPlayerRef(std::span<const players::PlayerRef> players,
                       const players::PlayerRef& player) noexcept {
    return std::any_of(players.begin(), players.end(),
                       [&](const players::PlayerRef& entry) { return entry == player; });
}

ManualNadesBots::ManualNadesBots(NadesModuleContext& context, NadesFeatureHost& host,
                                 NadesMarkerSet& markers,
                                 training::TrainingBotProvisioningService& bots) noexcept
    : ctx_(context), host_(host), markers_(markers), bots_(bots) {}

void ManualNadesBots::LogBotEvent(std::string_view event, std::string_view detail,
                                  std::int32_t slot, std::int32_t user_id) noexcept {
    // The upper bound on the user id is inclusive: 65534 is printed as it is, while 65535 becomes
    // -1.
    runtime::Log::Printf("[VORELIX] Nades bot %.*s: %.*s slot=%d userId=%d\n", LogLength(event),
                         event.data(), LogLength(detail), detail.data(),
                         players::IsPlayerSlot(slot) ? slot : -1,
                         user_id >= 0 && user_id <= kMaxUserId ? user_id : -1);
}

std::string ManualNadesBots::FormatManualBotName(std::int32_t number) noexcept {
    // The namespace qualifier matters: unqualified, the name would find this member first and the
    // call would recurse without end.
    return nades::FormatManualBotName(number);
}

// The pointer refers to an element of bindings_, so adding or erasing a binding can invalidate it.
// Copy what is needed before calling anything that changes the list.
const ManualNadesBotBinding* ManualNadesBots::FindManualBot(
    const players::PlayerRef& bot) const noexcept {
    const auto found =
        std::find_if(bindings_.begin(), bindings_.end(),
                     [&](const ManualNadesBotBinding& binding) { return binding.bot == bot; });
    return found != bindings_.end() ? &*found : nullptr;
}

std::optional<players::PlayerRef> ManualNadesBots::ResolveValidBot(players::PlayerService& players,
                                                                   const players::PlayerRef& bot,
                                                                   std::string& error) noexcept {
    std::optional<players::PlayerRef> resolved =
        players.ResolvePlayerObject(players::IdentityOf(bot), error);
    void* pawn = nullptr;
    bool valid = false;
    // The order of the tests matters: `resolved` is dereferenced only once it is known to hold a
    // value, and `valid` is read only after the check itself succeeded. A player rejected as
    // invalid or human gets no error text from this function, so nullopt can come back without a
    // cause.
    if (!resolved.has_value() ||
        !players.CheckPlayerValidity(players::IdentityOf(*resolved), pawn, valid, error) ||
        !valid || players.IsHuman(*resolved)) {
        return std::nullopt;
    }
    return resolved;
}

// A slot that cannot be resolved and a player without a binding both give null, and the resolve
// error is dropped. The result has the same short lifetime as FindManualBot's.
const ManualNadesBotBinding* ManualNadesBots::FindEventBot(players::PlayerService& players,
                                                           std::int32_t slot) const noexcept {
    std::string error;
    const std::optional<players::PlayerRef> player = players.ResolveEventPlayer(slot, error);
    return player.has_value() ? FindManualBot(*player) : nullptr;
}

void ManualNadesBots::RemoveManualBotCandidates(const players::PlayerRef& bot) noexcept {
    std::erase_if(candidates_,
                  [&](const ManualNadesBotCandidate& candidate) { return candidate.bot == bot; });
}

void ManualNadesBots::ForgetDisconnectedBot(const players::PlayerRef& bot) noexcept {
    // `bot` must not be a reference into bindings_ itself: erase_if moves elements while the
    // predicate still compares against it.
    RemoveManualBotLabel(bot);
    std::erase_if(bindings_,
                  [&](const ManualNadesBotBinding& binding) { return binding.bot == bot; });
}

std::string ManualNadesBots::Text(std::string_view key, std::string_view fallback,
                                  std::span<const std::string_view> arguments) const noexcept {
    const std::string_view locale =
        ctx_.status.locale.empty() ? std::string_view("en") : std::string_view(ctx_.status.locale);
    if (arguments.empty()) {
        return TranslateOrFallback(ctx_.bindings.localizer, locale, key, fallback);
    }
    return FormatLocalized(ctx_.bindings.localizer, locale, key, arguments, fallback);
}

// Only the slot is used, with no session check, so callers should pass a reference they have just
// resolved.
void ManualNadesBots::Reply(const players::PlayerRef& player, std::string_view text) noexcept {
    ctx_.messages.SendChatMessage(player.slot, text);
}

// `fresh` is written only on success and keeps its old value on every false return, including when
// there is no player service.
bool ManualNadesBots::IsConnectedHuman(const players::PlayerIdentity& player,
                                       players::PlayerRef& fresh) noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (players == nullptr) {
        return false;
    }
    std::string ignored;
    const std::optional<players::PlayerRef> resolved =
        players->ResolvePlayerObject(player, ignored);
    if (!resolved.has_value()) {
        return false;
    }
    void* pawn = nullptr;
    bool valid = false;
    if (!players->CheckPlayerValidity(players::IdentityOf(*resolved), pawn, valid, ignored) ||
        !valid || !players->IsHuman(*resolved)) {
        return false;
    }
    fresh = *resolved;
    return true;
}

void ManualNadesBots::NotifyManualBotRequestFailed(const ManualNadesBotRequest& request,
                                                   std::string_view text) noexcept {
    players::PlayerRef requester;
    // Session id 0 means there is no requester to look up, so the chat reply is skipped, but the
    // failure is logged either way.
    if (request.requester.sessionId != 0 && IsConnectedHuman(request.requester, requester)) {
        Reply(requester, text);
    }
    LogBotEvent("nades-manual-bot-placement-failed", text, -1, -1);
}

void ManualNadesBots::NotifyManualBotOwner(const ManualNadesBotBinding& binding,
                                           std::string_view text) noexcept {
    players::PlayerRef requester;
    if (IsConnectedHuman(binding.requester, requester)) {
        Reply(requester, text);
    }
}

}  // namespace vorelix::nades
