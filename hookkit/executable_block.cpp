#include "hookkit/executable_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace vorelix::hookkit {
namespace {

// Candidates are probed on this grid; it is the usual mapping granularity on Windows and
// keeps the number of probes across ±2 GiB bounded.
constexpr std::uint64_t kProbeStep = 0x10000;

std::uint8_t* MapAt(std::uintptr_t address, std::size_t size) noexcept {
    void* result = ::mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (result == MAP_FAILED) {
        return nullptr;
    }
    // Kernels before 4.17 treat the flag as a hint and may place the pages elsewhere.
    if (reinterpret_cast<std::uintptr_t>(result) != address) {
        ::munmap(result, size);
        return nullptr;
    }
    return static_cast<std::uint8_t*>(result);
}

std::uint8_t* MapNear(std::uintptr_t near, std::size_t size) noexcept {
    const std::uint64_t base = near & ~(kProbeStep - 1);
    for (std::uint64_t distance = 0; distance + size + kProbeStep <= ExecutableBlock::kReach;
         distance += kProbeStep) {
        if (base + distance + size > base) {
            if (auto* data = MapAt(base + distance, size)) {
                return data;
            }
        }
        if (distance != 0 && distance < base) {
            if (auto* data = MapAt(base - distance, size)) {
                return data;
            }
        }
    }
    return nullptr;
}

}  // namespace

ExecutableBlock::ExecutableBlock(ExecutableBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ExecutableBlock& ExecutableBlock::operator=(ExecutableBlock&& other) noexcept {
    if (this != &other) {
        Unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ExecutableBlock::~ExecutableBlock() {
    Unmap();
}

ExecutableBlock ExecutableBlock::Allocate(std::uintptr_t near, std::size_t size) noexcept {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t rounded = (size + page - 1) / page * page;
    if (rounded == 0) {
        return {};
    }
    if (auto* data = MapNear(near, rounded)) {
        return ExecutableBlock(data, rounded);
    }
    void* anywhere =
        ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (anywhere == MAP_FAILED) {
        return {};
    }
    return ExecutableBlock(static_cast<std::uint8_t*>(anywhere), rounded);
}

bool ExecutableBlock::Seal() noexcept {
    return data_ != nullptr && ::mprotect(data_, size_, PROT_READ | PROT_EXEC) == 0;
}

void ExecutableBlock::Abandon() noexcept {
    data_ = nullptr;
    size_ = 0;
}

void ExecutableBlock::Unmap() noexcept {
    if (data_ != nullptr) {
        ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
}

}  // namespace vorelix::hookkit
