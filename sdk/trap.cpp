#include <cstdio>
#include <cstdlib>

#include "sdk/metamod.h"

namespace vorelix::sdk {

void TrapReservedSlot(const char* interface_name, int slot) {
    std::fprintf(stderr, "reserved slot %d of %s was called\n", slot, interface_name);
    std::abort();
}

}  // namespace vorelix::sdk
