#pragma once
// A read-only view of the plug-in's capability list for the host's status display, asked for
// through CreateInterface under kDiagnosticsInterfaceName. Game thread only.

#include <cstddef>
#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::plugin {

inline constexpr const char* kDiagnosticsInterfaceName = "VorelixDiagnostics001";

struct CapabilitySnapshot {
    std::uint64_t id;
    const char* name;  // not terminated; see nameLength
    std::uint32_t nameLength;
    std::uint8_t criticality;
    std::uint8_t state;
    std::uint64_t errorCode;
};

class IVorelixDiagnostics {
  public:
    virtual VORELIX_GAME_CALL std::size_t CapabilityCount() = 0;  // 0
    virtual VORELIX_GAME_CALL bool GetCapability(std::size_t index,
                                                 CapabilitySnapshot* out) = 0;  // 1

  protected:
    ~IVorelixDiagnostics() = default;
};

}  // namespace vorelix::plugin
