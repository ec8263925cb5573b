/*
 * Maps pages with no access and releases them on destruction.
 */
#include "unit/engine/pe/reserved_pages.h"

#include <sys/mman.h>

namespace vorelix::testing {

ReservedPages::ReservedPages(std::size_t size) : size_(size) {
    void* mapped =
        ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // MAP_FAILED is not null, so it is turned into null here.
    data_ = mapped == MAP_FAILED ? nullptr : mapped;
}

ReservedPages::~ReservedPages() {
    if (data_ != nullptr) {
        ::munmap(data_, size_);
    }
}

}  // namespace vorelix::testing
