// Any bytes as the de_dust2 spawn document of a pack built for the run, read through the loader
// with a store that carries its counters over from run to run. A refusal leaves no point and
// one sentence, the same in the error and the store, and counts one failure; an acceptance
// leaves points of finite numbers, CT before T, each named and labelled by its entry's position,
// and a command that prints those numbers back within the six decimals it keeps.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "nades/tools/nades_spawn_data.h"
#include "tests/unit/content/test_content_pack.h"

namespace {

namespace t = vorelix::content::testing;
using vorelix::nades::NadesSpawnPoint;

constexpr std::string_view kPath = "scripts/ai/_v/10/nades/spawns/de_dust2.json";

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool AllFinite(const std::array<float, 3>& values) {
    return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]);
}

// The six numbers of "setpos X Y Z;setang P Y R", each within rounding of what was parsed.
void CheckCommand(const NadesSpawnPoint& point) {
    constexpr std::string_view kSetpos = "setpos ";
    constexpr std::string_view kSetang = ";setang ";
    const std::string_view command = point.command;
    Check(command.starts_with(kSetpos));
    const std::size_t split = command.find(kSetang);
    Check(split != std::string_view::npos);
    const std::string_view parts[2] = {command.substr(kSetpos.size(), split - kSetpos.size()),
                                       command.substr(split + kSetang.size())};
    const std::array<float, 3>* values[2] = {&point.origin, &point.angles};
    for (std::size_t part = 0; part < 2; ++part) {
        std::size_t position = 0;
        for (const float value : *values[part]) {
            const auto token = vorelix::nades::NextSpawnToken(parts[part], position);
            Check(token.has_value() && token->find('.') == token->size() - 7);
            float printed = 0.0F;
            Check(vorelix::nades::ParseSpawnFloat(*token, printed));
            const double difference = static_cast<double>(printed) - static_cast<double>(value);
            Check(std::fabs(difference) <= 5e-7 + std::fabs(static_cast<double>(value)) * 1.2e-7);
        }
        Check(!vorelix::nades::NextSpawnToken(parts[part], position).has_value());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vorelix::nades::NadesSpawnStore store;
    if (size == 0) {
        return 0;  // the pack holds no empty entry
    }
    const t::TestPack pack =
        t::BuildTestPack({.entries = {{.key = vorelix::content::MakeContentKey(kPath).key,
                                       .content = std::vector<std::uint8_t>(data, data + size)}}});
    vorelix::content::PackedContentStore contents;
    Check(pack.OpenIn(contents));
    store.contentStore = &contents;

    const std::uint64_t failures = store.failures;
    const std::uint64_t invalid = store.invalidCount;
    std::vector<NadesSpawnPoint> points(1);
    std::string error = "stale";
    const bool ok = vorelix::nades::LoadNadesSpawnData(store, "de_dust2", points, error);
    store.contentStore = nullptr;
    Check(store.mapName == "de_dust2" && store.openFailures == 0);
    Check(store.loadedPoints == (ok ? points.size() : 0));
    if (!ok) {
        Check(points.empty() && !error.empty() && error.back() == '.');
        Check(store.lastError == error && store.failures == failures + 1);
        return 0;
    }
    Check(error.empty() && !points.empty() && store.failures == failures && store.ready);
    Check(store.lastError.empty() == (store.invalidCount == invalid));
    bool in_t = false;
    std::uint64_t last_position[2] = {0, 0};
    for (const NadesSpawnPoint& point : points) {
        Check(point.side == "ct" || point.side == "t");
        const bool t_side = point.side == "t";
        Check(!in_t || t_side);
        in_t = t_side;
        const std::uint64_t position = std::stoull(point.label);
        Check(position > last_position[t_side ? 1 : 0]);
        last_position[t_side ? 1 : 0] = position;
        Check(point.id == point.side + ":" + std::to_string(position - 1));
        Check(AllFinite(point.origin) && AllFinite(point.angles) && std::isfinite(point.visualYaw));
        Check(point.visualOrigin[0] == point.origin[0] && point.visualOrigin[1] == point.origin[1]);
        CheckCommand(point);
    }
    return 0;
}
