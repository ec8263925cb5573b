#pragma once
// ModuleView: a training module's own status line as the plug-in's read-only diagnostics view
// ("VorelixDiagnostics001", slot 6) reports it, for vorelix_sim's `module NAME`: key=value words
// the module writes (a drill module's begin "active=yes|no session=N"). Answering changes nothing
// in the plug-in. Game thread only.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorelix::sim::host {

// The longest line the host reads; a longer one arrives cut by the plug-in.
inline constexpr std::size_t kModuleViewCapacity = 4096;

// Reads the line of the module named `name` from `diagnostics` (an IVorelixDiagnostics) into
// `out`. A line the plug-in left unterminated stops at the buffer's end. False, and `out`
// emptied, when the plug-in has no line for that name (an unknown module, one without a view)
// or `name` holds a NUL.
bool ReadModuleView(void* diagnostics, std::string_view name, std::string* out);

}  // namespace vorelix::sim::host
