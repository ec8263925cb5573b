// The build-audit digest of a 64 MiB image file, against a streamed SHA-256 of the same file
// (the same hashing library, the file read through one buffer of the same size: the physical
// anchor of any digest of the file), and against SHA-256 of the bytes in memory (no file, no
// normalisation).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/pe/compatibility_hash.h"
#include "os/sha256.h"
#include "tests/unit/engine/pe/test_pe_image.h"

namespace {

using vorelix::engine::CompatibilityHash;

struct Image {
    Image() {
        namespace t = vorelix::testing;
        pe = t::BuildPe(
            {t::PeSection{".text", t::kText, std::vector<std::uint8_t>(64u << 20, 0xC3)}},
            t::PeOptions{});
        path = std::filesystem::temp_directory_path() /
               ("vorelix_digest_bench_" + std::to_string(::getpid()) + ".dll");
        t::WriteFile(path, pe.bytes);
    }
    ~Image() { std::filesystem::remove(path); }
    vorelix::testing::PeFile pe;
    std::filesystem::path path;
};

Image& TheImage() {
    static Image image;
    return image;
}

void BM_ComputeModuleDigest64MiB(benchmark::State& state) {
    Image& image = TheImage();
    std::string error;
    for (auto _ : state) {
        auto digest = CompatibilityHash::ComputeModuleDigest(image.path, error);
        if (!digest) {
            state.SkipWithError(error.c_str());
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.pe.bytes.size()));
}
BENCHMARK(BM_ComputeModuleDigest64MiB)->Unit(benchmark::kMillisecond);

void BM_StreamedSha256File64MiB(benchmark::State& state) {
    Image& image = TheImage();
    constexpr std::size_t kChunk = CompatibilityHash::kChunkSize;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
    for (auto _ : state) {
        std::ifstream file(image.path, std::ios::binary);
        vorelix::os::Sha256 hash;
        while (file.read(buffer.get(), kChunk) || file.gcount() > 0) {
            hash.Update({reinterpret_cast<const std::uint8_t*>(buffer.get()),
                         static_cast<std::size_t>(file.gcount())});
        }
        vorelix::os::Sha256Digest digest{};
        if (!hash.Finish(digest)) {
            state.SkipWithError("SHA-256 failed");
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.pe.bytes.size()));
}
BENCHMARK(BM_StreamedSha256File64MiB)->Unit(benchmark::kMillisecond);

void BM_NormalizeAndHashInMemory64MiB(benchmark::State& state) {
    Image& image = TheImage();
    std::string error;
    std::vector<std::uint8_t> normalized;
    // Fault the output's pages in once: the figure is the work, not this VM's page faults.
    CompatibilityHash::NormalizePeImage(image.pe.bytes, normalized, error);
    for (auto _ : state) {
        CompatibilityHash::NormalizePeImage(image.pe.bytes, normalized, error);
        vorelix::os::Sha256Digest digest{};
        vorelix::os::Sha256::Compute(normalized, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.pe.bytes.size()));
}
BENCHMARK(BM_NormalizeAndHashInMemory64MiB)->Unit(benchmark::kMillisecond);

void BM_RawSha256_64MiB(benchmark::State& state) {
    Image& image = TheImage();
    for (auto _ : state) {
        vorelix::os::Sha256Digest digest{};
        vorelix::os::Sha256::Compute(image.pe.bytes, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.pe.bytes.size()));
}
BENCHMARK(BM_RawSha256_64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
