// Pattern scan over a 64 MiB executable section, against memchr over the same bytes (the
// physical anchor: one pass over the memory at the C library's best).

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/pe/module_image.h"

namespace {

using vorelix::engine::BytePattern;
using vorelix::engine::ModuleImage;

constexpr std::size_t kSectionSize = 64u << 20;
constexpr std::size_t kHeaderSize = 0x1000;

// Random bytes, as dense in every byte value as code is in its common opcodes, with the pattern
// placed once at the end so that the whole section is scanned.
struct Section {
    Section() : bytes(kHeaderSize + kSectionSize) {
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            const std::uint64_t word = random();
            std::memcpy(&bytes[i], &word, 8);
        }
        const std::uint8_t function[] = {0x48, 0x89, 0x5C, 0x24, 0x08, 0x48,
                                         0x89, 0x74, 0x24, 0x10, 0x57};
        std::memcpy(&bytes[bytes.size() - 64], function, sizeof function);
        image.base = reinterpret_cast<std::uintptr_t>(bytes.data());
        image.size = bytes.size();
        image.sections.push_back({kHeaderSize, kSectionSize, vorelix::engine::kSectionExecute});
    }
    std::vector<std::uint8_t> bytes;
    ModuleImage image;
};

Section& TheSection() {
    static Section section;
    return section;
}

void BM_FindPattern64MiB(benchmark::State& state) {
    Section& section = TheSection();
    const auto pattern = BytePattern::Parse("48 89 5C 24 ? 48 89 74 24 ? 57");
    for (auto _ : state) {
        auto matches = ModuleImage::FindPattern(section.image, *pattern, 2);
        benchmark::DoNotOptimize(matches);
        if (matches.size() != 1) {
            state.SkipWithError("the placed pattern was not found exactly once");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSectionSize));
}
BENCHMARK(BM_FindPattern64MiB)->Unit(benchmark::kMillisecond);

void BM_MemchrAnchor64MiB(benchmark::State& state) {
    Section& section = TheSection();
    const std::uint8_t* data = section.bytes.data() + kHeaderSize;
    for (auto _ : state) {
        // Every occurrence of the pattern's first byte, the floor of any scan that looks at them.
        std::size_t hits = 0;
        const std::uint8_t* at = data;
        const std::uint8_t* end = data + kSectionSize;
        while (const void* hit = std::memchr(at, 0x48, static_cast<std::size_t>(end - at))) {
            ++hits;
            at = static_cast<const std::uint8_t*>(hit) + 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSectionSize));
}
BENCHMARK(BM_MemchrAnchor64MiB)->Unit(benchmark::kMillisecond);

void BM_MemchrAbsent64MiB(benchmark::State& state) {
    Section& section = TheSection();
    std::vector<std::uint8_t> zeros(kSectionSize, 0);  // a byte that never occurs: one pass
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(zeros.data(), 1, zeros.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSectionSize));
    benchmark::DoNotOptimize(section.bytes.data());
}
BENCHMARK(BM_MemchrAbsent64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
