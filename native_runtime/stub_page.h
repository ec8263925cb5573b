#pragma once
// StubPage: one page of jump stubs and, after it, the page of their targets.
//
// Every stub is `jmp qword ptr [rip + disp]` through its own 8-byte target cell, padded with
// int3 to kStubSize bytes. The code page is written once at creation, before it becomes read and
// execute only, and never changes again; a stub is aimed by storing its cell (release order),
// which needs no change of protection while other stubs of the page may be running. An inline
// hook placed on a stub replaces whole instructions: its 5-byte jump covers the indirect jump,
// its 14-byte jump that and int3 padding, never the cell.
//
// Move-only; the destructor unmaps both pages unless Abandon was called. Any thread, one owner.

#include <cstddef>
#include <cstdint>

namespace vorelix::native_runtime {

class StubPage {
  public:
    static constexpr std::size_t kStubSize = 16;

    StubPage() noexcept = default;
    StubPage(StubPage&& other) noexcept;
    StubPage& operator=(StubPage&& other) noexcept;
    StubPage(const StubPage&) = delete;
    StubPage& operator=(const StubPage&) = delete;
    ~StubPage();

    // A new page with every stub aimed at nothing; empty when memory could not be mapped or
    // protected.
    static StubPage Create() noexcept;

    bool Empty() const noexcept { return code_ == nullptr; }
    std::size_t Capacity() const noexcept;
    std::size_t Used() const noexcept { return used_; }
    bool Full() const noexcept { return used_ == Capacity(); }

    // Aims the next free stub at `target` and returns it; null when the page is full.
    void* Take(void* target) noexcept;
    // Makes the last stub taken free again (it was never published).
    void GiveBack() noexcept;
    // `address` is the entry of a stub taken from this page.
    bool Holds(const void* address) const noexcept;

    // Forgets the pages without unmapping them, for stubs that code may still jump into.
    void Abandon() noexcept;

  private:
    void Unmap() noexcept;

    std::uint8_t* code_ = nullptr;
    std::size_t pageSize_ = 0;
    std::size_t used_ = 0;
};

}  // namespace vorelix::native_runtime
