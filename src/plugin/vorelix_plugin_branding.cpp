// Logo billboards: the packed document's placements for the active map, rebuilt after each map
// start and human spawn, removed at map end and framework reset.

#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

void VorelixPlugin::ScheduleLogoBillboardRefresh(std::uint64_t, std::uint32_t,
                                                 const char*) noexcept {}

void VorelixPlugin::RefreshLogoBillboards(std::string_view) noexcept {}

void VorelixPlugin::ClearConfiguredLogoBillboards(std::string_view) noexcept {}

}  // namespace vorelix::plugin
