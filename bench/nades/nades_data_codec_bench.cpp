// A map's lineup data as the desktop application answers it: 60 clusters of 10 lineups, each
// lineup with its texts in two locales, a technique summary and a full interaction (point and
// ground probe with every member, three reasons). ParseNadesDataResponse of that answer against
// JsonValue::Parse of the same text alone, in one run: the reader's own work is checking and
// copying every member of the tree the parse builds.
// Reported: Time per answer, document_bytes the answer's size. Target: the whole reader within
// 3x the plain parse.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/json_parse_baseline.h"
#include "bench/warm_heap.h"
#include "json/json_value.h"
#include "nades/tools/nades_data_codec.h"

namespace {

// Answer's summary repeats the product of these two sizes as the literal 600 for total, usable and
// official, so a change here has to be carried over there by hand.
constexpr int kClusters = 60;
constexpr int kItemsPerCluster = 10;

// Fixed notation with three decimals, so 64001 / 64.0 = 1000.015625 becomes 1000.016. The value
// must be finite, since nan or inf is no JSON number. Output longer than 31 characters would be
// cut off by snprintf; the values made here stay far below that.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Keys are pasted in unescaped, so they must be plain names without quotes or backslashes.
std::string Vector(const char* a, const char* b, const char* c, double x, double y, double z) {
    return std::string("{\"") + a + "\":" + Number(x) + ",\"" + b + "\":" + Number(y) + ",\"" + c +
           "\":" + Number(z) + "}";
}

std::string Position(double x, double y, double z) {
    return Vector("x", "y", "z", x, y, z);
}

std::string Angles(double pitch, double yaw, double roll) {
    return Vector("pitch", "yaw", "roll", pitch, yaw, roll);
}

std::string Item(int cluster, int index) {
    const std::string id = "c" + std::to_string(cluster) + "-" + std::to_string(index);
    // Index 0 lies on its cluster's centre in x and y, because Answer uses the same start and step
    // per cluster. The last lineup, cluster 59 index 9, gets x = -2000 + 3613.75 + 31.5 = 1645.25.
    const double x = -2000.0 + cluster * 61.25 + index * 3.5;
    const double y = 1500.0 - cluster * 47.75 + index * 2.25;
    const double z = -160.0 + index * 0.5;
    const double pitch = -12.5 + index;
    // Runs from -180 to -180 + 324.5 + 9 = 153.5, so yaw stays within -180 to 180 at the present
    // sizes.
    const double yaw = -180.0 + cluster * 5.5 + index;
    // Steps of 100 per cluster keep the ticks distinct while a cluster has at most 100 lineups:
    // cluster 2 index 3 gives 64203.
    const std::int64_t tick = 64000 + cluster * 100 + index;
    std::string item = "{\"id\":\"" + id +
                       "\",\"mapId\":\"de_mirage\",\"type\":\"smoke\",\"team\":\"t\","
                       "\"needJump\":true,\"mouseButton\":\"left\",\"movement\":\"run\",";
    item +=
        "\"throwAnalysis\":{\"version\":\"throw-technique-v4\",\"movement\":\"run\","
        "\"airAction\":\"jump\",\"posture\":\"standing\",\"motionPattern\":\"ground-runup\","
        "\"runupPattern\":\"w-runup\",\"runupConfidence\":\"confirmed\","
        "\"mouseButton\":\"left\",\"needJumpKnown\":true},";
    // The interaction object stays open here; the point and the ground probe are appended into it,
    // and the probe's text closes it.
    item += "\"interaction\":{\"version\":\"single-interaction-point-v3\",\"referenceTime\":" +
            Number(1000.0 + tick / 64.0) +
            ",\"referenceTimeSource\":\"projectile-creation-time\",\"reasons\":["
            "\"continuous-or-uncertain-action-uses-near-throw-ground\","
            "\"standing-reference-from-bounded-near-throw-ground-trace\","
            "\"near-throw-ground-reference-offset-with-clear-connection\"],";
    item += "\"point\":{\"feetPosition\":" + Position(x, y, z) +
            ",\"viewAngles\":" + Angles(pitch, yaw, 0) +
            ",\"method\":\"ground-near-throw\",\"sourceKind\":\"raw-sample\",\"reference\":true,"
            "\"crouching\":false,\"duckAmount\":0,\"sourceTime\":" +
            Number(tick / 64.0) + ",\"sourceTick\":" + std::to_string(tick) +
            ",\"sourceCommandNumber\":" + std::to_string(tick * 2) +
            ",\"sourceSampleIndex\":" + std::to_string(100 + index) + ",\"groundEntityHandle\":0},";
    // Shares the point's tick, time, command number and sample index; only the position is
    // shifted. The final double brace ends the probe and then the interaction.
    item += "\"groundProbe\":{\"nearPosition\":" + Position(x + 0.25, y - 0.25, z + 1) +
            ",\"viewAngles\":" + Angles(pitch, yaw, 0) +
            ",\"sourceKind\":\"raw-sample\",\"crouching\":false,\"duckAmount\":0,\"sourceTime\":" +
            Number(tick / 64.0) + ",\"sourceTick\":" + std::to_string(tick) +
            ",\"sourceCommandNumber\":" + std::to_string(tick * 2) +
            ",\"sourceSampleIndex\":" + std::to_string(100 + index) + "}},";
    // Carries the same numbers as origin and angle below, as one command text. The first lineup
    // reads setpos -2000.000 1500.000 -96.000;setang -12.500 -180.000 0.000.
    item += "\"pos\":\"setpos " + Number(x) + " " + Number(y) + " " + Number(z + 64) + ";setang " +
            Number(pitch) + " " + Number(yaw) +
            " 0.000\",\"positionFromWorldCoordinates\":true,\"replayName\":\"" + id +
            "-replay\",\"replayIsCloud\":false,\"sourceType\":\"official\","
            "\"updatedAt\":\"2024-05-01T10:00:00.000Z\",";
    // The second locale is multi-byte UTF-8 in hex escapes. Each run of escapes ends at a space or
    // a quote, because a hex digit straight after would be read as part of the escape.
    item +=
        "\"translations\":{\"en\":{\"name\":\"Window smoke " + id +
        "\",\"menuName\":\"Window\",\"description\":\"Smoke the window from T spawn ramp.\","
        "\"instruction\":\"Aim at the antenna tip, run and jump throw.\"},"
        "\"zh-CN\":{\"name\":\"\xe7\xaa\x97\xe5\x8f\xa3\xe7\x83\x9f " +
        id +
        "\",\"menuName\":\"\xe7\xaa\x97\xe5\x8f\xa3\",\"description\":\"\xe4\xbb\x8e T "
        "\xe5\x87\xba\xe7\x94\x9f\xe7\x82\xb9\",\"instruction\":\"\xe8\xb7\xb3\xe6\x8a\x95\"}},";
    item += "\"origin\":" + Position(x, y, z + 64) + ",\"angle\":" + Angles(pitch, yaw, 0) + "}";
    return item;
}

std::string Answer() {
    std::string text =
        "{\"success\":true,\"retryable\":false,\"message\":\"\",\"map\":\"de_mirage\","
        "\"mapId\":\"de_mirage\",\"source\":\"official\",\"requestId\":\"nades-42\","
        "\"data\":{\"summary\":{\"total\":600,\"usable\":600,\"invalid\":0,\"official\":600,"
        "\"created\":0,\"bookmarked\":0},\"clusters\":[";
    for (int c = 0; c < kClusters; ++c) {
        text += c == 0 ? "" : ",";
        // Height -96 is the first lineup's origin height, -160 + 64.
        text += "{\"center\":" + Position(-2000.0 + c * 61.25, 1500.0 - c * 47.75, -96) +
                ",\"centerAngle\":" + Angles(-5, c * 5.5 - 180, 0) + ",\"items\":[";
        for (int i = 0; i < kItemsPerCluster; ++i) {
            text += (i == 0 ? "" : ",") + Item(c, i);
        }
        text += "]}";
    }
    text += "]}}";
    return text;
}

// Built on the first call and kept until the program ends, so both benchmarks read the identical
// text.
const std::string& Shared() {
    static const std::string text = Answer();
    return text;
}

void BM_NadesDataResponseParse(benchmark::State& state) {
    // Fetched before the loop, which keeps building the text out of the measured time.
    const std::string& text = Shared();
    for (auto _ : state) {
        // A fresh response per iteration: no storage carries over from the previous parse, and its
        // destruction is timed too.
        vorelix::nades::NadesDataResponse response;
        std::string error;
        // The cluster count is checked as well as the result, so an answer read only in part
        // cannot pass as a fast time.
        if (!vorelix::nades::ParseNadesDataResponse(text, response, error) ||
            response.data.clusters.size() != kClusters) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(response.data.clusters.data());
    }
    state.counters["document_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_NadesDataResponseParse)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The baseline: the JSON tree of the same text, dropped at once.
void BM_NadesDataJsonValueParse(benchmark::State& state) {
    vorelix::bench::RunJsonValueParseBaseline(state, Shared());
}
// Same unit and minimum time as the reader's benchmark, so the two times can be divided directly.
BENCHMARK(BM_NadesDataJsonValueParse)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

// Takes the place of BENCHMARK_MAIN(), which would define a second main.
int main(int argc, char** argv) {
    return vorelix::bench::RunBenchmarksOnWarmHeap(argc, argv);
}
