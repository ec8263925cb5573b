#pragma once
// What the frame benchmarks share: a stream buffer that only counts lines, the real steady clock
// (a rig may drive the process clock), a block of frames timed one by one, and a main that
// releases the rig before static destruction.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <vector>

namespace vorelix::bench {

// The plug-in's and the desk's lines are not needed by a benchmark; only their count is.
class LineCountingBuffer final : public std::streambuf {
  public:
    std::size_t Lines() const noexcept { return lines_; }

  protected:
    int_type overflow(int_type c) override {
        if (c == '\n') {
            ++lines_;
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        lines_ += static_cast<std::size_t>(std::count(text, text + count, '\n'));
        return count;
    }

  private:
    std::size_t lines_ = 0;
};

inline std::int64_t RealNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs `frame` `count` times, each frame's time appended to `samples`; the block's total.
template <class Frame>
std::int64_t TimeFrames(int count, Frame&& frame, std::vector<std::int64_t>& samples) {
    std::int64_t total = 0;
    std::int64_t start = RealNowNs();
    for (int i = 0; i < count; ++i) {
        frame();
        const std::int64_t end = RealNowNs();
        samples.push_back(end - start);
        total += end - start;
        start = end;
    }
    return total;
}

// The benchmarks' main; `release` unloads the rig before static destruction, while the engine
// and the desk are still whole.
inline int RunFrameBenchmarks(int argc, char** argv, void (*release)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    release();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vorelix::bench
