#include "os/memory_query.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "os/module_registry.h"

namespace vorelix::os {
namespace {

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Two pages: the first readable and filled, the second with the protection under test.
class TwoPages {
  public:
    explicit TwoPages(int second_protection, int extra_flags = 0) {
        void* memory = ::mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | extra_flags, -1, 0);
        EXPECT_NE(memory, MAP_FAILED);
        base_ = static_cast<std::uint8_t*>(memory);
        std::memset(base_, 0x5A, kPage);
        EXPECT_EQ(::mprotect(base_ + kPage, kPage, second_protection), 0);
    }
    ~TwoPages() { ::munmap(base_, 2 * kPage); }
    std::uint8_t* First() const { return base_; }
    std::uint8_t* Second() const { return base_ + kPage; }

  private:
    std::uint8_t* base_ = nullptr;
};

struct ProtectionCase {
    const char* name;
    int protection;
    int flags;
    MemoryState state;
    bool readable;
};

TEST(MemoryQueryTest, ReportsEachProtectionAndReadsOnlyReadablePages) {
    const ProtectionCase cases[] = {
        {"no access", PROT_NONE, 0, MemoryState::kReserved, false},
        {"reserved, never committed", PROT_NONE, MAP_NORESERVE, MemoryState::kReserved, false},
        {"read only", PROT_READ, 0, MemoryState::kCommitted, true},
        {"execute only", PROT_EXEC, 0, MemoryState::kCommitted, false},
    };
    for (const ProtectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TwoPages pages(c.protection, c.flags);
        const MemoryRegion region = QueryMemory(pages.Second() + 8);
        EXPECT_EQ(region.state, c.state);
        EXPECT_EQ(region.readable, c.readable);
        EXPECT_FALSE(region.guard);
        EXPECT_LE(region.base, reinterpret_cast<std::uintptr_t>(pages.Second()));
        EXPECT_GE(region.base + region.size,
                  reinterpret_cast<std::uintptr_t>(pages.Second()) + kPage);

        std::uint64_t word = 0;
        EXPECT_EQ(TryReadMemory(pages.Second(), &word, sizeof word), c.readable);
        // A read that starts readable and runs into the page under test.
        EXPECT_EQ(TryReadMemory(pages.Second() - 4, &word, sizeof word), c.readable);
        EXPECT_TRUE(TryReadMemory(pages.First(), &word, sizeof word));
        EXPECT_EQ(word, 0x5A5A5A5A5A5A5A5AULL);
    }
}

TEST(MemoryQueryTest, FreeAddressesAreFreeAndUnreadable) {
    void* memory = ::mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    ::munmap(memory, kPage);
    for (const void* address :
         {static_cast<const void*>(nullptr), static_cast<const void*>(memory)}) {
        EXPECT_EQ(QueryMemory(address).state, MemoryState::kFree);
        std::uint64_t word = 0;
        EXPECT_FALSE(TryReadMemory(address, &word, sizeof word));
    }
}

TEST(MemoryQueryTest, StaysTrueToMappingsThatChangeAfterAQuery) {
    // Unmapped after a query saw it readable: the read must fail, not fault.
    void* gone = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(gone, MAP_FAILED);
    EXPECT_TRUE(QueryMemory(gone).readable);
    ::munmap(gone, kPage);
    std::uint64_t word = 0;
    EXPECT_FALSE(TryReadMemory(gone, &word, sizeof word));

    // The same addresses mapped again with other access: answers follow the live mapping.
    TwoPages pages(PROT_NONE);
    EXPECT_FALSE(QueryMemory(pages.Second()).readable);
    EXPECT_FALSE(TryReadMemory(pages.Second(), &word, sizeof word));
    ASSERT_EQ(::mprotect(pages.Second(), kPage, PROT_READ), 0);
    EXPECT_TRUE(QueryMemory(pages.Second()).readable);
    EXPECT_TRUE(TryReadMemory(pages.Second(), &word, sizeof word));
    ASSERT_EQ(::mprotect(pages.Second(), kPage, PROT_NONE), 0);
    EXPECT_FALSE(QueryMemory(pages.Second()).readable);
    EXPECT_FALSE(TryReadMemory(pages.Second(), &word, sizeof word));
}

TEST(MemoryQueryTest, AForkedChildReadsItsOwnMemory) {
    // The read copies from the process by its id; a child that kept its parent's id would read
    // the parent's copy of a page both hold.
    std::uint64_t word = 0;
    ASSERT_TRUE(TryReadMemory(&word, &word, sizeof word));  // the parent has read once
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        volatile std::uint64_t mine = 0x5EED;
        std::uint64_t seen = 0;
        const bool read = TryReadMemory(const_cast<std::uint64_t*>(&mine), &seen, sizeof seen);
        ::_exit(read && seen == 0x5EED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MemoryQueryTest, ReadsInsideRegisteredImagesFollowTheirPages) {
    auto* base = static_cast<std::uint8_t*>(
        ::mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    std::memset(base, 0x11, 3 * kPage);
    ASSERT_EQ(::mprotect(base + kPage, kPage, PROT_NONE), 0);
    ASSERT_EQ(::mprotect(base + 2 * kPage, kPage, PROT_READ | PROT_EXEC), 0);
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    ASSERT_TRUE(RegisterModule(ModuleInfo{start, 3 * kPage, "/games/bin/pages.dll", "pages.dll"}));

    const struct {
        const char* what;
        const std::uint8_t* address;
        bool readable;
    } cases[] = {
        {"first page", base, true},
        {"end of the first page", base + kPage - 8, true},
        {"into the closed page", base + kPage - 4, false},
        {"closed page", base + kPage, false},
        {"code page", base + 2 * kPage, true},
    };
    for (const auto& c : cases) {
        std::uint64_t word = 0;
        EXPECT_EQ(TryReadMemory(c.address, &word, sizeof word), c.readable) << c.what;
        if (c.readable) {
            EXPECT_EQ(word, 0x1111111111111111ULL) << c.what;
        }
    }
    ASSERT_TRUE(UnregisterModule(start));
    ::munmap(base, 3 * kPage);
    std::uint64_t word = 0;
    EXPECT_FALSE(TryReadMemory(base, &word, sizeof word));
}

TEST(MemoryQueryTest, ReadsRacingAnImageBeingUnregisteredAndUnmappedNeverFault) {
    std::atomic<std::uintptr_t> published{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const std::uintptr_t address = published.load();
            std::uint64_t word = 0;
            // The address may be unmapped or mapped again by anyone by now; only a fault fails.
            if (address != 0) {
                TryReadMemory(reinterpret_cast<const void*>(address), &word, sizeof word);
            }
        }
    });
    for (int round = 0; round < 300; ++round) {
        void* memory =
            ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        std::memset(memory, 0x22, kPage);
        const auto base = reinterpret_cast<std::uintptr_t>(memory);
        ASSERT_TRUE(RegisterModule(ModuleInfo{base, kPage, "/games/bin/racing.dll", "racing.dll"}));
        published.store(base);
        ASSERT_TRUE(UnregisterModule(base));
        ::munmap(memory, kPage);
    }
    done.store(true);
    reader.join();
}

}  // namespace
}  // namespace vorelix::os
