#pragma once
// Pages mapped for trampoline code, preferably within rel32 reach (±2 GiB) of a given address
// so that relocated RIP-relative operands and branches still reach their targets.
//
// A block is writable from allocation until Seal, then read and execute only. Move-only; the
// destructor unmaps the pages unless Abandon was called. Any thread.

#include <cstddef>
#include <cstdint>

namespace vorelix::hookkit {

class ExecutableBlock {
  public:
    // How far from `near` every byte of a near block lies, at most.
    static constexpr std::uint64_t kReach = 0x7FFF0000;

    ExecutableBlock() noexcept = default;
    ExecutableBlock(ExecutableBlock&& other) noexcept;
    ExecutableBlock& operator=(ExecutableBlock&& other) noexcept;
    ExecutableBlock(const ExecutableBlock&) = delete;
    ExecutableBlock& operator=(const ExecutableBlock&) = delete;
    ~ExecutableBlock();

    // `size` bytes (rounded up to whole pages), writable, within kReach of `near` when any
    // such space is free, else anywhere. Empty when nothing could be mapped.
    static ExecutableBlock Allocate(std::uintptr_t near, std::size_t size) noexcept;

    bool Empty() const noexcept { return data_ == nullptr; }
    std::uint8_t* Data() const noexcept { return data_; }
    std::uintptr_t Address() const noexcept { return reinterpret_cast<std::uintptr_t>(data_); }
    std::size_t Size() const noexcept { return size_; }

    // Makes the block read and execute only; false when the protection could not be changed.
    bool Seal() noexcept;

    // Forgets the pages without unmapping them, for code that something may still jump into.
    void Abandon() noexcept;

  private:
    ExecutableBlock(std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
    void Unmap() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vorelix::hookkit
