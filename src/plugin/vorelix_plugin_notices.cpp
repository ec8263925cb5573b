// The training chat notices: the welcome after a human joins, the no-map-data notice after a
// start that failed for missing scenario data, the desktop's buy hint, and what every start
// attempt's outcome does for the player.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/text_placeholders.h"
#include "os/clock.h"
#include "plugin/host/host_api.h"
#include "plugin/notices/chat_color_tags.h"
#include "plugin/vorelix_plugin.h"
#include "training/session/map_display_name.h"
#include "training/session/start_training_payload.h"

namespace vorelix::plugin {
namespace {

constexpr std::int64_t kWelcomeDelayNs = 1'200'000'000;
constexpr std::int64_t kNoMapDataNoticeDelayNs = 1'400'000'000;
constexpr std::string_view kMapDataMissingCode = "TRAINING_MAP_DATA_MISSING";

// The keys and the English texts shown when no bundle has them (the en bundle's wording).
struct NoticeText {
    std::string_view key;
    std::string_view fallback;
};
constexpr NoticeText kWelcomeText{"training.menu.welcome",
                                  "[green]Welcome to Vorelix training.[/]"};
constexpr NoticeText kOpenHintText{"training.menu.openHint",
                                   "Type [green].menu[/] in chat to open the training menu."};
constexpr NoticeText kBuyHintText{
    "training.menu.buyHint",
    "Buying is off during training: choose your weapons in the training menu ([green].menu[/])."};
constexpr NoticeText kNoMapDataText{"training.data.noMapData",
                                    "[red]{0} has no training data for {1} yet.[/]"};
constexpr NoticeText kTryDust2Text{"training.data.tryDust2", "Try {0} on Dust II."};

std::string_view LocaleOrEnglish(const std::string& locale) noexcept {
    return locale.empty() ? std::string_view("en") : std::string_view(locale);
}

// The chat text of `text` in `locale` with its colour tags turned into chat colours.
std::string ChatText(i18n::Localizer& localizer, std::string_view locale, const NoticeText& text,
                     std::span<const std::string_view> args = {}) {
    return notices::FormatChatColorTags(
        i18n::TranslateFormatOrFallback(&localizer, locale, text.key, args, text.fallback));
}

// The slot's current session id; 0 when the slot holds none.
std::uint64_t SlotSession(const players::PlayerService& players, std::int32_t slot) {
    const players::PlayerSession* session = players.GetSession(slot);
    return session != nullptr ? session->sessionId : 0;
}

// `player` while its session is the slot's current one, its client valid and connected, and
// human; on a ready game-thread PlayerService.
bool IsCurrentHumanPlayer(players::PlayerService& players, const players::PlayerRef& player) {
    if (!players.IsReady() || !player.IsComplete() ||
        SlotSession(players, player.slot) != player.sessionId) {
        return false;
    }
    const players::PlayerIdentity identity = players.CurrentIdentity(player);
    void* pawn = nullptr;
    bool valid = false;
    std::string error;
    return players.CheckPlayerValidity(identity, pawn, valid, error) && valid &&
           players.IsHuman(player);
}

}  // namespace

void VorelixPlugin::ScheduleTrainingMenuWelcome(std::int32_t slot,
                                                std::uint64_t session_id) noexcept {
    if (!notices::MarkWelcomeScheduled(welcomeScheduledSessions_, slot, session_id)) {
        return;
    }
    std::uint64_t task = 0;
    try {
        task = mainScheduler_.ScheduleAfter(kWelcomeDelayNs, [this, slot, session_id] {
            if (notices::WelcomeStillDue(welcomeScheduledSessions_, slot, session_id,
                                         SlotSession(players_, slot))) {
                ShowTrainingMenuWelcome(slot);
            }
        });
    } catch (...) {
        task = 0;
    }
    if (task == 0) {
        // A later put-in-server of the same session tries again.
        notices::ForgetWelcome(welcomeScheduledSessions_, slot);
    }
}

void VorelixPlugin::ShowTrainingMenuWelcome(std::int32_t slot) noexcept {
    if (slot < 0 || slot > 63) {
        return;
    }
    try {
        const std::uint64_t session = SlotSession(players_, slot);
        if (session == 0 || !IsCurrentHumanPlayer(players_, {slot, session})) {
            return;
        }
        const std::string_view locale = LocaleOrEnglish(trainingCoordinator_.Status().locale);
        std::string error;
        const auto target = static_cast<std::uint32_t>(slot);
        hud_.Print(target, ui::HudService::kChatChannel, ChatText(localizer_, locale, kWelcomeText),
                   error);
        hud_.Print(target, ui::HudService::kChatChannel,
                   ChatText(localizer_, locale, kOpenHintText), error);
    } catch (...) {
        host::Print("[VORELIX] training menu welcome failed slot=%d\n", slot);
    }
}

void VorelixPlugin::ScheduleTrainingNoMapDataNotice(const players::PlayerRef& player) noexcept {
    if (!pendingNoMapDataNotice_ || !player.IsComplete()) {
        return;
    }
    const std::uint64_t sequence = pendingNoMapDataNotice_->sequence;
    std::uint64_t task = 0;
    try {
        task = mainScheduler_.ScheduleAfter(kNoMapDataNoticeDelayNs, [this, player, sequence] {
            if (notices::NoticeTaskStillDue(pendingNoMapDataNotice_, sequence, player.sessionId,
                                            SlotSession(players_, player.slot))) {
                ShowPendingNoMapDataNotice(player);
            }
        });
    } catch (...) {
        task = 0;
    }
    if (task == 0) {
        ShowPendingNoMapDataNotice(player);
    }
}

void VorelixPlugin::HandleTrainingStartOutcome(
    const training::StartTrainingPayload& payload, bool success,
    const training::TrainingCoordinatorStatus& status,
    std::optional<players::PlayerRef> requester) noexcept {
    if (!success) {
        try {
            RefreshTrainingMenuInput("training-start-failed");
        } catch (...) {
            // The players could not be listed: the spawn and connect refreshes bind them later.
        }
        if (status.lastErrorCode == kMapDataMissingCode) {
            RememberNoMapDataNotice(payload);
            ShowPendingNoMapDataNotice(requester);
            return;
        }
    }
    ClearPendingNoMapDataNotice();
}

void VorelixPlugin::RememberNoMapDataNotice(
    const training::StartTrainingPayload& payload) noexcept {
    try {
        pendingNoMapDataNotice_ = notices::MakeNoMapDataNotice(
            payload, mapLifecycle_, notices::NextNoticeSequence(noticeSequence_));
        noticeSequence_ = pendingNoMapDataNotice_->sequence;
    } catch (...) {
        pendingNoMapDataNotice_.reset();
    }
}

void VorelixPlugin::ShowPendingNoMapDataNotice(
    std::optional<players::PlayerRef> requester) noexcept {
    std::optional<players::PlayerRef> target;
    if (pendingNoMapDataNotice_ &&
        mapLifecycle_.IsCurrent(pendingNoMapDataNotice_->mapGeneration)) {
        if (requester && IsCurrentHumanPlayer(players_, *requester)) {
            target = requester;
        } else {
            std::string error;
            target = players_.FindFirstHuman(error);
        }
    }
    switch (notices::DecideNoticeShow(pendingNoMapDataNotice_, mapLifecycle_, target.has_value())) {
        case notices::NoticeShowStep::kNothingPending:
        case notices::NoticeShowStep::kKeep:
            return;
        case notices::NoticeShowStep::kDrop:
            pendingNoMapDataNotice_.reset();
            return;
        case notices::NoticeShowStep::kShow:
            break;
    }
    // Shown or not (a text that threw), the notice counts as told and goes.
    const notices::NoMapDataNotice notice = std::move(*pendingNoMapDataNotice_);
    pendingNoMapDataNotice_.reset();
    ShowNoMapDataNotice(*target, notice);
}

void VorelixPlugin::ShowNoMapDataNotice(const players::PlayerRef& player,
                                        const notices::NoMapDataNotice& notice) noexcept {
    if (player.slot < 0 || players_.IsBot(player)) {
        return;
    }
    try {
        const std::string module = trainingModules_.MenuRegistry().DisplayName(
            notice.moduleKey, notice.locale, &localizer_);
        const std::string map = training::GetMapDisplayName(notice.map);
        const std::array<std::string_view, 2> args{module, map};
        std::string error;
        const auto target = static_cast<std::uint32_t>(player.slot);
        hud_.Print(target, ui::HudService::kChatChannel,
                   ChatText(localizer_, notice.locale, kNoMapDataText, args), error);
        hud_.Print(target, ui::HudService::kChatChannel,
                   ChatText(localizer_, notice.locale, kTryDust2Text, args), error);
    } catch (...) {
        host::Print("[VORELIX] training no-map-data notice failed slot=%d\n", player.slot);
    }
}

void VorelixPlugin::ClearPendingNoMapDataNotice() noexcept {
    pendingNoMapDataNotice_.reset();
}

bool VorelixPlugin::ShowTrainingBuyHint() noexcept {
    try {
        const training::TrainingCoordinatorStatus& status = trainingCoordinator_.Status();
        if (status.state != training::TrainingCoordinatorState::kActive) {
            return false;
        }
        std::vector<players::PlayerRef> listed;
        std::string error;
        if (!players_.ListPlayers(listed, error)) {
            return false;
        }
        const std::string text = ChatText(localizer_, LocaleOrEnglish(status.locale), kBuyHintText);
        bool accepted = false;
        for (const players::PlayerRef& player : listed) {
            // The deadline moves before the text goes: a refused text waits its second too.
            if (!IsCurrentHumanPlayer(players_, player) ||
                !notices::TakeBuyHintCooldown(buyHintCooldownUntil_, player.slot,
                                              os::SteadyNowNs())) {
                continue;
            }
            accepted |= hud_.Print(static_cast<std::uint32_t>(player.slot),
                                   ui::HudService::kChatChannel, text, error);
        }
        return accepted;
    } catch (...) {
        return false;
    }
}

void VorelixPlugin::ForgetTrainingNoticeSlot(std::int32_t slot) noexcept {
    notices::ForgetWelcome(welcomeScheduledSessions_, slot);
    notices::ForgetBuyHintCooldown(buyHintCooldownUntil_, slot);
}

void VorelixPlugin::ClearBuyHintCooldowns() noexcept {
    buyHintCooldownUntil_.fill(0);
}

void VorelixPlugin::ResetTrainingNotices() noexcept {
    welcomeScheduledSessions_.fill(0);
    pendingNoMapDataNotice_.reset();
    noticeSequence_ = 0;
    buyHintCooldownUntil_.fill(0);
}

}  // namespace vorelix::plugin
