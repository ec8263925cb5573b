// pending: replaced by the server settings' own code.
#include "nades/core/nades_server_settings.h"

namespace vorelix::nades {

const std::array<std::string_view, 56> kNadesServerCommands{};

bool ApplyNadesServerSettings(const NadesServerSettingsServices&, std::string& error) noexcept {
    error.clear();
    return true;
}

}  // namespace vorelix::nades
