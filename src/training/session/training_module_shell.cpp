#include "training/session/training_module_shell.h"

#include "runtime/assign_error.h"

namespace vorelix::training {

void TrainingModuleShell::OnMapBegin(std::string_view, std::uint64_t) {
    CheckGameThread();
}

bool TrainingModuleShell::RefuseNotBuilt(std::string& error) noexcept {
    runtime::AssignErrorView(error, kTrainingModuleNotBuiltText);
    return false;
}

bool TrainingModuleShell::Start(const StartTrainingPayload&, bool, std::uint64_t,
                                std::string& error) {
    CheckGameThread();
    return RefuseNotBuilt(error);
}

bool TrainingModuleShell::Reconfigure(const StartTrainingPayload&, std::uint64_t,
                                      std::string& error) {
    CheckGameThread();
    return RefuseNotBuilt(error);
}

void TrainingModuleShell::Stop(TrainingStopReason) {
    CheckGameThread();
}

}  // namespace vorelix::training
