// The module's help, status and data-source commands.
#include "nades/core/nades_module.h"

namespace vorelix::nades {}  // namespace vorelix::nades
