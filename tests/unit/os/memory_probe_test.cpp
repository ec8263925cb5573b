// The process's memory probe: which questions reach it (and so the operating system), which
// stay inside the registered images, and that an installed probe is put back.

#include "os/memory_probe.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "os/memory_query.h"
#include "os/module_registry.h"
#include "unit/counting_memory_probe.h"

namespace vorelix::os {
namespace {

using vorelix::testing::CountingMemoryProbe;

// Below the lowest address either platform ever maps, but not null.
const void* const kNeverMapped = reinterpret_cast<const void*>(std::uintptr_t{0x1000});

// A heap block registered as an image for the test's lifetime.
class RegisteredBlock {
  public:
    RegisteredBlock() : words_(512, 0x5A5A5A5A5A5A5A5AULL) {
        const auto base = reinterpret_cast<std::uintptr_t>(words_.data());
        ok_ =
            RegisterModule(ModuleInfo{base, words_.size() * sizeof(std::uint64_t),
                                      std::filesystem::path("/games/bin/probe.dll"), "probe.dll"});
    }
    ~RegisteredBlock() {
        if (ok_) {
            UnregisterModule(reinterpret_cast<std::uintptr_t>(words_.data()));
        }
    }
    bool ok() const { return ok_; }
    const std::uint64_t* Word(std::size_t i) const { return &words_[i]; }

  private:
    std::vector<std::uint64_t> words_;
    bool ok_ = false;
};

TEST(MemoryProbeTest, EveryQuestionOutsideTheImagesReachesTheProbeAndImageReadsDoNot) {
    const std::uint64_t heapWord = 0x1234;
    CountingMemoryProbe probe;
    RegisteredBlock block;
    ASSERT_TRUE(block.ok());
    EXPECT_EQ(probe.Queries(), 1u) << "registration takes one readable-range snapshot";
    probe.Clear();

    struct Case {
        const char* what;
        const void* address;
        bool readable;
        std::uint64_t kernelReads;
    };
    const Case cases[] = {
        {"inside the registered image", block.Word(10), true, 0},
        {"ordinary memory", &heapWord, true, 1},
        {"an address never mapped", kNeverMapped, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe.Clear();
        std::uint64_t word = 0;
        EXPECT_EQ(TryReadMemory(c.address, &word, sizeof word), c.readable);
        if (c.readable) {
            EXPECT_EQ(word, *static_cast<const std::uint64_t*>(c.address));
        }
        EXPECT_EQ(probe.KernelReads(), c.kernelReads);
        EXPECT_EQ(probe.Queries(), 0u);
    }

    probe.Clear();
    EXPECT_EQ(QueryMemory(kNeverMapped).state, MemoryState::kFree);
    EXPECT_TRUE(QueryMemory(&heapWord).readable);
    EXPECT_EQ(probe.Queries(), 2u);
    EXPECT_EQ(probe.KernelReads(), 0u);
}

// Says no to everything and records the last copy asked for.
class RefusingProbe final : public MemoryProbe {
  public:
    MemoryRegion Region(const void*) const noexcept override { return {}; }
    std::vector<AddressRange> ReadableRanges(std::uintptr_t, std::uintptr_t) const override {
        return {};
    }
    bool CopyFromProcess(std::uintptr_t, void*, std::size_t size) const noexcept override {
        lastSize = size;
        return false;
    }
    mutable std::size_t lastSize = 0;
};

TEST(MemoryProbeTest, AnInstalledProbeDecidesUntilItIsPutBack) {
    std::array<std::uint8_t, 24> bytes{};
    std::array<std::uint8_t, 24> out{};
    const MemoryProbe& system = ProcessMemoryProbe();
    {
        RefusingProbe refusing;
        ScopedMemoryProbeOverride installed(refusing);
        EXPECT_EQ(&ProcessMemoryProbe(), &refusing);
        EXPECT_FALSE(TryReadMemory(bytes.data(), out.data(), out.size()));
        EXPECT_EQ(refusing.lastSize, out.size());
        EXPECT_EQ(QueryMemory(bytes.data()).state, MemoryState::kFree);
        {
            // Nested overrides unwind in order.
            CountingMemoryProbe counting;
            EXPECT_TRUE(TryReadMemory(bytes.data(), out.data(), out.size()));
            EXPECT_EQ(counting.KernelReads(), 1u);
        }
        EXPECT_EQ(&ProcessMemoryProbe(), &refusing);
        // Arguments a read refuses itself never reach the probe.
        refusing.lastSize = 0;
        EXPECT_FALSE(TryReadMemory(nullptr, out.data(), 8));
        EXPECT_FALSE(TryReadMemory(bytes.data(), nullptr, 8));
        EXPECT_TRUE(TryReadMemory(bytes.data(), out.data(), 0));
        EXPECT_EQ(refusing.lastSize, 0u);
    }
    EXPECT_EQ(&ProcessMemoryProbe(), &system);
    EXPECT_TRUE(TryReadMemory(bytes.data(), out.data(), out.size()));
    EXPECT_TRUE(QueryMemory(bytes.data()).readable);
}

}  // namespace
}  // namespace vorelix::os
