// pending: replaced by the messages' own code.
#include "nades/core/nades_messages.h"

namespace vorelix::nades {

const std::array<ChatColorTag, 23> kChatColorTags{};

std::string FormatNadesChatText(std::string_view text) {
    return std::string(text);
}

std::string FormatNadesWarningLine(std::string_view, std::string_view, std::string_view,
                                   const NadesDataRequestCounters&, std::string_view) {
    return {};
}

void NadesMessages::Bind(ui::HudService* hud, training::TrainingEventPublisher* publisher,
                         i18n::Localizer* localizer, players::PlayerService* players) noexcept {
    hud_ = hud;
    publisher_ = publisher;
    localizer_ = localizer;
    players_ = players;
}

bool NadesMessages::SendChatMessage(std::int32_t, std::string_view) noexcept {
    return false;
}

bool NadesMessages::SendLocalizedChat(std::int32_t, std::string_view, std::string_view,
                                      std::string_view,
                                      std::span<const std::string_view>) noexcept {
    return false;
}

void NadesMessages::PublishProgress(std::int32_t, std::string_view) noexcept {}

void NadesMessages::PublishError(std::string_view, std::string_view) noexcept {}

void NadesMessages::LogWarning(std::uint8_t, std::string_view, std::string_view, std::string_view,
                               const NadesDataRequestCounters&, std::string_view) noexcept {}

void NadesMessages::AnnounceDataSource(const players::PlayerRef&, std::string_view,
                                       std::string_view, const NadesDataSummary&,
                                       const NadesDataCounts&) noexcept {}

}  // namespace vorelix::nades
