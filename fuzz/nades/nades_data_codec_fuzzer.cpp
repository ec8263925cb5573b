// Any bytes as a lineup data response. A refusal leaves no lineups to use; an accepted answer
// keeps what the reader promises: finite coordinates and angles everywhere, bounded interaction
// poses, reasons and technique texts, a duck amount within 0..1 on a point. The answer's texts
// written back into a request make valid JSON that reads back the same, and a map name always
// matches itself.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "nades/tools/nades_data_codec.h"

namespace {

using vorelix::nades::NadesAngles;
using vorelix::nades::NadesDataResponse;
using vorelix::nades::NadesItem;
using vorelix::nades::NadesVector3;

// A plain abort holds in every build, whereas assert vanishes under NDEBUG; the fuzzer takes the
// abort as a crash and keeps the input that caused it.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Finite(const NadesVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Finite(const NadesAngles& a) {
    return std::isfinite(a.pitch) && std::isfinite(a.yaw) && std::isfinite(a.roll);
}

// Interaction coordinates stay below 10000000 (a resolved point's feet 64 lower); view angles at
// most 36000.
bool Bounded(const NadesVector3& v, double limit) {
    // The limit is exclusive, and the 64 extra units apply to z alone, in both directions: with a
    // limit of 1e7, a z of -10000063 passes and -10000064 fails, while x and y already fail at
    // 10000000.
    return Finite(v) && std::fabs(v.x) < limit && std::fabs(v.y) < limit &&
           std::fabs(v.z) < limit + 64;
}

bool Bounded(const NadesAngles& a) {
    // Unlike the coordinates, the angle limit is inclusive, so exactly 36000 or -36000 passes.
    return Finite(a) && std::fabs(a.pitch) <= 36000 && std::fabs(a.yaw) <= 36000 &&
           std::fabs(a.roll) <= 36000;
}

void CheckItem(const NadesItem& item) {
    Check(Finite(item.origin) && Finite(item.angle));
    // Parsing alone must never mark an item ready or give it a pending reason, whatever the answer
    // says.
    Check(!item.interactionReady && item.interactionPendingReason.empty());
    // Both analysis blocks are optional, but one that is present must carry a version;
    // runupConfidence may stay empty.
    if (item.throwAnalysis) {
        Check(!item.throwAnalysis->version.empty() && item.throwAnalysis->version.size() <= 128);
        Check(item.throwAnalysis->runupConfidence.size() <= 128);
    }
    if (item.interaction) {
        const auto& interaction = *item.interaction;
        Check(!interaction.version.empty() && interaction.version.size() <= 128);
        Check(interaction.reasons.size() <= 128);
        for (const std::string& reason : interaction.reasons) {
            Check(reason.size() <= 256);
        }
        Check(!interaction.referenceTime || std::isfinite(*interaction.referenceTime));
        if (interaction.point) {
            Check(interaction.point->HasFinitePose());
            Check(Bounded(interaction.point->feetPosition, 1e7));
            Check(Bounded(interaction.point->viewAngles));
            const auto duck = interaction.point->duckAmount;
            // NaN fails both comparisons, so this needs no separate finite check; an absent amount
            // passes.
            Check(!duck || (*duck >= 0 && *duck <= 1));
            Check(!interaction.point->sourceTick || *interaction.point->sourceTick >= 0);
        }
        if (interaction.nearPose) {
            // The near position goes through the same helper as the feet, so its z has the 64
            // extra units too.
            Check(Bounded(interaction.nearPose->nearPosition, 1e7));
            Check(Bounded(interaction.nearPose->viewAngles));
        }
    }
}

// Carries the parsed texts through the writer and the JSON parser, so quotes or control characters
// in them must come out escaped. Only map and requestId are compared afterwards; the other fields
// just have to leave the JSON valid.
void CheckRequestWrittenBack(const NadesDataResponse& response) {
    vorelix::nades::NadesDataRequest request;
    request.map = response.map;
    request.source = response.source;
    request.targetId = response.targetId;
    request.matchMapId = response.matchMapId;
    request.round = response.round;
    request.requestId = response.requestId;
    // Any flag that varies with the input will do here, as bookmarked is not read back.
    request.bookmarked = response.retryable;
    const std::string text = vorelix::nades::WriteNadesDataRequest(request);
    vorelix::json::JsonValue root;
    std::string error;
    Check(vorelix::json::JsonValue::Parse(text, root, error));
    const vorelix::json::JsonValue* map = root.FindMember("map");
    const vorelix::json::JsonValue* requestId = root.FindMember("requestId");
    // The map member must be there even when its text is empty, whereas an empty requestId may be
    // left out.
    Check(map != nullptr && map->AsString() == std::string_view(response.map));
    Check(response.requestId.empty() ||
          (requestId != nullptr && requestId->AsString() == std::string_view(response.requestId)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    NadesDataResponse response;
    std::string error;
    if (!vorelix::nades::ParseNadesDataResponse(text, response, error)) {
        return 0;
    }
    Check(error.empty());
    Check(!response.round || (*response.round >= 1 && *response.round <= 1000));
    // Without data the loop below has nothing to visit.
    Check(response.hasData || response.data.clusters.empty());
    for (const auto& cluster : response.data.clusters) {
        Check(Finite(cluster.center) && Finite(cluster.centerAngle));
        for (const NadesItem& item : cluster.items) {
            CheckItem(item);
        }
    }
    CheckRequestWrittenBack(response);
    // There is no guard for an empty mapId, so an empty name has to match itself as well.
    Check(vorelix::nades::MatchesNadesMapName(response.mapId, response.mapId));
    return 0;
}
