#pragma once
// What a row of the training menu hub's two pages asks for, from its item id alone. The root
// page offers "page:modules" and "stop"; the switch page "module:<key>" rows and "back". Every
// other id (the disabled lines, placeholders) keeps the menu open. Pure; any thread.

#include <cstdint>
#include <string_view>

namespace vorelix::plugin::menu {

enum class TrainingRootChoice : std::uint8_t {
    kOpenModules = 0,  // "page:modules"
    kStop = 1,         // "stop"
    kKeepOpen = 2,
};

enum class TrainingSwitchChoice : std::uint8_t {
    kBack = 0,          // "back"
    kSwitchModule = 1,  // "module:" and at least one more byte, byte for byte
    kKeepOpen = 2,
};

TrainingRootChoice ChooseTrainingRootAction(std::string_view item_id) noexcept;
TrainingSwitchChoice ChooseTrainingSwitchAction(std::string_view item_id) noexcept;

}  // namespace vorelix::plugin::menu
