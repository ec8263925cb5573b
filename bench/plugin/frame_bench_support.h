#pragma once
// What the frame benchmarks share: a stream buffer that only counts lines, the real steady clock
// (a rig may drive the process clock), a block of frames timed one by one and their statistics,
// and a main that releases the rig before static destruction.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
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

// Room for `count` samples with its pages touched, so that recording a sample never faults
// inside a timed frame.
inline std::vector<std::int64_t> SampleBuffer(std::size_t count) {
    std::vector<std::int64_t> samples(count);
    samples.clear();
    return samples;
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

// Every iteration of `state` times two blocks of `block_frames` frames of `frame`: one after
// `switch_on` (its frames in `with`, its mean the iteration's time) and one after `switch_off`
// (its frames in `without`). The switches run outside the timing; the first that fails, false
// with its sentence in `error`, ends the loop.
template <class Frame, class SwitchOn, class SwitchOff>
void TimeSwitchedBlocks(benchmark::State& state, int block_frames, Frame&& frame,
                        SwitchOn&& switch_on, SwitchOff&& switch_off,
                        std::vector<std::int64_t>& with, std::vector<std::int64_t>& without,
                        std::string& error) {
    for (auto _ : state) {
        state.PauseTiming();
        const bool on = switch_on(error);
        state.ResumeTiming();
        if (!on) {
            break;
        }
        const std::int64_t block = TimeFrames(block_frames, frame, with);
        state.SetIterationTime(static_cast<double>(block) / block_frames * 1e-9);
        state.PauseTiming();
        const bool off = switch_off(error);
        state.ResumeTiming();
        if (!off) {
            break;
        }
        TimeFrames(block_frames, frame, without);
    }
}

// The mean, the median, the 99th percentile and the maximum of per-frame times, in nanoseconds,
// and the mean of the frames below the 99.9th percentile: on a shared machine a preemption lands
// in either path now and then and costs a frame milliseconds, which the plain mean carries.
struct FrameStats {
    double mean = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    double trimmedMean = 0;
};

inline FrameStats StatsOf(std::vector<std::int64_t>& samples) {
    FrameStats stats;
    if (samples.empty()) {
        return stats;
    }
    std::sort(samples.begin(), samples.end());
    double total = 0;
    for (const std::int64_t sample : samples) {
        total += static_cast<double>(sample);
    }
    const auto at = [&samples](double share) {
        const auto index = static_cast<std::size_t>(share * static_cast<double>(samples.size()));
        return static_cast<double>(samples[std::min(index, samples.size() - 1)]);
    };
    stats.mean = total / static_cast<double>(samples.size());
    const auto kept = std::max<std::size_t>(1, samples.size() - samples.size() / 1000);
    double keptTotal = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        keptTotal += static_cast<double>(samples[i]);
    }
    stats.trimmedMean = keptTotal / static_cast<double>(kept);
    stats.p50 = at(0.50);
    stats.p99 = at(0.99);
    stats.max = static_cast<double>(samples.back());
    return stats;
}

// The four figures as counters named `prefix` + "_mean", "_p50", "_p99" and "_max".
inline void SetFrameCounters(benchmark::State& state, const std::string& prefix,
                             const FrameStats& stats) {
    state.counters[prefix + "_mean"] = stats.mean;
    state.counters[prefix + "_p50"] = stats.p50;
    state.counters[prefix + "_p99"] = stats.p99;
    state.counters[prefix + "_max"] = stats.max;
    state.counters[prefix + "_trimmed"] = stats.trimmedMean;
}

// The figures of both paths, `path`'s and the direct frames' ("direct"), and what `path` adds
// to a direct frame: "added_mean", "added_trimmed", "added_p50" and "added_p99".
inline void SetComparedCounters(benchmark::State& state, const std::string& path,
                                const FrameStats& measured, const FrameStats& direct) {
    SetFrameCounters(state, path, measured);
    SetFrameCounters(state, "direct", direct);
    state.counters["added_mean"] = measured.mean - direct.mean;
    state.counters["added_trimmed"] = measured.trimmedMean - direct.trimmedMean;
    state.counters["added_p50"] = measured.p50 - direct.p50;
    state.counters["added_p99"] = measured.p99 - direct.p99;
}

// What a path adds to a direct frame, pair by pair: for each iteration, the median frame of its
// block with the path less the median frame of the direct block that followed it; reported is
// the median of these differences. A change of the machine's speed over the run moves both
// blocks of a pair alike, and a block's rare long frames do not move its median.
inline double PairedBlockMedianAdded(const std::vector<std::int64_t>& with,
                                     const std::vector<std::int64_t>& without, int block_frames) {
    const auto size = static_cast<std::size_t>(block_frames);
    const std::size_t pairs = size == 0 ? 0 : std::min(with.size(), without.size()) / size;
    if (pairs == 0) {
        return 0;
    }
    const auto block_median = [size](const std::vector<std::int64_t>& samples, std::size_t pair) {
        std::vector<std::int64_t> block(
            samples.begin() + static_cast<std::ptrdiff_t>(pair * size),
            samples.begin() + static_cast<std::ptrdiff_t>((pair + 1) * size));
        std::nth_element(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size / 2),
                         block.end());
        return block[size / 2];
    };
    std::vector<std::int64_t> added(pairs);
    for (std::size_t pair = 0; pair < pairs; ++pair) {
        added[pair] = block_median(with, pair) - block_median(without, pair);
    }
    std::nth_element(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(pairs / 2),
                     added.end());
    return static_cast<double>(added[pairs / 2]);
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

// One run of a session benchmark over `rig` (its Frame, StartSession and StopSession): `blocks`
// switched blocks of `block_frames` frames, with the compared counters set under `path` and
// "added_paired" (PairedBlockMedianAdded); false,
// and the run skipped with the sentence, when a switch failed.
template <class Rig>
bool TimeSessionBlocks(benchmark::State& state, Rig& rig, int block_frames, std::int64_t blocks,
                       const std::string& path) {
    std::vector<std::int64_t> with = SampleBuffer(static_cast<std::size_t>(blocks * block_frames));
    std::vector<std::int64_t> without =
        SampleBuffer(static_cast<std::size_t>(blocks * block_frames));
    std::string error;
    TimeSwitchedBlocks(
        state, block_frames, [&rig] { rig.Frame(); },
        [&rig](std::string& failure) { return rig.StartSession(failure); },
        [&rig](std::string& failure) { return rig.StopSession(failure); }, with, without, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return false;
    }
    state.counters["added_paired"] = PairedBlockMedianAdded(with, without, block_frames);
    SetComparedCounters(state, path, StatsOf(with), StatsOf(without));
    return true;
}

}  // namespace vorelix::bench
