#include "nades/tools/nades_data_codec.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json_value.h"
#include "json/json_writer.h"
#include "nades/tools/nades_data_member_readers_detail.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

using detail::FindNadesMember;
using detail::ReadNadesAngles;
using detail::ReadNadesCount;
using detail::ReadNadesFlag;
using detail::ReadNadesPosition;
using detail::ReadNadesReasons;
using detail::ReadNadesText;
using detail::ReadOptionalNadesFlag;
using detail::ReadOptionalNadesInteger;
using detail::ReadOptionalNadesNumber;
using detail::ReadOptionalNadesUint32;
using detail::ReadRequiredNadesCoordinate;
using detail::ReadRequiredNadesViewAngles;
using json::JsonType;
using json::JsonValue;

// The longest technique summary text and interaction version.
constexpr std::size_t kMaxNadesMetadataBytes = 128;
// How far the feet stand below a canonical world origin.
constexpr double kCanonicalEyeHeight = 64.0;

bool FailCodec(std::string& error, std::string_view sentence) noexcept {
    runtime::AssignErrorView(error, sentence);
    return false;
}

// The faults that are left without a sentence.
bool FailCodecSilently(std::string& error) noexcept {
    error.clear();
    return false;
}

void AppendRequestMember(std::string& out, std::string_view key, std::string_view value) {
    out.append(",\"").append(key).append("\":\"");
    json::AppendJsonEscaped(out, value);
    out.push_back('"');
}

bool ReadResponseRound(const JsonValue& root, std::optional<std::int64_t>& out,
                       std::string& error) {
    out.reset();
    const JsonValue* value = FindNadesMember(root, "round");
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Number || !(value->number >= 1 && value->number <= 1000) ||
        std::trunc(value->number) != value->number) {
        return FailCodec(error, "Nades data response round is invalid.");
    }
    out = static_cast<std::int64_t>(value->number);
    return true;
}

bool ParseNadesThrowAnalysis(const JsonValue& item, std::optional<NadesItemThrowAnalysis>& out,
                             std::string& error) {
    out.reset();
    const JsonValue* value = FindNadesMember(item, "throwAnalysis");
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Object) {
        return FailCodec(error, "Nades throwAnalysis must be an object.");
    }
    NadesItemThrowAnalysis analysis;
    const std::pair<std::string_view, std::string*> texts[] = {
        {"version", &analysis.version},
        {"movement", &analysis.movement},
        {"airAction", &analysis.airAction},
        {"posture", &analysis.posture},
        {"motionPattern", &analysis.motionPattern},
        {"runupPattern", &analysis.runupPattern},
        {"runupConfidence", &analysis.runupConfidence},
        {"mouseButton", &analysis.mouseButton},
    };
    for (const auto& [key, text] : texts) {
        if (!ReadNadesText(*value, key, *text, error)) {
            return false;
        }
        if (text->size() > kMaxNadesMetadataBytes) {
            return FailCodecSilently(error);
        }
    }
    if (analysis.version.empty()) {
        return FailCodec(error, "Nades analysis version is required.");
    }
    if (!ReadOptionalNadesFlag(*value, "needJumpKnown", analysis.needJumpKnown, error)) {
        return false;
    }
    out = std::move(analysis);
    return true;
}

// The compact form: a status instead of a point, the point of a resolved interaction being the
// item's own canonical pose.
bool ParseCompactInteraction(const JsonValue& item, const JsonValue& interaction,
                             NadesDebugPointSelection& selection, std::string& error) {
    const JsonValue* status = interaction.FindMember("status");
    const JsonValue* reference = FindNadesMember(interaction, "reference");
    std::optional<bool> crouching;
    if (status == nullptr || status->type != JsonType::String || reference == nullptr ||
        reference->type != JsonType::Boolean ||
        !ReadOptionalNadesFlag(interaction, "crouching", crouching, error)) {
        return FailCodec(error, "Invalid compact Nades interaction state.");
    }
    if (FindNadesMember(interaction, "point") != nullptr) {
        return FailCodec(error, "Compact Nades interaction must use the canonical item pose.");
    }
    const JsonValue* probe = FindNadesMember(interaction, "groundProbe");
    const std::string_view state = status->text.view();
    if (state == "resolved") {
        const JsonValue* canonical = item.FindMember("positionFromWorldCoordinates");
        if (probe != nullptr || canonical == nullptr || canonical->type != JsonType::Boolean ||
            !canonical->boolean) {
            return FailCodec(
                error, "Resolved Nades interaction requires the canonical world origin only.");
        }
        NadesInteractionPoint point;
        if (!ReadRequiredNadesCoordinate(item, "origin", point.feetPosition, error) ||
            !ReadRequiredNadesViewAngles(item, "angle", point.viewAngles, error)) {
            return false;
        }
        point.feetPosition.z -= kCanonicalEyeHeight;
        point.reference = reference->boolean;
        point.crouching = crouching;
        point.sourceKind = "published-result";
        point.method = "canonical-interaction-pose";
        selection.point = std::move(point);
        return true;
    }
    if (state == "needs-ground-probe") {
        if (probe == nullptr || probe->type != JsonType::Object) {
            return FailCodec(error, "Pending Nades interaction requires a ground probe.");
        }
        NadesNearThrowPose pose;
        if (!ReadRequiredNadesCoordinate(*probe, "nearPosition", pose.nearPosition, error) ||
            !ReadRequiredNadesViewAngles(*probe, "viewAngles", pose.viewAngles, error)) {
            return false;
        }
        pose.crouching = crouching;
        pose.sourceKind = "published-ground-probe";
        selection.nearPose = std::move(pose);
        return true;
    }
    if (state == "unavailable") {
        if (probe != nullptr) {
            return FailCodec(error, "Unavailable Nades interaction cannot claim a ground probe.");
        }
        return true;
    }
    return FailCodec(error, "Unsupported compact Nades interaction status.");
}

bool ParseFullInteractionPoint(const JsonValue& value, NadesInteractionPoint& point,
                               std::string& error) {
    if (!ReadRequiredNadesCoordinate(value, "feetPosition", point.feetPosition, error) ||
        !ReadRequiredNadesViewAngles(value, "viewAngles", point.viewAngles, error) ||
        !ReadNadesText(value, "method", point.method, error) ||
        !ReadNadesText(value, "sourceKind", point.sourceKind, error) ||
        !ReadNadesFlag(value, "reference", point.reference, error) ||
        !ReadOptionalNadesFlag(value, "crouching", point.crouching, error) ||
        !ReadOptionalNadesNumber(value, "duckAmount", point.duckAmount, error)) {
        return false;
    }
    if (point.duckAmount && !(*point.duckAmount >= 0 && *point.duckAmount <= 1)) {
        return FailCodec(error, "Nades interaction duckAmount is outside 0..1.");
    }
    return ReadOptionalNadesNumber(value, "sourceTime", point.sourceTime, error) &&
           ReadOptionalNadesInteger(value, "sourceTick", point.sourceTick, error) &&
           ReadOptionalNadesUint32(value, "sourceCommandNumber", point.sourceCommandNumber,
                                   error) &&
           ReadOptionalNadesInteger(value, "sourceSampleIndex", point.sourceSampleIndex, error) &&
           ReadOptionalNadesUint32(value, "groundEntityHandle", point.groundEntityHandle, error);
}

bool ParseFullGroundProbe(const JsonValue& value, NadesNearThrowPose& pose, std::string& error) {
    return ReadRequiredNadesCoordinate(value, "nearPosition", pose.nearPosition, error) &&
           ReadRequiredNadesViewAngles(value, "viewAngles", pose.viewAngles, error) &&
           ReadNadesText(value, "sourceKind", pose.sourceKind, error) &&
           ReadOptionalNadesFlag(value, "crouching", pose.crouching, error) &&
           ReadOptionalNadesNumber(value, "duckAmount", pose.duckAmount, error) &&
           ReadOptionalNadesNumber(value, "sourceTime", pose.sourceTime, error) &&
           ReadOptionalNadesInteger(value, "sourceTick", pose.sourceTick, error) &&
           ReadOptionalNadesUint32(value, "sourceCommandNumber", pose.sourceCommandNumber, error) &&
           ReadOptionalNadesInteger(value, "sourceSampleIndex", pose.sourceSampleIndex, error);
}

// The full form: the point and the ground probe as objects of their own, either or both.
bool ParseFullInteraction(const JsonValue& interaction, NadesDebugPointSelection& selection,
                          std::string& error) {
    if (const JsonValue* point = FindNadesMember(interaction, "point")) {
        if (point->type != JsonType::Object) {
            return FailCodec(error, "Nades interaction point must be an object.");
        }
        if (!ParseFullInteractionPoint(*point, selection.point.emplace(), error)) {
            return false;
        }
    }
    if (const JsonValue* probe = FindNadesMember(interaction, "groundProbe")) {
        if (probe->type != JsonType::Object) {
            return FailCodec(error, "Nades interaction groundProbe must be an object.");
        }
        if (!ParseFullGroundProbe(*probe, selection.nearPose.emplace(), error)) {
            return false;
        }
    }
    return true;
}

bool ParseNadesInteraction(const JsonValue& item, std::optional<NadesDebugPointSelection>& out,
                           std::string& error) {
    out.reset();
    const JsonValue* value = FindNadesMember(item, "interaction");
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Object) {
        return FailCodec(error, "Nades interaction must be an object.");
    }
    NadesDebugPointSelection selection;
    if (!ReadNadesText(*value, "version", selection.version, error)) {
        return false;
    }
    if (selection.version.empty() || selection.version.size() > kMaxNadesMetadataBytes) {
        return FailCodecSilently(error);
    }
    if (!ReadNadesText(*value, "referenceTimeSource", selection.referenceTimeSource, error) ||
        !ReadOptionalNadesNumber(*value, "referenceTime", selection.referenceTime, error) ||
        !ReadNadesReasons(*value, "reasons", selection.reasons, error)) {
        return false;
    }
    // "status" chooses the compact form whatever its value, null included.
    const bool compact = value->FindMember("status") != nullptr;
    if (!(compact ? ParseCompactInteraction(item, *value, selection, error)
                  : ParseFullInteraction(*value, selection, error))) {
        return false;
    }
    out = std::move(selection);
    return true;
}

bool ParseNadesTranslations(const JsonValue& item, std::vector<NadesItemTranslation>& out,
                            std::string& error) {
    out.clear();
    const JsonValue* value = FindNadesMember(item, "translations");
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Object) {
        return FailCodec(error, "Nades data JSON field 'translations' must be an object.");
    }
    out.reserve(value->members.size());
    for (const json::JsonMember& member : value->members) {
        if (member.value.type != JsonType::Object) {
            continue;
        }
        NadesItemTranslation& translation = out.emplace_back();
        translation.locale.assign(member.key.view());
        if (!ReadNadesText(member.value, "name", translation.name, error) ||
            !ReadNadesText(member.value, "menuName", translation.menuName, error) ||
            !ReadNadesText(member.value, "description", translation.description, error) ||
            !ReadNadesText(member.value, "instruction", translation.instruction, error)) {
            return false;
        }
    }
    return true;
}

bool ParseNadesItem(const JsonValue& value, NadesItem& item, std::string& error) {
    if (value.type != JsonType::Object) {
        return FailCodec(error, "Nades item must be a JSON object.");
    }
    return ReadNadesText(value, "id", item.id, error) &&
           ReadNadesText(value, "mapId", item.mapId, error) &&
           ReadNadesText(value, "type", item.type, error) &&
           ReadNadesText(value, "team", item.team, error) &&
           ReadNadesFlag(value, "needJump", item.needJump, error) &&
           ReadNadesText(value, "mouseButton", item.mouseButton, error) &&
           ReadNadesText(value, "movement", item.movement, error) &&
           ParseNadesThrowAnalysis(value, item.throwAnalysis, error) &&
           ParseNadesInteraction(value, item.interaction, error) &&
           ReadNadesText(value, "pos", item.pos, error) &&
           ReadNadesFlag(value, "positionFromWorldCoordinates", item.positionFromWorldCoordinates,
                         error) &&
           ReadNadesText(value, "replayName", item.replayName, error) &&
           ReadNadesFlag(value, "replayIsCloud", item.replayIsCloud, error) &&
           ReadNadesText(value, "sourceType", item.sourceType, error) &&
           ReadNadesText(value, "updatedAt", item.updatedAt, error) &&
           ParseNadesTranslations(value, item.translations, error) &&
           ReadNadesPosition(value, "origin", item.origin, error) &&
           ReadNadesAngles(value, "angle", item.angle, error);
}

bool ParseNadesCluster(const JsonValue& value, NadesCluster& cluster, std::string& error) {
    if (value.type != JsonType::Object) {
        return FailCodec(error, "Nades cluster must be a JSON object.");
    }
    if (!ReadNadesPosition(value, "center", cluster.center, error) ||
        !ReadNadesAngles(value, "centerAngle", cluster.centerAngle, error)) {
        return false;
    }
    const JsonValue* items = FindNadesMember(value, "items");
    if (items == nullptr) {
        return true;
    }
    if (items->type != JsonType::Array) {
        return FailCodec(error, "Nades cluster JSON field 'items' must be an array.");
    }
    for (const JsonValue& element : items->items) {
        if (!ParseNadesItem(element, cluster.items.emplace_back(), error)) {
            return false;
        }
    }
    return true;
}

bool ParseNadesDataPayload(const JsonValue& value, NadesDataPayload& payload, std::string& error) {
    if (value.type != JsonType::Object) {
        return FailCodec(error, "Nades data payload must be a JSON object.");
    }
    if (const JsonValue* summary = FindNadesMember(value, "summary")) {
        if (summary->type != JsonType::Object) {
            return FailCodec(error, "Nades data JSON field 'summary' must be an object.");
        }
        payload.hasSummary = true;
        NadesDataSummary& counts = payload.summary;
        if (!ReadNadesCount(*summary, "total", counts.total, error) ||
            !ReadNadesCount(*summary, "usable", counts.usable, error) ||
            !ReadNadesCount(*summary, "invalid", counts.invalid, error) ||
            !ReadNadesCount(*summary, "official", counts.official, error) ||
            !ReadNadesCount(*summary, "created", counts.created, error) ||
            !ReadNadesCount(*summary, "bookmarked", counts.bookmarked, error)) {
            return false;
        }
    }
    const JsonValue* clusters = FindNadesMember(value, "clusters");
    if (clusters == nullptr) {
        return true;
    }
    if (clusters->type != JsonType::Array) {
        return FailCodec(error, "Nades data JSON field 'clusters' must be an array.");
    }
    payload.clusters.reserve(clusters->items.size());
    for (const JsonValue& element : clusters->items) {
        if (!ParseNadesCluster(element, payload.clusters.emplace_back(), error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string WriteNadesDataRequest(const NadesDataRequest& request) {
    std::string out = "{\"map\":\"";
    json::AppendJsonEscaped(out, request.map);
    out.push_back('"');
    AppendRequestMember(out, "source", request.source.empty() ? "official" : request.source);
    if (!request.targetId.empty()) {
        AppendRequestMember(out, "targetId", request.targetId);
    }
    if (!request.matchMapId.empty()) {
        AppendRequestMember(out, "matchMapId", request.matchMapId);
    }
    if (request.round) {
        out.append(",\"round\":").append(std::to_string(*request.round));
    }
    if (!request.requestId.empty()) {
        AppendRequestMember(out, "requestId", request.requestId);
    }
    if (request.bookmarked) {
        out.append(",\"bookmarked\":true");
    }
    out.push_back('}');
    return out;
}

bool ParseNadesDataResponse(std::string_view text, NadesDataResponse& out, std::string& error) {
    out = NadesDataResponse{};
    JsonValue root;
    if (!JsonValue::Parse(text, root, error)) {
        runtime::AssignErrorIfEmpty(error, "Nades data response JSON is invalid.");
        return false;
    }
    if (root.type != JsonType::Object) {
        return FailCodec(error, "Nades data response must be a JSON object.");
    }
    const JsonValue* success = FindNadesMember(root, "success");
    if (success == nullptr || success->type != JsonType::Boolean) {
        return FailCodec(error, "Nades data response is missing boolean field 'success'.");
    }
    out.success = success->boolean;
    if (!ReadNadesFlag(root, "retryable", out.retryable, error) ||
        !ReadNadesText(root, "message", out.message, error) ||
        !ReadNadesText(root, "map", out.map, error) ||
        !ReadNadesText(root, "mapId", out.mapId, error) ||
        !ReadNadesText(root, "source", out.source, error) ||
        !ReadNadesText(root, "targetId", out.targetId, error) ||
        !ReadNadesText(root, "matchMapId", out.matchMapId, error) ||
        !ReadNadesText(root, "requestId", out.requestId, error) ||
        !ReadResponseRound(root, out.round, error)) {
        return false;
    }
    const JsonValue* data = FindNadesMember(root, "data");
    if (data == nullptr) {
        return true;
    }
    out.hasData = true;
    return ParseNadesDataPayload(*data, out.data, error);
}

bool MatchesNadesMapName(std::string_view responseMap, std::string_view loadedMap) noexcept {
    if (runtime::EqualsIgnoreCase(responseMap, loadedMap)) {
        return true;
    }
    std::string_view shortName = runtime::TrimWhitespace(loadedMap);
    const std::size_t underscore = shortName.find('_');
    if (underscore >= 1 && underscore <= 3) {
        bool letters = true;
        for (std::size_t i = 0; i < underscore; ++i) {
            const char c = shortName[i];
            letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        }
        if (letters) {
            shortName.remove_prefix(underscore + 1);
        }
    }
    return runtime::EqualsIgnoreCase(responseMap, shortName);
}

}  // namespace vorelix::nades
