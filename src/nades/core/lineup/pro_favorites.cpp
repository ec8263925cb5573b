/*
 * Asks over the bridge for a professional lineup to be added to or removed from a player's
 * favorites, and reports the outcome in his chat. ToggleFavorite checks the selection, stores the
 * request in pendingFavorite_ and sends it; HandleFavoriteResponse accepts an answer only if it
 * matches that stored request and the current map and session. A single request is held at a time,
 * for whichever player made it, so a second one is turned away until the first is answered or has
 * aged out.
 */
#include "nades/core/lineup/pro_favorites.h"

#include <string>
#include <utility>

#include "bridge/envelope_names.h"
#include "nades/tools/capture_messages.h"
#include "nades/tools/capture_utilities.h"
#include "os/clock.h"
#include "players/player_service.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kProSource = "pro";
constexpr std::string_view kRequestIdPrefix = "pro-fav-";
// A request younger than this blocks the next one; an older one is replaced.
constexpr std::int64_t kFavoriteBusyNs = 20'000'000'000;

constexpr std::string_view kLoginText =
    "[Nades] Could not update favorites. Check your App login and reselect the lineup with E.";

constexpr NadesReplyText kSelectFirst = {
    "nades.bookmark.selectFirst", "[Nades] Select an online professional lineup with E first."};
constexpr NadesReplyText kBusy = {"nades.bookmark.busy",
                                  "[Nades] A favorite request is pending. Please wait."};
constexpr NadesReplyText kFailed = {
    "nades.bookmark.failed", "[Nades] Could not update favorites. Please retry .fav or .unfav."};
constexpr NadesReplyText kSubmitting = {"nades.bookmark.submitting",
                                        "[Nades] Updating your favorites..."};
constexpr NadesReplyText kAdded = {"nades.bookmark.added",
                                   "[Nades] Professional lineup added to favorites."};
constexpr NadesReplyText kRemoved = {"nades.bookmark.removed",
                                     "[Nades] Professional lineup removed from favorites."};
// This text and the next two share one fallback sentence but have their own keys, so a translation
// can tell the cases apart.
constexpr NadesReplyText kLoginRequired = {"nades.bookmark.loginRequired", kLoginText};
constexpr NadesReplyText kExpired = {"nades.bookmark.expired", kLoginText};
constexpr NadesReplyText kRemoteFailed = {"nades.bookmark.remoteFailed", kLoginText};

// Plain range tests do not depend on the C locale and accept a negative char, which std::isxdigit
// does not.
bool IsHexDigit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 36 characters: '-' at 8, 13, 18 and 23, hex digits elsewhere.
bool IsUuidText(std::string_view text) noexcept {
    if (text.size() != 36) {
        return false;
    }
    // This is the 8-4-4-4-12 grouping: 32 hex digits and 4 dashes. Either letter case passes, and
    // the version digits are not examined.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !IsHexDigit(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

ProFavorites::ProFavorites(NadesModuleContext& context, NadesFeatureHost& host) noexcept
    : ctx_(context), host_(host) {}

void ProFavorites::Send(const players::PlayerRef& player, const NadesReplyText& text) noexcept {
    ctx_.messages.SendLocalizedChat(player.slot, ctx_.status.locale, text);
}

void ProFavorites::ToggleFavorite(const players::PlayerRef& player, bool favorite) noexcept {
    try {
        const std::string_view lineup_id = host_.GetSelectedLineupId(player);
        // The lineup id is sent as the position id, so anything but a UUID is refused here, with
        // the same answer as no selection at all.
        if (ctx_.status.source != kProSource || lineup_id.empty() ||
            !ctx_.session.payload.matchMapId.has_value() || !IsUuidText(lineup_id)) {
            Send(player, kSelectFirst);
            return;
        }
        const std::int64_t now = os::SteadyNowNs();
        // The steady clock is immune to changes of the system time. A request sent at 5 s still
        // blocks at 24 s (19 s old), but at 25 s it is exactly 20 s old and gets replaced.
        if (pendingFavorite_.has_value() && now - pendingFavorite_->sentAt < kFavoriteBusyNs) {
            Send(player, kBusy);
            return;
        }
        // The random part is made once and reused; the counter keeps the ids of this object apart.
        // If it came back empty, the next call tries again.
        if (favoriteIdPrefix_.empty()) {
            favoriteIdPrefix_ = NewRandomHexId();
        }
        if (favoriteIdPrefix_.empty() || !host_.HasBridgeMessageSender()) {
            Send(player, kFailed);
            return;
        }
        // With a prefix of "ab12", the third request gets the id "pro-fav-ab12-3".
        ++favoriteCounter_;
        PendingFavoriteRequest pending;
        pending.positionId = std::string(lineup_id);
        pending.player = player;
        // Both generations are converted to signed here and again in HandleFavoriteResponse, so
        // the later comparison works on like values.
        pending.mapGeneration = static_cast<std::int64_t>(ctx_.status.mapGeneration);
        pending.sessionGeneration = static_cast<std::int64_t>(ctx_.status.sessionId);
        pending.requestId = std::string(kRequestIdPrefix)
                                .append(favoriteIdPrefix_)
                                .append("-")
                                .append(std::to_string(favoriteCounter_));
        pending.sentAt = now;
        const std::string payload =
            WriteFavoriteRequest(FavoriteRequest{pending.requestId, pending.positionId, favorite,
                                                 pending.mapGeneration, pending.sessionGeneration});
        // The next line moves `pending` away, so the id needed for the cleanup is copied first.
        const std::string request_id = pending.requestId;
        // Stored before the send, so that an answer handled while the send is still running finds
        // its request.
        pendingFavorite_ = std::move(pending);
        std::string error;
        if (payload.empty() ||
            !host_.SendBridgeMessage(bridge::envelope_name::kNadesProBookmarkRequest, payload,
                                     error)) {
            // The id is compared again so that only this request is dropped, not one that took its
            // place during the send.
            if (pendingFavorite_.has_value() && pendingFavorite_->requestId == request_id) {
                pendingFavorite_.reset();
            }
            Send(player, kFailed);
            return;
        }
        Send(player, kSubmitting);
    } catch (...) {
        // Without memory for the request nothing was sent.
        pendingFavorite_.reset();
        Send(player, kFailed);
    }
}

// An answer that cannot be read or does not match is dropped in silence and leaves the stored
// request in place, so the right answer can still arrive.
void ProFavorites::HandleFavoriteResponse(std::string_view payload) noexcept {
    try {
        const NadesModuleStatus& status = ctx_.status;
        if (!status.active || status.source != kProSource || !pendingFavorite_.has_value()) {
            return;
        }
        FavoriteResponse answer;
        std::string error;
        if (!ReadFavoriteResponse(payload, answer, error)) {
            return;
        }
        const auto map_generation = static_cast<std::int64_t>(status.mapGeneration);
        const auto session_generation = static_cast<std::int64_t>(status.sessionId);
        const PendingFavoriteRequest& pending = *pendingFavorite_;
        // The answer and the stored request are each held against the current generations. If the
        // map generation went from 4 to 5 after the request, an answer echoing 4 is dropped even
        // though it fits the request.
        if (answer.mapGeneration != map_generation ||
            answer.sessionGeneration != session_generation ||
            pending.mapGeneration != map_generation ||
            pending.sessionGeneration != session_generation ||
            answer.requestId != pending.requestId || answer.positionId != pending.positionId) {
            return;
        }
        // `pending` refers into pendingFavorite_, so the player is copied out before the reset
        // ends that object's life.
        const players::PlayerRef player = pending.player;
        // From here on the answer counts as used: a new request is possible even if one of the
        // checks below keeps the result out of the chat.
        pendingFavorite_.reset();

        // He has since selected something else, so a message about the old lineup would mislead
        // him.
        if (host_.GetSelectedLineupId(player) != answer.positionId) {
            return;
        }
        const NadesTrainingPlayerBinding& bound = ctx_.trainingPlayer;
        players::PlayerService* players = ctx_.bindings.players;
        // Slot and session id both have to match the bound training player, so someone who has
        // taken over the slot does not get another player's result. The player also has to resolve
        // to an object still.
        if (!bound.bound || !bound.identity.has_value() ||
            !(players::PlayerRef{bound.identity->slot, bound.identity->sessionId} == player) ||
            players == nullptr ||
            !players->ResolvePlayerObject(players::IdentityOf(player), error).has_value()) {
            return;
        }
        if (answer.success) {
            // The wording follows the state the answer reports, not the direction that was asked
            // for. A success without that state produces no message.
            if (answer.bookmarked.has_value()) {
                Send(player, *answer.bookmarked ? kAdded : kRemoved);
            }
            return;
        }
        if (answer.error == "unauthorized") {
            Send(player, kLoginRequired);
        } else if (answer.error == "bookmark_context_expired") {
            Send(player, kExpired);
        } else {
            Send(player, kRemoteFailed);
        }
    } catch (...) {
        // Without memory for the answer it is dropped; the request ages out.
    }
}

}  // namespace vorelix::nades
