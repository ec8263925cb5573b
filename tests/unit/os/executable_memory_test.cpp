#include "os/executable_memory.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "os/memory_query.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace vorelix::os {
namespace {

constexpr std::uint64_t kReach = 0x7FFF0000;  // what hookkit asks for: rel32 reach

// Address space taken without backing, so that nothing near its middle is free.
class Reservation {
  public:
    explicit Reservation(std::size_t size) : size_(size) {
#if defined(_WIN32)
        base_ = ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
#else
        base_ =
            ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base_ == MAP_FAILED) {
            base_ = nullptr;
        }
#endif
    }
    ~Reservation() {
#if defined(_WIN32)
        ::VirtualFree(base_, 0, MEM_RELEASE);
#else
        ::munmap(base_, size_);
#endif
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    std::uintptr_t Middle() const {
        return reinterpret_cast<std::uintptr_t>(base_) + size_ / 2;
    }
    bool Valid() const {
        return base_ != nullptr;
    }

  private:
    void* base_ = nullptr;
    std::size_t size_ = 0;
};

std::uint64_t Distance(std::uintptr_t a, std::uintptr_t b) {
    return a > b ? a - b : b - a;
}

void Target() {}

TEST(ExecutableMemoryTest, NearPagesLieWithinReachAndTakeCode) {
    const auto around = reinterpret_cast<std::uintptr_t>(&Target);
    const std::size_t size = 3 * PageSize();
    void* pages = MapPagesNear(around, size, kReach);
    ASSERT_NE(pages, nullptr);
    const auto start = reinterpret_cast<std::uintptr_t>(pages);
    EXPECT_LE(Distance(start, around), kReach);
    EXPECT_LE(Distance(start + size - 1, around), kReach);
    EXPECT_EQ(start % PageSize(), 0u);

    // mov eax, 42; ret: written, sealed, run.
    const std::uint8_t code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
    std::memcpy(pages, code, sizeof code);
    ASSERT_TRUE(ProtectPages(pages, size, kReadAccess | kExecuteAccess));
    FlushInstructionCache(pages, sizeof code);
    const MemoryRegion region = QueryMemory(pages);
    EXPECT_TRUE(region.readable);
    EXPECT_TRUE(region.executable);
    EXPECT_FALSE(region.writable);
    EXPECT_EQ(reinterpret_cast<int (*)()>(pages)(), 42);

    ASSERT_TRUE(ProtectPages(pages, size, kNoAccess));
    std::uint8_t byte = 0;
    EXPECT_FALSE(TryReadMemory(pages, &byte, 1));
    UnmapPages(pages, size);
    EXPECT_EQ(QueryMemory(pages).state, MemoryState::kFree);
}

TEST(ExecutableMemoryTest, NearPagesAreRefusedWhenNothingWithinReachIsFree) {
    // Twice the reach and some: from its middle every place within reach is taken.
    Reservation taken(2 * kReach + 0x20000000);
    ASSERT_TRUE(taken.Valid());
    EXPECT_EQ(MapPagesNear(taken.Middle(), PageSize(), kReach), nullptr);

    // A reach the asked size cannot fit into, whatever is free.
    EXPECT_EQ(MapPagesNear(reinterpret_cast<std::uintptr_t>(&Target), 4 * PageSize(), PageSize()),
              nullptr);
    // The plain form still places the pages somewhere.
    void* anywhere = MapPages(PageSize());
    ASSERT_NE(anywhere, nullptr);
    UnmapPages(anywhere, PageSize());
}

TEST(ExecutableMemoryTest, ProtectionRefusedForPagesNotMapped) {
    void* pages = MapPages(PageSize());
    ASSERT_NE(pages, nullptr);
    UnmapPages(pages, PageSize());
    EXPECT_FALSE(ProtectPages(pages, PageSize(), kReadAccess));
}

}  // namespace
}  // namespace vorelix::os
