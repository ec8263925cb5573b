// The compatibility audit: a bot after 2 s and the runtime snapshot after 10 s of every map,
// while the link's configuration turns it on.

#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

void VorelixPlugin::ScheduleCompatibilityAuditReport(std::uint64_t) noexcept {}

void VorelixPlugin::WriteCompatibilityAuditSnapshot(std::uint64_t) noexcept {}

}  // namespace vorelix::plugin
