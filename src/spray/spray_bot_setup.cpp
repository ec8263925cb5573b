/*
 * Builds a bot's name from its order index, tells a written scenario weapon from a blank one, and
 * picks the model path for a scenario and team. The functions are independent of each other and
 * keep no state.
 */
#include "spray/spray_bot_setup.h"

#include <charconv>
#include <limits>

#include "content/scenario/training_boundary_shape.h"

namespace vorelix::spray {

std::string MakeSprayBotName(std::uint64_t order_index) {
    constexpr std::string_view kSprayBotNamePrefix = "VORELIX BOT[";
    // digits10 is 19 for a 64-bit value while the largest has 20 digits, so these 21 bytes hold
    // any of them. to_chars adds no terminator; the text ends at written.ptr.
    char digits[std::numeric_limits<std::uint64_t>::digits10 + 2] = {};
    const std::to_chars_result written =
        std::to_chars(digits, digits + sizeof(digits), order_index + 1);
    std::string name;
    name.reserve(kSprayBotNamePrefix.size() + static_cast<std::size_t>(written.ptr - digits) + 1);
    name.append(kSprayBotNamePrefix);
    name.append(digits, written.ptr);
    name.push_back(']');
    return name;
}

bool IsWrittenSprayBotWeapon(std::string_view weapon) noexcept {
    return weapon.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

std::string_view SprayBotModelPath(const content::SprayScenario& scenario,
                                   players::PlayerTeam bot_team) noexcept {
    training::TrainingTeam side = bot_team == players::PlayerTeam::kCounterTerrorist
                                      ? training::TrainingTeam::kCT
                                      : training::TrainingTeam::kT;
    if (scenario.has_bot_model) {
        side = scenario.bot_model_team;
    }
    return training::TrainingBotModelForTeam(side);
}

}  // namespace vorelix::spray
