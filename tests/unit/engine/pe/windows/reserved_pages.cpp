#include "unit/engine/pe/reserved_pages.h"

#include <windows.h>

namespace vorelix::testing {

ReservedPages::ReservedPages(std::size_t size)
    : size_(size), data_(::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) {}

ReservedPages::~ReservedPages() {
    if (data_ != nullptr) {
        ::VirtualFree(data_, 0, MEM_RELEASE);
    }
}

}  // namespace vorelix::testing
