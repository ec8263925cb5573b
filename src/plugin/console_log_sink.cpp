/*
 * Passes log text on to the host's console print.
 */
#include "plugin/console_log_sink.h"

#include "plugin/host_api.h"

namespace vorelix::plugin {

void ConsoleLogSink(std::string_view text) {
    host::PrintText(text);
}

}  // namespace vorelix::plugin
