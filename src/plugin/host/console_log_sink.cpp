#include "plugin/host/console_log_sink.h"

#include "plugin/host/host_api.h"

namespace vorelix::plugin {

void ConsoleLogSink(std::string_view text) {
    host::PrintText(text);
}

}  // namespace vorelix::plugin
