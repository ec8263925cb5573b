#pragma once
// The audited values of the game build in use: each module's compatibility digest and the
// relative addresses of the virtual-table bindings. They are those of the generated game
// images: the build derives vorelix/game_audit.h from them (target vorelix_game_audit_header),
// so a change to the images cannot leave a stale value behind.

#include "vorelix/game_audit.h"

namespace vorelix::engine {
namespace audited = ::vorelix::game_audit;
}  // namespace vorelix::engine
