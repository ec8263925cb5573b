#pragma once
// NadesMessages: how the Nades module talks to a person or to the desktop application. A chat
// line to one slot (its colour tags turned into the game's colour bytes by ui/chat_color_tags.h, a
// line that starts with '[' led by one space), a localized chat line, "training-progress" and
// "training-error" events, the console warning line with the data-request counters, and the summary
// of freshly loaded lineup data for the training player.
//
// The module binds it at Prepare and lets go at its reset. Nothing fails towards the caller:
// what goes wrong is counted by the service underneath (HudService, TrainingEventPublisher) or
// dropped; SendChatMessage still answers whether the line was printed. Game thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "players/player_identity.h"

namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n
namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players
namespace vorelix::training {
class TrainingEventPublisher;
}  // namespace vorelix::training
namespace vorelix::ui {
class HudService;
}  // namespace vorelix::ui

namespace vorelix::nades {

struct NadesDataSummary;

// A reply with its localisation key and its English text.
struct NadesReplyText {
    std::string_view key;
    std::string_view fallback;
};

// The data set just applied: its clusters and lineups.
struct NadesDataCounts {
    std::uint64_t clusters = 0;
    std::uint64_t items = 0;
};

// The data-request counters the warning line names.
struct NadesDataRequestCounters {
    std::uint64_t requests = 0;
    std::uint64_t responses = 0;
    std::uint64_t retries = 0;
    std::uint64_t timeouts = 0;
    std::uint64_t failures = 0;
};

// "[VORELIX] Nades warning event=... reason=... map=... requests=... responses=... retries=...
// timeouts=... failures=... lastError=..." with a line feed; "none" for an empty last error.
std::string FormatNadesWarningLine(std::string_view event, std::string_view reason,
                                   std::string_view map, const NadesDataRequestCounters& counters,
                                   std::string_view last_error);

// The most of a desktop's sentence (a failure's reason, a name it chose, a path) a player is shown.
inline constexpr std::size_t kDeskSentenceMaxBytes = 240;

// A text of the desktop's as a player's line may carry it: its console-safe form without escapes
// (runtime::ConsoleSafePlainText), at most kDeskSentenceMaxBytes bytes cut at a character
// boundary, so that however long the desktop's text, the line that tells the player is printed.
// Only std::bad_alloc leaves it.
std::string DeskSentence(std::string_view text);

class NadesMessages {
  public:
    void Bind(ui::HudService* hud, training::TrainingEventPublisher* publisher,
              i18n::Localizer* localizer, players::PlayerService* players) noexcept;
    void Reset() noexcept { Bind(nullptr, nullptr, nullptr, nullptr); }

    // One chat line to `slot` through the HUD's chat channel; whether it was printed. Nothing
    // without a HUD or for an empty text.
    bool SendChatMessage(std::int32_t slot, std::string_view text) noexcept;
    // The translation of `key` in `locale` ("en" when empty), or `fallback`, with {0}, {1} ...
    // filled from `arguments`, sent as SendChatMessage sends.
    bool SendLocalizedChat(std::int32_t slot, std::string_view locale, std::string_view key,
                           std::string_view fallback,
                           std::span<const std::string_view> arguments = {}) noexcept;
    bool SendLocalizedChat(std::int32_t slot, std::string_view locale, const NadesReplyText& text,
                           std::span<const std::string_view> arguments = {}) noexcept {
        return SendLocalizedChat(slot, locale, text.key, text.fallback, arguments);
    }
    // A "training-progress" / "training-error" event; nothing without a publisher or for an
    // empty message.
    void PublishProgress(std::int32_t progress, std::string_view message) noexcept;
    void PublishError(std::string_view message, std::string_view code) noexcept;
    // The warning line on the console when `severity` is 3 or more.
    void LogWarning(std::uint8_t severity, std::string_view event, std::string_view reason,
                    std::string_view map, const NadesDataRequestCounters& counters,
                    std::string_view last_error) noexcept;
    // The summary of the applied data to the bound training player `player` (nothing when it no
    // longer resolves, is not valid or is a bot), in `locale` ("en" when empty).
    void AnnounceDataSource(const players::PlayerRef& player, std::string_view locale,
                            std::string_view source, const NadesDataSummary& summary,
                            const NadesDataCounts& counts) noexcept;

    // "[VORELIX] Nades navigation EVENT: DETAIL" on the console; a detail that comes from
    // outside is passed through ConsoleSafeText by the caller.
    static void LogNavigation(std::string_view event, std::string_view detail) noexcept;

    i18n::Localizer* Localizer() const noexcept { return localizer_; }

  private:
    ui::HudService* hud_ = nullptr;
    training::TrainingEventPublisher* publisher_ = nullptr;
    i18n::Localizer* localizer_ = nullptr;
    players::PlayerService* players_ = nullptr;
};

}  // namespace vorelix::nades
