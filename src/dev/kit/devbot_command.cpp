#include "dev/kit/devbot_command.h"

namespace vorelix::dev {

DevbotTokens SplitDevbotCommand(std::string_view) noexcept {
    return {};
}

bool IsDevbotCommand(const DevbotTokens&) noexcept {
    return false;
}

DevbotSubCommand ClassifyDevbotSubCommand(const DevbotTokens&) noexcept {
    return DevbotSubCommand::kUsage;
}

std::optional<std::uint64_t> ParseDevbotCount(std::string_view) noexcept {
    return std::nullopt;
}

}  // namespace vorelix::dev
