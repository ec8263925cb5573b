#pragma once
// The LogSink that prints on the server console through the host's console print.

#include <string_view>

namespace vorelix::plugin {

void ConsoleLogSink(std::string_view text);

}  // namespace vorelix::plugin
