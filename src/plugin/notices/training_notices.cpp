#include "plugin/notices/training_notices.h"

#include <array>
#include <span>
#include <utility>

#include "i18n/localizer.h"
#include "i18n/text_placeholders.h"
#include "os/clock.h"
#include "runtime/main_scheduler.h"
#include "training/drills/map_names.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_coordinator.h"
#include "ui/chat_color_tags.h"

namespace vorelix::plugin::notices {
namespace {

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
    return ui::FormatChatColorTags(
        i18n::TranslateFormatOrFallback(&localizer, locale, text.key, args, text.fallback));
}

}  // namespace

void TrainingNotices::Prepare(TrainingNoticePorts ports) {
    ports_.emplace(std::move(ports));
}

std::uint64_t TrainingNotices::SlotSession(std::int32_t slot) const {
    return ports_->roster.slotSession(slot);
}

bool TrainingNotices::IsCurrentHuman(const players::PlayerRef& player) const {
    return ports_->roster.isCurrentHuman(player);
}

void TrainingNotices::ScheduleTrainingMenuWelcome(std::int32_t slot,
                                                  std::uint64_t session_id) noexcept {
    if (!ports_ || !MarkWelcomeScheduled(welcomeScheduledSessions_, slot, session_id)) {
        return;
    }
    std::uint64_t task = 0;
    try {
        task = ports_->scheduler.ScheduleAfter(kWelcomeDelayNs, [this, slot, session_id] {
            if (WelcomeStillDue(welcomeScheduledSessions_, slot, session_id, SlotSession(slot))) {
                ShowTrainingMenuWelcome(slot);
            }
        });
    } catch (...) {
        task = 0;
    }
    if (task == 0) {
        // A later put-in-server of the same session tries again.
        ForgetWelcome(welcomeScheduledSessions_, slot);
    }
}

void TrainingNotices::ShowTrainingMenuWelcome(std::int32_t slot) noexcept {
    if (!ports_ || slot < 0 || slot > 63) {
        return;
    }
    try {
        const std::uint64_t session = SlotSession(slot);
        if (session == 0 || !IsCurrentHuman({slot, session})) {
            return;
        }
        const std::string_view locale = LocaleOrEnglish(ports_->coordinatorStatus().locale);
        const auto target = static_cast<std::uint32_t>(slot);
        ports_->printChat(target, ChatText(ports_->localizer, locale, kWelcomeText));
        ports_->printChat(target, ChatText(ports_->localizer, locale, kOpenHintText));
    } catch (...) {
        PrintFailure("training menu welcome failed", slot);
    }
}

void TrainingNotices::ScheduleTrainingNoMapDataNotice(const players::PlayerRef& player) noexcept {
    if (!ports_ || !pending_ || !player.IsComplete()) {
        return;
    }
    const std::uint64_t sequence = pending_->sequence;
    std::uint64_t task = 0;
    try {
        task = ports_->scheduler.ScheduleAfter(kNoMapDataNoticeDelayNs, [this, player, sequence] {
            if (NoticeTaskStillDue(pending_, sequence, player.sessionId,
                                   SlotSession(player.slot))) {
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

void TrainingNotices::HandleTrainingStartOutcome(
    const training::StartTrainingPayload& payload, bool success,
    const training::TrainingCoordinatorStatus& status,
    std::optional<players::PlayerRef> requester) noexcept {
    if (!ports_) {
        return;
    }
    if (!success) {
        try {
            ports_->refreshMenuInput("training-start-failed");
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

void TrainingNotices::RememberNoMapDataNotice(
    const training::StartTrainingPayload& payload) noexcept {
    if (!ports_) {
        return;
    }
    try {
        pending_ = MakeNoMapDataNotice(payload, ports_->map, NextNoticeSequence(noticeSequence_));
        noticeSequence_ = pending_->sequence;
    } catch (...) {
        pending_.reset();
    }
}

void TrainingNotices::ShowPendingNoMapDataNotice(
    std::optional<players::PlayerRef> requester) noexcept {
    if (!ports_) {
        return;
    }
    std::optional<players::PlayerRef> target;
    try {
        if (pending_ && ports_->map.IsCurrent(pending_->mapGeneration)) {
            if (requester && IsCurrentHuman(*requester)) {
                target = requester;
            } else {
                target = ports_->roster.firstHuman();
            }
        }
    } catch (...) {
        // Out of memory while reading the players: nobody found to tell.
        target.reset();
    }
    switch (DecideNoticeShow(pending_, ports_->map, target.has_value())) {
        case NoticeShowStep::kNothingPending:
        case NoticeShowStep::kKeep:
            return;
        case NoticeShowStep::kDrop:
            pending_.reset();
            return;
        case NoticeShowStep::kShow:
            break;
    }
    // Shown or not (a text that threw), the notice counts as told and goes.
    const NoMapDataNotice notice = std::move(*pending_);
    pending_.reset();
    ShowNoMapDataNotice(*target, notice);
}

void TrainingNotices::ShowNoMapDataNotice(const players::PlayerRef& player,
                                          const NoMapDataNotice& notice) noexcept {
    if (!ports_ || player.slot < 0) {
        return;
    }
    try {
        if (ports_->roster.isBot(player)) {
            return;
        }
        const std::string module = ports_->moduleName(notice.moduleKey, notice.locale);
        const std::string map = training::GetMapDisplayName(notice.map);
        const std::array<std::string_view, 2> args{module, map};
        const auto target = static_cast<std::uint32_t>(player.slot);
        ports_->printChat(target, ChatText(ports_->localizer, notice.locale, kNoMapDataText, args));
        ports_->printChat(target, ChatText(ports_->localizer, notice.locale, kTryDust2Text, args));
    } catch (...) {
        PrintFailure("training no-map-data notice failed", player.slot);
    }
}

void TrainingNotices::ClearPendingNoMapDataNotice() noexcept {
    pending_.reset();
}

bool TrainingNotices::ShowTrainingBuyHint() noexcept {
    if (!ports_) {
        return false;
    }
    try {
        const training::TrainingCoordinatorStatus& status = ports_->coordinatorStatus();
        if (status.state != training::TrainingCoordinatorState::kActive) {
            return false;
        }
        std::vector<players::PlayerRef> listed;
        if (!ports_->roster.list(listed)) {
            return false;
        }
        const std::string text =
            ChatText(ports_->localizer, LocaleOrEnglish(status.locale), kBuyHintText);
        bool accepted = false;
        for (const players::PlayerRef& player : listed) {
            // The deadline moves before the text goes: a refused text waits its second too.
            if (!IsCurrentHuman(player) ||
                !TakeBuyHintCooldown(buyHintCooldownUntil_, player.slot, os::SteadyNowNs())) {
                continue;
            }
            accepted |= ports_->printChat(static_cast<std::uint32_t>(player.slot), text);
        }
        return accepted;
    } catch (...) {
        return false;
    }
}

void TrainingNotices::ForgetSlot(std::int32_t slot) noexcept {
    ForgetWelcome(welcomeScheduledSessions_, slot);
    ForgetBuyHintCooldown(buyHintCooldownUntil_, slot);
}

void TrainingNotices::ClearBuyHintCooldowns() noexcept {
    buyHintCooldownUntil_.fill(0);
}

void TrainingNotices::Reset() noexcept {
    welcomeScheduledSessions_.fill(0);
    pending_.reset();
    noticeSequence_ = 0;
    buyHintCooldownUntil_.fill(0);
}

void TrainingNotices::PrintFailure(std::string_view what, std::int32_t slot) const noexcept {
    try {
        ports_->printConsole("[VORELIX] " + std::string(what) + " slot=" + std::to_string(slot) +
                             "\n");
    } catch (...) {
        // Out of memory: the failure goes untold.
    }
}

}  // namespace vorelix::plugin::notices
