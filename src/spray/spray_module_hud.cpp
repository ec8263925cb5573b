// SprayControlModule: the texts every Spray line goes through (a key with its English fallback)
// and the centre-screen line of the training player, re-sent every second while he trains.

#include "spray/spray_control_module.h"

#include <algorithm>
#include <new>
#include <string>

#include "i18n/text_placeholders.h"
#include "players/player_service.h"
#include "ui/hud_service.h"

namespace vorelix::spray {
namespace {

// The line is re-sent every second while a scenario is trained.
constexpr std::int64_t kSprayHudRefreshPeriodNs = 1'000'000'000;
// U+2029 PARAGRAPH SEPARATOR between the title and the message: the centre text breaks there.
constexpr std::string_view kSprayHudSeparator = "\xE2\x80\xA9";

// May throw std::bad_alloc, so the noexcept callers build the line inside a try block. The
// separator takes three bytes in UTF-8: "Spray" and "Go" reserve 5 + 3 + 2 = 10 bytes, enough for
// all three appends.
std::string SprayHudLine(std::string_view title, std::string_view message) {
    std::string line;
    line.reserve(title.size() + kSprayHudSeparator.size() + message.size());
    line.append(title).append(kSprayHudSeparator).append(message);
    return line;
}

// Whether `player` still is the current, valid player of his slot's session (alive too, when
// asked) and no bot.
bool SprayHudPlayerCurrent(players::PlayerService& players, const players::PlayerIdentity& player,
                           bool must_live) noexcept {
    if (!player.IsComplete() || !players.IsReady()) {
        return false;
    }
    const players::PlayerSession* const session = players.GetSession(player.slot);
    // A slot number alone does not identify a player, since another one may take the slot later.
    // The session id must match too, so an identity kept from an earlier session fails here.
    if (session == nullptr || !session->registered || session->sessionId != player.sessionId) {
        return false;
    }
    const players::PlayerRef ref{player.slot, player.sessionId};
    void* pawn = nullptr;
    bool valid = false;
    std::string ignored;
    // The call has to succeed and also set `valid`; either one alone is not enough. The pawn and
    // the error text are not used.
    if (!players.CheckPlayerValidity(player, pawn, valid, ignored) || !valid ||
        players.IsBot(ref)) {
        return false;
    }
    if (!must_live) {
        return true;
    }
    bool alive = false;
    // A failed query counts as not alive.
    return players.IsAlive(ref, alive, ignored) && alive;
}

}  // namespace

// The view may point into acceptedPayload_.locale, so use it before that string changes.
std::string_view SprayControlModule::Locale() const noexcept {
    return acceptedPayload_.locale.empty() ? std::string_view("en")
                                           : std::string_view(acceptedPayload_.locale);
}

std::string SprayControlModule::Translate(std::string_view key,
                                          std::string_view fallback) const noexcept {
    return i18n::TranslateOrFallback(bindings_.localizer, Locale(), key, fallback);
}

std::string SprayControlModule::FormatText(std::string_view key,
                                           std::span<const std::string_view> args,
                                           std::string_view fallback) const noexcept {
    return i18n::TranslateFormatOrFallback(bindings_.localizer, Locale(), key, args, fallback);
}

// The first non-empty source wins: the caller's title, the current scenario's name, the name in
// status_, then the id there. With no title, no current scenario, an empty status name and the id
// "x1", the result is "x1".
std::string SprayControlModule::TrainingTitle(std::string_view title) const noexcept {
    try {
        if (!title.empty()) {
            return std::string(title);
        }
        if (const content::SprayScenario* scenario = CurrentScenario();
            scenario != nullptr && !scenario->name.empty()) {
            return scenario->name;
        }
        if (!status_.scenarioName.empty()) {
            return status_.scenarioName;
        }
        if (!status_.scenarioId.empty()) {
            return status_.scenarioId;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for the scenario's name: the module's own title stands.
    }
    return Translate(kTrainingTitleText);
}

void SprayControlModule::ShowHudText(const players::PlayerRef& player, std::string_view message,
                                     std::string_view title) noexcept {
    players::PlayerService* const players = bindings_.players;
    // The slot must be tested before the cast below: -1 would turn into 4294967295.
    if (bindings_.hud == nullptr || players == nullptr || player.slot < 0 || message.empty() ||
        players->IsBot(player)) {
        return;
    }
    try {
        std::string shown_title = TrainingTitle(title);
        std::string error;
        // A failed print is counted by the HUD service; the line is remembered all the same.
        static_cast<void>(bindings_.hud->Print(static_cast<std::uint32_t>(player.slot),
                                               ui::HudService::kCentreChannel,
                                               SprayHudLine(shown_title, message), error));
        // The message is kept without its title, and the title as resolved now, so a refresh
        // repeats the same heading even if the scenario or locale has changed since.
        hudText_.assign(message);
        hudTitle_ = std::move(shown_title);
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the player misses it.
        return;
    }
    // This must follow the assignment of hudText_, because the check inside reads it: with the
    // text still empty, no task would start.
    EnsureScenarioHudRefresh();
}

void SprayControlModule::ShowTrainingPlayerHud(std::string_view message,
                                               std::string_view title) noexcept {
    // A dead player still gets the line here, as `must_live` is false; the periodic refresh is
    // stricter.
    if (!trainingPlayer_.has_value() || bindings_.players == nullptr ||
        !SprayHudPlayerCurrent(*bindings_.players, *trainingPlayer_, false)) {
        return;
    }
    ShowHudText(players::PlayerRef{trainingPlayer_->slot, trainingPlayer_->sessionId}, message,
                title);
}

void SprayControlModule::EnsureScenarioHudRefresh() noexcept {
    // A non-zero id means a task is already scheduled, so there is at most one. It reads hudText_
    // on each tick: with a first line at 0 s and a new one at 1.4 s, the tick at 2 s sends the new
    // one.
    if (hudRefreshTaskId_ != 0 || !IsScenarioHudRefreshWanted()) {
        return;
    }
    // Captured by value so that a tick can tell whether the session it was scheduled for is still
    // the current one.
    const std::uint64_t session = sessionGeneration_;
    try {
        hudRefreshTaskId_ = scope_.WallTasks().ScheduleEvery(
            kSprayHudRefreshPeriodNs, kSprayHudRefreshPeriodNs, [this, session]() {
                if (sessionActive_ && sessionGeneration_ == session &&
                    IsScenarioHudRefreshWanted()) {
                    RefreshScenarioHud();
                    return;
                }
                CancelScenarioHudRefresh();
            });
    } catch (const std::bad_alloc&) {
        hudRefreshTaskId_ = 0;  // the next line shown tries again
    }
}

void SprayControlModule::RefreshScenarioHud() noexcept {
    players::PlayerService* const players = bindings_.players;
    // Death ends the refresh instead of pausing it. The text stays stored, but re-sending resumes
    // only after another ShowHudText call.
    if (!IsScenarioHudRefreshWanted() || bindings_.hud == nullptr || players == nullptr ||
        !trainingPlayer_.has_value() || !SprayHudPlayerCurrent(*players, *trainingPlayer_, true)) {
        CancelScenarioHudRefresh();
        return;
    }
    try {
        const std::string title = hudTitle_.empty() ? TrainingTitle({}) : hudTitle_;
        std::string error;
        // A print that merely reports failure does not stop the task; the next tick tries again.
        static_cast<void>(bindings_.hud->Print(static_cast<std::uint32_t>(trainingPlayer_->slot),
                                               ui::HudService::kCentreChannel,
                                               SprayHudLine(title, hudText_), error));
    } catch (...) {
        // An exception must not leave this noexcept method, and cancelling keeps the same failure
        // from recurring every second.
        CancelScenarioHudRefresh();
    }
}

bool SprayControlModule::IsScenarioHudRefreshWanted() const noexcept {
    // Blank text counts as nothing to show: "" and " \t" give false, "\nGo" gives true.
    return sessionActive_ && flowState_ != SprayFlowState::kIdle &&
           currentScenarioIndex_.has_value() && std::ranges::any_of(hudText_, [](char c) {
               return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f';
           });
}

void SprayControlModule::CancelScenarioHudRefresh() noexcept {
    if (hudRefreshTaskId_ != 0) {
        scope_.WallTasks().Cancel(hudRefreshTaskId_);
    }
    // Zero means no task, which lets EnsureScenarioHudRefresh schedule a new one and makes
    // repeated cancels harmless.
    hudRefreshTaskId_ = 0;
}

}  // namespace vorelix::spray
