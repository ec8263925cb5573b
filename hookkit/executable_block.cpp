#include "hookkit/executable_block.h"

#include <utility>

#include "os/executable_memory.h"

namespace vorelix::hookkit {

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
    const std::size_t page = os::PageSize();
    const std::size_t rounded = (size + page - 1) / page * page;
    if (rounded == 0) {
        return {};
    }
    void* data = os::MapPagesNear(near, rounded, kReach);
    if (data == nullptr) {
        data = os::MapPages(rounded);
    }
    if (data == nullptr) {
        return {};
    }
    return ExecutableBlock(static_cast<std::uint8_t*>(data), rounded);
}

bool ExecutableBlock::Seal() noexcept {
    if (data_ == nullptr || !os::ProtectPages(data_, size_, os::kReadAccess | os::kExecuteAccess)) {
        return false;
    }
    os::FlushInstructionCache(data_, size_);
    return true;
}

void ExecutableBlock::Abandon() noexcept {
    data_ = nullptr;
    size_ = 0;
}

void ExecutableBlock::Unmap() noexcept {
    if (data_ != nullptr) {
        os::UnmapPages(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
}

}  // namespace vorelix::hookkit
