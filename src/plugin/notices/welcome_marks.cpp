#include "plugin/notices/welcome_marks.h"

#include <cstddef>

namespace vorelix::plugin::notices {
namespace {

bool InMarkRange(std::int32_t slot) noexcept {
    return slot >= 0 && static_cast<std::size_t>(slot) < WelcomeMarks{}.size();
}

}  // namespace

bool MarkWelcomeScheduled(WelcomeMarks& marks, std::int32_t slot, std::uint64_t session) noexcept {
    if (!InMarkRange(slot) || session == 0 || marks[static_cast<std::size_t>(slot)] == session) {
        return false;
    }
    marks[static_cast<std::size_t>(slot)] = session;
    return true;
}

bool WelcomeStillDue(const WelcomeMarks& marks, std::int32_t slot, std::uint64_t captured_session,
                     std::uint64_t slot_session) noexcept {
    return InMarkRange(slot) && captured_session != 0 &&
           marks[static_cast<std::size_t>(slot)] == captured_session &&
           slot_session == captured_session;
}

void ForgetWelcome(WelcomeMarks& marks, std::int32_t slot) noexcept {
    if (InMarkRange(slot)) {
        marks[static_cast<std::size_t>(slot)] = 0;
    }
}

}  // namespace vorelix::plugin::notices
