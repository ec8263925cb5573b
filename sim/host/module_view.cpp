#include "sim/host/module_view.h"

#include <cstring>
#include <vector>

#include "sdk/game_abi.h"

namespace vorelix::sim::host {
namespace {

constexpr std::size_t kDiagnosticsModuleSlot = 6;

}  // namespace

bool ReadModuleView(void* diagnostics, std::string_view name, std::string* out) {
    out->clear();
    if (name.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string terminated(name);
    std::vector<char> line(kModuleViewCapacity, '\0');
    if (!sdk::CallVirtual<bool>(diagnostics, kDiagnosticsModuleSlot, terminated.c_str(),
                                line.data(), line.size())) {
        return false;
    }
    out->assign(line.data(), ::strnlen(line.data(), line.size()));
    return true;
}

}  // namespace vorelix::sim::host
