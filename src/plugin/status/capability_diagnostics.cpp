/*
 * Serves the capability records by index, from 0 up to CapabilityCount, as flat snapshots.
 */
#include "plugin/status/capability_diagnostics.h"

namespace vorelix::plugin {

std::size_t CapabilityDiagnostics::CapabilityCount() {
    return list_.Records().size();
}

bool CapabilityDiagnostics::GetCapability(std::size_t index, CapabilitySnapshot* out) {
    const auto& records = list_.Records();
    if (out == nullptr || index >= records.size()) {
        return false;
    }
    // The name goes out as a pointer with its length, since a string view promises no terminating
    // zero.
    const CapabilityRecord& record = records[index];
    *out = {record.id,
            record.name.data(),
            static_cast<std::uint32_t>(record.name.size()),
            static_cast<std::uint8_t>(record.criticality),
            static_cast<std::uint8_t>(record.state),
            record.errorCode};
    return true;
}

}  // namespace vorelix::plugin
