// The module's chat commands: the training player's ".nades" words and short forms.
#include "nades/core/nades_module.h"

namespace vorelix::nades {

commands::ChatDecision NadesModule::HandleChatCommand(const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}

}  // namespace vorelix::nades
