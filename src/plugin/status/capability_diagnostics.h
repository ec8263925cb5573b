#pragma once
// CapabilityDiagnostics: the host's status display's view of the capability list, served as
// IVorelixDiagnostics. Reads only; game thread only.

#include <cstddef>

#include "plugin/status/capability_list.h"
#include "plugin/status/diagnostics_interface.h"

namespace vorelix::plugin {

class CapabilityDiagnostics final : public IVorelixDiagnostics {
  public:
    // `list` must outlive the view.
    explicit CapabilityDiagnostics(const CapabilityList& list) noexcept : list_(list) {}

    VORELIX_GAME_CALL std::size_t CapabilityCount() override;
    // False, and `out` untouched, for a null `out` or an index past the list.
    VORELIX_GAME_CALL bool GetCapability(std::size_t index, CapabilitySnapshot* out) override;

  private:
    const CapabilityList& list_;
};

}  // namespace vorelix::plugin
