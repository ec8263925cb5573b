#include "plugin/menu/training_menu_selection.h"

namespace vorelix::plugin::menu {

TrainingRootChoice ChooseTrainingRootAction(std::string_view item_id) noexcept {
    if (item_id == "page:modules") {
        return TrainingRootChoice::kOpenModules;
    }
    if (item_id == "stop") {
        return TrainingRootChoice::kStop;
    }
    return TrainingRootChoice::kKeepOpen;
}

TrainingSwitchChoice ChooseTrainingSwitchAction(std::string_view item_id) noexcept {
    if (item_id == "back") {
        return TrainingSwitchChoice::kBack;
    }
    // The registry turns the key into a module and refuses an unknown one; an id that is the
    // bare prefix names no module and is no switch at all.
    constexpr std::string_view kPrefix = "module:";
    if (item_id.size() > kPrefix.size() && item_id.starts_with(kPrefix)) {
        return TrainingSwitchChoice::kSwitchModule;
    }
    return TrainingSwitchChoice::kKeepOpen;
}

}  // namespace vorelix::plugin::menu
