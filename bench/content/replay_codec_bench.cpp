// A 19,200-frame replay (five minutes, a few input-history entries and subtick moves per frame,
// values that move as a recorded player's do) against the zlib work it cannot avoid, in one run:
// - writing the document plus GzipCodec::Compress, and GzipCodec::Compress alone, against raw
//   zlib deflate of the same text with the codec's settings (target for the codec: within 1.1x);
// - GzipCodec::Decompress alone, and the whole load as the replay store reads a file
//   (Decompress, JsonDocument::Parse, ParseBotReplayRecordingJson, dropping the document),
//   against raw zlib inflate of the same member (targets: the codec within 1.1x, the whole load
//   within 4x: the SprayControl store loads on the game thread).
// The writer, the parse (the document's, and JsonValue's owned tree beside it) and the read alone
// show where the time goes. The counters give the
// document's and the member's sizes. Each runs for at least two seconds, so that the figures are
// of the steady state and not of one iteration that first touches the tree's memory.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "bench/warm_heap.h"
#include "content/replay/bot_replay_recording.h"
#include "engine/codec/gzip_codec.h"
#include "json/json_document.h"
#include "json/json_value.h"
#include "tests/unit/content/replay/bot_replay_fixture.h"

namespace {

using vorelix::engine::GzipCodec;
using vorelix::training::BotReplayRecording;

// The codec's own settings (src/engine/codec/gzip_codec.cpp).
constexpr int kGzipWindowBits = 31;
constexpr int kMemoryLevel = 8;

BotReplayRecording MakeRecording() {
    BotReplayRecording recording;
    recording.playerName = "Recorder";
    recording.team = 2;
    recording.map = "de_mirage";
    recording.createdAtUnixMs = 1700000000123;
    recording.frames.reserve(vorelix::training::kBotReplayMaxFrames);
    for (std::size_t i = 0; i < vorelix::training::kBotReplayMaxFrames; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        auto frame = vorelix::training::test::MakeTestFrame(index, 2 + i % 2, 1 + i % 3);
        const double t = static_cast<double>(i) / 64.0;
        frame.position = {static_cast<float>(-1200.0 + 250.0 * t * 0.37 + std::sin(t) * 40.0),
                          static_cast<float>(300.0 + std::cos(t * 0.7) * 900.0),
                          static_cast<float>(-160.0 + std::sin(t * 0.3) * 12.0)};
        frame.viewRotation = {static_cast<float>(std::sin(t * 1.3) * 8.0),
                              static_cast<float>(std::fmod(t * 17.0, 360.0) - 180.0), 0.0F};
        frame.absVelocity = {static_cast<float>(std::cos(t) * 250.0),
                             static_cast<float>(std::sin(t * 0.7) * 250.0), 0.0F};
        for (auto& entry : frame.userCmd.inputHistory) {
            entry.viewAngles = frame.viewRotation;
            entry.shootPosition = {frame.position.x, frame.position.y, frame.position.z + 64.09F};
            entry.renderTickFraction = static_cast<float>(std::fmod(t * 3.1, 1.0));
        }
        for (auto& move : frame.userCmd.subtickMoves) {
            move.when = static_cast<float>(std::fmod(t * 7.3, 1.0));
            move.yawDelta = static_cast<float>(std::sin(t * 5.0) * 0.4);
        }
        frame.userCmd.cmdRandomSeed = static_cast<std::int32_t>(i * 2654435761U);
        frame.userCmd.cmdMouseDx = static_cast<std::int32_t>(std::sin(t * 2.0) * 30.0);
        frame.userCmd.commandViewAngles = frame.viewRotation;
        frame.movementInput.OldViewAngles = frame.viewRotation;
        recording.frames.push_back(std::move(frame));
    }
    return recording;
}

struct Fixture {
    BotReplayRecording recording = MakeRecording();
    std::string text = vorelix::training::BotReplayRecordingToJson(recording, "spray");
    std::string member;

    Fixture() {
        std::string error;
        if (!GzipCodec(text).Compress(member, error)) {
            member.clear();
        }
    }
};

const Fixture& Shared() {
    static const Fixture fixture;
    return fixture;
}

void SetCounters(benchmark::State& state, const Fixture& f) {
    state.counters["document_bytes"] = static_cast<double>(f.text.size());
    state.counters["member_bytes"] = static_cast<double>(f.member.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

void BM_ReplayWriteAndGzipCompress(benchmark::State& state) {
    const Fixture& f = Shared();
    for (auto _ : state) {
        const std::string text = vorelix::training::BotReplayRecordingToJson(f.recording, "spray");
        std::string member;
        std::string error;
        if (!GzipCodec(text).Compress(member, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(member.data());
    }
    SetCounters(state, f);
}
BENCHMARK(BM_ReplayWriteAndGzipCompress)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The writer alone.
void BM_ReplayWrite(benchmark::State& state) {
    const Fixture& f = Shared();
    for (auto _ : state) {
        const std::string text = vorelix::training::BotReplayRecordingToJson(f.recording, "spray");
        benchmark::DoNotOptimize(text.data());
    }
    SetCounters(state, f);
}
BENCHMARK(BM_ReplayWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReplayGzipCompress(benchmark::State& state) {
    const Fixture& f = Shared();
    for (auto _ : state) {
        std::string member;
        std::string error;
        if (!GzipCodec(f.text).Compress(member, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(member.data());
    }
    SetCounters(state, f);
}
BENCHMARK(BM_ReplayGzipCompress)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// zlib alone: one deflate call into a buffer of deflateBound's size.
void BM_RawZlibDeflate(benchmark::State& state) {
    const Fixture& f = Shared();
    for (auto _ : state) {
        z_stream stream{};
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            state.SkipWithError("deflateInit2 failed");
            return;
        }
        std::string member(deflateBound(&stream, static_cast<uLong>(f.text.size())), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.text.data()));
        stream.avail_in = static_cast<uInt>(f.text.size());
        stream.next_out = reinterpret_cast<Bytef*>(member.data());
        stream.avail_out = static_cast<uInt>(member.size());
        const int result = deflate(&stream, Z_FINISH);
        member.resize(stream.total_out);
        deflateEnd(&stream);
        if (result != Z_STREAM_END) {
            state.SkipWithError("deflate failed");
            return;
        }
        benchmark::DoNotOptimize(member.data());
    }
    SetCounters(state, f);
}
BENCHMARK(BM_RawZlibDeflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReplayGzipDecompress(benchmark::State& state) {
    const Fixture& f = Shared();
    for (auto _ : state) {
        std::string text;
        std::string error;
        if (!GzipCodec(f.member).Decompress(text, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(text.data());
    }
    SetCounters(state, f);
}
BENCHMARK(BM_ReplayGzipDecompress)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReplayWholeLoad(benchmark::State& state) {
    const Fixture& f = Shared();
    vorelix::training::BotReplayParseOptions options;
    options.defaultPlayerName = "replay";
    options.allowMissingTickRate = true;
    for (auto _ : state) {
        std::string text;
        std::string error;
        vorelix::json::JsonDocument document;
        BotReplayRecording recording;
        if (!GzipCodec(f.member).Decompress(text, error) || !document.Parse(text, error) ||
            !vorelix::training::ParseBotReplayRecordingJson(document.Root(), options, recording,
                                                            error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(recording.frames.data());
    }
    SetCounters(state, f);
}
BENCHMARK(BM_ReplayWholeLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole load's two other steps alone, to show where its time goes.
void BM_ReplayJsonParse(benchmark::State& state) {
    const Fixture& f = Shared();
    for (auto _ : state) {
        vorelix::json::JsonDocument document;
        std::string error;
        if (!document.Parse(f.text, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(&document.Root());
    }
    SetCounters(state, f);
}
BENCHMARK(BM_ReplayJsonParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The owned tree the load used before the document, for comparison.
void BM_ReplayJsonValueParse(benchmark::State& state) {
    const Fixture& f = Shared();
    for (auto _ : state) {
        vorelix::json::JsonValue root;
        std::string error;
        if (!vorelix::json::JsonValue::Parse(f.text, root, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(root.members.data());
    }
    SetCounters(state, f);
}
BENCHMARK(BM_ReplayJsonValueParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The read alone, from the document's tree as the whole load reads it.
void BM_ReplayDocumentRead(benchmark::State& state) {
    const Fixture& f = Shared();
    vorelix::json::JsonDocument document;
    std::string error;
    if (!document.Parse(f.text, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const vorelix::json::JsonValue& root = document.Root();
    vorelix::training::BotReplayParseOptions options;
    options.defaultPlayerName = "replay";
    options.allowMissingTickRate = true;
    for (auto _ : state) {
        BotReplayRecording recording;
        if (!vorelix::training::ParseBotReplayRecordingJson(root, options, recording, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(recording.frames.data());
    }
    SetCounters(state, f);
}
BENCHMARK(BM_ReplayDocumentRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// zlib alone: one inflate call of the same member into a buffer of the document's size.
void BM_RawZlibInflate(benchmark::State& state) {
    const Fixture& f = Shared();
    for (auto _ : state) {
        z_stream stream{};
        if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) {
            state.SkipWithError("inflateInit2 failed");
            return;
        }
        std::string text(f.text.size(), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.member.data()));
        stream.avail_in = static_cast<uInt>(f.member.size());
        stream.next_out = reinterpret_cast<Bytef*>(text.data());
        stream.avail_out = static_cast<uInt>(text.size());
        const int result = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        if (result != Z_STREAM_END) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(text.data());
    }
    SetCounters(state, f);
}
BENCHMARK(BM_RawZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return vorelix::bench::RunBenchmarksOnWarmHeap(argc, argv);
}
