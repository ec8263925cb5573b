// PreAimModule: the operations a session calls that later Prefire work fills. Each does nothing
// until then; the comment names the work.

#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {

// The ".prefire" chat command (Prefire chat command, 10.130); every line passes until then.
commands::ChatDecision PreAimModule::HandleChatCommand(const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}

}  // namespace vorelix::preaim
