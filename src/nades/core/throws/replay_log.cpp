/*
 * Writes one replay event as a console line; the code is printed as given, the text after
 * conversion by ConsoleSafeText.
 */
#include "nades/core/throws/replay_log.h"

#include <string>

#include "runtime/console_safe_text.h"
#include "runtime/log.h"

namespace vorelix::nades {

void LogReplayEvent(std::string_view code, std::string_view text) noexcept {
    std::string safe;
    try {
        safe = runtime::ConsoleSafeText(text);
    } catch (...) {
    }
    // Lengths are passed because a string_view need not end in a null.
    runtime::Log::Printf("[VORELIX] Nades replay %.*s: %.*s\n", static_cast<int>(code.size()),
                         code.data(), static_cast<int>(safe.size()), safe.data());
}

}  // namespace vorelix::nades
