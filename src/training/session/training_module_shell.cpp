/*
 * Gives a module without working training its answers: map begin and stop only check the thread,
 * while start and reconfigure refuse with one shared text. A separate helper runs a stop request
 * and tells the player the outcome in chat.
 */
#include "training/session/training_module_shell.h"

#include <new>

#include "runtime/assign_error.h"
#include "ui/chat_color_tags.h"
#include "ui/hud_service.h"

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

// Start never succeeds here, so there is no session to end; the call that follows a refused start
// is harmless.
void TrainingModuleShell::Stop(TrainingStopReason) {
    CheckGameThread();
}

void RunStopRequestWithChatReply(TrainingStopCallback stop, ui::HudService* hud, std::int32_t slot,
                                 std::string_view requested) noexcept {
    std::string error;
    bool stopped = false;
    try {
        stopped = stop(error);
        // A failure shows only if it has a text: false with an empty error sends `requested`, just
        // as success does.
        const std::string reply =
            ui::FormatChatColorTags(stopped || error.empty() ? requested : std::string_view(error));
        // The stop has already run, so a missing HUD or a failed print costs only the message.
        if (hud != nullptr && !reply.empty()) {
            std::string ignored;
            static_cast<void>(hud->Print(static_cast<std::uint32_t>(slot),
                                         ui::HudService::kChatChannel, reply, ignored));
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for the reply: the player misses it.
    }
}

}  // namespace vorelix::training
