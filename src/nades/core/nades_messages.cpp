/*
 * Carries the module's messages to chat, to the training event publisher and to the log. Bind
 * stores plain pointers to the services, which must stay alive while bound; a method whose service
 * is null returns without doing anything. Chat texts, localized or not, all end in
 * SendChatMessage, which converts colour tags and prints through the HUD. The sending methods are
 * noexcept and drop a message that cannot be built or delivered, so callers need no handling of
 * their own.
 */
#include "nades/core/nades_messages.h"

#include <optional>
#include <string>

#include "i18n/localizer.h"
#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/nades_text.h"
#include "players/player_service.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/session/training_event_publisher.h"
#include "ui/chat_color_tags.h"
#include "ui/hud_service.h"

namespace vorelix::nades {

namespace {

constexpr std::string_view kEnglish = "en";

std::string_view LocaleOrEnglish(std::string_view locale) noexcept {
    return locale.empty() ? kEnglish : locale;
}

}  // namespace

std::string DeskSentence(std::string_view text) {
    return runtime::ConsoleSafePlainText(text, kDeskSentenceMaxBytes);
}

// Builds one line of name=value fields ending in a newline, such as "event=E reason=R map=M
// requests=3 responses=2 retries=1 timeouts=1 failures=0 lastError=none" after the tag. The event
// and the reason are appended as they come, so callers must pass plain texts of their own there.
std::string FormatNadesWarningLine(std::string_view event, std::string_view reason,
                                   std::string_view map, const NadesDataRequestCounters& counters,
                                   std::string_view last_error) {
    // The map and the last error may come from the desktop: console-safe.
    const std::string shown_map = runtime::ConsoleSafeText(map);
    const std::string shown_error =
        last_error.empty() ? std::string("none") : runtime::ConsoleSafeText(last_error);
    std::string line = "[VORELIX] Nades warning event=";
    line.append(event);
    line.append(" reason=");
    line.append(reason);
    line.append(" map=");
    line.append(shown_map);
    const auto append_count = [&line](std::string_view name, std::uint64_t value) {
        line.push_back(' ');
        line.append(name);
        line.push_back('=');
        line.append(std::to_string(value));
    };
    append_count("requests", counters.requests);
    append_count("responses", counters.responses);
    append_count("retries", counters.retries);
    append_count("timeouts", counters.timeouts);
    append_count("failures", counters.failures);
    line.append(" lastError=");
    line.append(shown_error);
    line.push_back('\n');
    return line;
}

void NadesMessages::LogNavigation(std::string_view event, std::string_view detail) noexcept {
    // A string view need not end in a null byte, so each text is printed with an explicit length,
    // which printf takes as an int.
    runtime::Log::Printf("[VORELIX] Nades navigation %.*s: %.*s\n", static_cast<int>(event.size()),
                         event.data(), static_cast<int>(detail.size()), detail.data());
}

// Any of the pointers may be null, and a later call replaces all four, so binding nulls detaches
// the services.
void NadesMessages::Bind(ui::HudService* hud, training::TrainingEventPublisher* publisher,
                         i18n::Localizer* localizer, players::PlayerService* players) noexcept {
    hud_ = hud;
    publisher_ = publisher;
    localizer_ = localizer;
    players_ = players;
}

bool NadesMessages::SendChatMessage(std::int32_t slot, std::string_view text) noexcept {
    // Returns before the HUD is reached, so neither case shows up among the refusals it counts.
    if (hud_ == nullptr || text.empty()) {
        return false;
    }
    try {
        // Tags such as [lime] and [/] are converted here, so callers pass them as text and must
        // not convert them first.
        const std::string line = ui::FormatChatColorTags(text);
        std::string ignored;  // the HUD counts the refusal itself
        // A negative slot wraps far beyond 63, so the HUD refuses and counts it too.
        return hud_->Print(static_cast<std::uint32_t>(slot), ui::HudService::kChatChannel, line,
                           ignored);
    } catch (...) {
        return false;
    }
}

bool NadesMessages::SendLocalizedChat(std::int32_t slot, std::string_view locale,
                                      std::string_view key, std::string_view fallback,
                                      std::span<const std::string_view> arguments) noexcept {
    const std::string_view language = LocaleOrEnglish(locale);
    // With no arguments the text is only looked up and skips the formatting step.
    const std::string text = arguments.empty()
                                 ? TranslateOrFallback(localizer_, language, key, fallback)
                                 : FormatLocalized(localizer_, language, key, arguments, fallback);
    // A text that came back empty is refused there and gives false.
    return SendChatMessage(slot, text);
}

void NadesMessages::PublishProgress(std::int32_t progress, std::string_view message) noexcept {
    // An empty message is dropped here and does not reach the publisher as an event without text.
    if (publisher_ == nullptr || message.empty()) {
        return;
    }
    try {
        std::string ignored;  // the publisher records its own failures
        publisher_->PublishProgress(progress, message, ignored);
    } catch (...) {
    }
}

void NadesMessages::PublishError(std::string_view message, std::string_view code) noexcept {
    if (publisher_ == nullptr || message.empty()) {
        return;
    }
    try {
        // Handled as in PublishProgress: the publisher's sentence is discarded, and the caller is
        // not told of a failure.
        std::string ignored;
        publisher_->PublishError(message, code, ignored);
    } catch (...) {
    }
}

void NadesMessages::LogWarning(std::uint8_t severity, std::string_view event,
                               std::string_view reason, std::string_view map,
                               const NadesDataRequestCounters& counters,
                               std::string_view last_error) noexcept {
    // Severity 2 is dropped and 3 is logged. The test comes first, so that a dropped warning costs
    // no text building.
    if (severity < 3) {
        return;
    }
    try {
        const std::string line = FormatNadesWarningLine(event, reason, map, counters, last_error);
        // The finished line is passed as an argument, not as the format, so a percent sign in the
        // map name or the error is printed as it is.
        runtime::Log::Printf("%s", line.c_str());
    } catch (...) {
    }
}

// Tells a player in chat which lineup source is now in use and how many lineups are ready. Nothing
// is sent when the player can no longer be resolved, fails the validity check or is a bot.
void NadesMessages::AnnounceDataSource(const players::PlayerRef& player, std::string_view locale,
                                       std::string_view source, const NadesDataSummary& summary,
                                       const NadesDataCounts& counts) noexcept {
    if (players_ == nullptr || !player.IsComplete()) {
        return;
    }
    try {
        // The reference may be out of date by now, so the player is looked up again by identity.
        const players::PlayerIdentity identity = players::IdentityOf(player);
        std::string ignored;  // the look-up's sentences are not shown
        const std::optional<players::PlayerRef> resolved =
            players_->ResolvePlayerObject(identity, ignored);
        void* pawn = nullptr;
        bool valid = false;
        // The order matters: the resolved player is dereferenced for the bot test only after it is
        // known to exist, and the validity flag is read only after its check has succeeded. The
        // pawn is an output that goes unused here.
        if (!resolved || !players_->CheckPlayerValidity(identity, pawn, valid, ignored) || !valid ||
            players_->IsBot(*resolved)) {
            return;
        }
        const std::string_view language = LocaleOrEnglish(locale);
        // A summary without usable lineups falls back to the item count: usable 0 with 12 items
        // shows 12, usable 9 with 12 items shows 9.
        const std::uint64_t ready = summary.usable != 0 ? summary.usable : counts.items;
        const std::string ready_text = std::to_string(ready);
        const std::string skipped_text = std::to_string(summary.invalid);
        // Any source that normalizes to neither "pro" nor "mine" gets the official wording.
        const std::string normalized = NormalizeDataSource(source);
        std::string line;
        if (normalized == "pro") {
            line = "[Nades] Professional lineups ready: " + ready_text;
        } else if (normalized == "mine") {
            const std::string created = std::to_string(summary.created);
            const std::string bookmarked = std::to_string(summary.bookmarked);
            // The order fixes what {0} to {3} mean in every translation of this key. The views
            // point into the strings above, which must live until the line is formatted, so a
            // temporary must not be put here.
            const std::string_view arguments[] = {created, bookmarked, skipped_text, ready_text};
            line = FormatLocalized(
                localizer_, language, "nades.chat.sourceChangedMine", arguments,
                "[Nades] Switched to My Nade Pool: [lime]{0}[/] uploaded, [lime]{1}[/] "
                "bookmarked; skipped [yellow]{2}[/] unusable lineups, [lime]{3}[/] ready to "
                "train.");
        } else {
            // The placeholders are numbered differently from the branch above: {0} is the ready
            // count and {1} the skipped one.
            const std::string_view arguments[] = {ready_text, skipped_text};
            line =
                FormatLocalized(localizer_, language, "nades.chat.sourceChangedOfficial", arguments,
                                "[Nades] Switched to Official Nades: [lime]{0}[/] lineups ready "
                                "to train; skipped [yellow]{1}[/] unusable lineups.");
        }
        // The result is ignored, so a refused line is not tried again.
        SendChatMessage(player.slot, line);
    } catch (...) {
    }
}

}  // namespace vorelix::nades
