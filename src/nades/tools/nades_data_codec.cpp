/*
 * Writes the request for lineup data as JSON and reads the answer back into the plain lineup
 * structures. Reading goes down one level at a time, from response to payload, cluster, item and
 * the item's analysis, interaction and translations, with a single JsonFieldReader passed along.
 * That reader holds both the current place in the document and the fault, so a function that
 * descends takes a Step first and keeps it alive while it reads there. The first refusal ends the
 * whole read through the false that each level returns, and the output may then be partly filled.
 */
#include "nades/tools/nades_data_codec.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json_field_reader.h"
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
using json::JsonFieldReader;
using json::JsonType;
using json::JsonValue;

// The longest technique summary text and interaction version.
constexpr std::size_t kMaxNadesMetadataBytes = 128;
// How far the feet stand below a canonical world origin.
constexpr double kCanonicalEyeHeight = 64.0;

// A refusal of the value the reader stands at, or of its member `name`.
bool FailCodec(JsonFieldReader& reader, std::string_view sentence) noexcept {
    return reader.Fail(sentence);
}
bool FailCodecAt(JsonFieldReader& reader, std::string_view name,
                 std::string_view sentence) noexcept {
    return reader.FailAt(name, sentence);
}

// The faults that are left without a sentence (the caller's generic text); the path is kept.
bool FailCodecSilentlyAt(JsonFieldReader& reader, std::string_view name) noexcept {
    return reader.FailAt(name, {});
}

// Opens with a comma, so another member must already stand in the object. Only the value is
// escaped; the key goes out as given and has to be a plain literal.
void AppendRequestMember(std::string& out, std::string_view key, std::string_view value) {
    out.append(",\"").append(key).append("\":\"");
    json::AppendJsonEscaped(out, value);
    out.push_back('"');
}

bool ReadResponseRound(const JsonValue& root, std::optional<std::int64_t>& out,
                       JsonFieldReader& reader) {
    out.reset();
    const JsonValue* value = FindNadesMember(root, "round");
    if (value == nullptr) {
        return true;
    }
    // The range is tested in negated form so that NaN fails as well. 1 and 1000 pass; 0, 1001 and
    // 2.5 are refused, the last by the truncation test.
    if (value->type != JsonType::Number || !(value->number >= 1 && value->number <= 1000) ||
        std::trunc(value->number) != value->number) {
        return FailCodecAt(reader, "round", "Nades data response round is invalid.");
    }
    out = static_cast<std::int64_t>(value->number);
    return true;
}

bool ParseNadesThrowAnalysis(const JsonValue& item, std::optional<NadesItemThrowAnalysis>& out,
                             JsonFieldReader& reader) {
    out.reset();
    const JsonValue* value = FindNadesMember(item, "throwAnalysis");
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Object) {
        return FailCodecAt(reader, "throwAnalysis", "Nades throwAnalysis must be an object.");
    }
    const JsonFieldReader::Step step = reader.Member("throwAnalysis");
    // Filled aside and moved to the output at the end, so a refused analysis leaves the output
    // empty.
    NadesItemThrowAnalysis analysis;
    // Each key is paired with the field it fills, so that the loop below puts the same reading and
    // length rules on all eight texts; a new text only needs a row here.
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
        if (!ReadNadesText(*value, key, *text, reader)) {
            return false;
        }
        // 128 bytes still pass, 129 do not. The size is in bytes, so text outside ASCII reaches
        // the limit with fewer characters.
        if (text->size() > kMaxNadesMetadataBytes) {
            return FailCodecSilentlyAt(reader, key);
        }
    }
    if (analysis.version.empty()) {
        return FailCodecAt(reader, "version", "Nades analysis version is required.");
    }
    if (!ReadOptionalNadesFlag(*value, "needJumpKnown", analysis.needJumpKnown, reader)) {
        return false;
    }
    out = std::move(analysis);
    return true;
}

// The compact form: a status instead of a point, the point of a resolved interaction being the
// item's own canonical pose. The reader stands at the item.
bool ParseCompactInteraction(const JsonValue& item, const JsonValue& interaction,
                             NadesDebugPointSelection& selection, JsonFieldReader& reader) {
    // A refusal of the interaction's member `name`.
    const auto fail_at = [&reader](std::string_view name, std::string_view sentence) {
        // The step is taken only for the refusal and ends with the call, since the reader
        // otherwise has to stand at the item, whose origin and angle the resolved state reads.
        const JsonFieldReader::Step step = reader.Member("interaction");
        return FailCodecAt(reader, name, sentence);
    };
    constexpr std::string_view kInvalidState = "Invalid compact Nades interaction state.";
    // Looked up with the same plain search the caller used to choose this form, so a null status
    // is found and then refused as not being a string.
    const JsonValue* status = interaction.FindMember("status");
    const JsonValue* reference = FindNadesMember(interaction, "reference");
    if (status == nullptr || status->type != JsonType::String) {
        return fail_at("status", kInvalidState);
    }
    if (reference == nullptr || reference->type != JsonType::Boolean) {
        return fail_at("reference", kInvalidState);
    }
    std::optional<bool> crouching;
    {
        // The block ends this step before the item's own members are read; left open, a fault in
        // the origin would be reported under the interaction.
        const JsonFieldReader::Step step = reader.Member("interaction");
        if (!ReadOptionalNadesFlag(interaction, "crouching", crouching, reader)) {
            return FailCodecAt(reader, "crouching", kInvalidState);
        }
    }
    // Refused in every state: the point either comes from the item's pose or is still to be found,
    // and a second one here could contradict it.
    if (FindNadesMember(interaction, "point") != nullptr) {
        return fail_at("point", "Compact Nades interaction must use the canonical item pose.");
    }
    // Each state has its own rule for the probe: resolved and unavailable must come without one,
    // needs-ground-probe must bring one.
    const JsonValue* probe = FindNadesMember(interaction, "groundProbe");
    const std::string_view state = status->text.view();
    if (state == "resolved") {
        constexpr std::string_view kCanonicalOnly =
            "Resolved Nades interaction requires the canonical world origin only.";
        if (probe != nullptr) {
            return fail_at("groundProbe", kCanonicalOnly);
        }
        // The flag must be present and true, as the fixed 64 units taken off below hold only for
        // an origin in world coordinates.
        const JsonValue* canonical = item.FindMember("positionFromWorldCoordinates");
        if (canonical == nullptr || canonical->type != JsonType::Boolean || !canonical->boolean) {
            return FailCodecAt(reader, "positionFromWorldCoordinates", kCanonicalOnly);
        }
        NadesInteractionPoint point;
        // Read from the JSON rather than from the NadesItem because ParseNadesItem fills its
        // origin and angle only after the interaction.
        if (!ReadRequiredNadesCoordinate(item, "origin", point.feetPosition, reader) ||
            !ReadRequiredNadesViewAngles(item, "angle", point.viewAngles, reader)) {
            return false;
        }
        // An origin at z 164 gives feet at z 100, and ApplyInteractionPointToItem adds the same 64
        // back. The two constants have to agree, or every resolved lineup would shift in height
        // when its point is applied.
        point.feetPosition.z -= kCanonicalEyeHeight;
        point.reference = reference->boolean;
        point.crouching = crouching;
        // Fixed words, as this form reads no sourceKind or method from the data.
        point.sourceKind = "published-result";
        point.method = "canonical-interaction-pose";
        selection.point = std::move(point);
        return true;
    }
    if (state == "needs-ground-probe") {
        if (probe == nullptr || probe->type != JsonType::Object) {
            return fail_at("groundProbe", "Pending Nades interaction requires a ground probe.");
        }
        NadesNearThrowPose pose;
        // Both steps stay open to the end of the block, so a fault is placed under groundProbe
        // inside interaction; they close in reverse order.
        const JsonFieldReader::Step at_interaction = reader.Member("interaction");
        const JsonFieldReader::Step at_probe = reader.Member("groundProbe");
        if (!ReadRequiredNadesCoordinate(*probe, "nearPosition", pose.nearPosition, reader) ||
            !ReadRequiredNadesViewAngles(*probe, "viewAngles", pose.viewAngles, reader)) {
            return false;
        }
        pose.crouching = crouching;
        pose.sourceKind = "published-ground-probe";
        // Only the near pose is set. As the selection has no point, ApplyLoadedInteractionPoints
        // hands it to the validator, which can work from this pose.
        selection.nearPose = std::move(pose);
        return true;
    }
    if (state == "unavailable") {
        if (probe != nullptr) {
            return fail_at("groundProbe",
                           "Unavailable Nades interaction cannot claim a ground probe.");
        }
        // A valid answer with neither point nor pose: the item is loaded all the same and becomes
        // pending unless a validator supplies a point.
        return true;
    }
    // An unknown status fails the whole response, not just this lineup.
    return fail_at("status", "Unsupported compact Nades interaction status.");
}

bool ParseFullInteractionPoint(const JsonValue& value, NadesInteractionPoint& point,
                               JsonFieldReader& reader) {
    if (!ReadRequiredNadesCoordinate(value, "feetPosition", point.feetPosition, reader) ||
        !ReadRequiredNadesViewAngles(value, "viewAngles", point.viewAngles, reader) ||
        !ReadNadesText(value, "method", point.method, reader) ||
        !ReadNadesText(value, "sourceKind", point.sourceKind, reader) ||
        !ReadNadesFlag(value, "reference", point.reference, reader) ||
        !ReadOptionalNadesFlag(value, "crouching", point.crouching, reader) ||
        !ReadOptionalNadesNumber(value, "duckAmount", point.duckAmount, reader)) {
        return false;
    }
    // Tested only when given; 0 and 1 themselves pass, and the negated form turns away NaN.
    if (point.duckAmount && !(*point.duckAmount >= 0 && *point.duckAmount <= 1)) {
        return FailCodecAt(reader, "duckAmount", "Nades interaction duckAmount is outside 0..1.");
    }
    return ReadOptionalNadesNumber(value, "sourceTime", point.sourceTime, reader) &&
           ReadOptionalNadesInteger(value, "sourceTick", point.sourceTick, reader) &&
           ReadOptionalNadesUint32(value, "sourceCommandNumber", point.sourceCommandNumber,
                                   reader) &&
           ReadOptionalNadesInteger(value, "sourceSampleIndex", point.sourceSampleIndex, reader) &&
           ReadOptionalNadesUint32(value, "groundEntityHandle", point.groundEntityHandle, reader);
}

bool ParseFullGroundProbe(const JsonValue& value, NadesNearThrowPose& pose,
                          JsonFieldReader& reader) {
    return ReadRequiredNadesCoordinate(value, "nearPosition", pose.nearPosition, reader) &&
           ReadRequiredNadesViewAngles(value, "viewAngles", pose.viewAngles, reader) &&
           ReadNadesText(value, "sourceKind", pose.sourceKind, reader) &&
           ReadOptionalNadesFlag(value, "crouching", pose.crouching, reader) &&
           ReadOptionalNadesNumber(value, "duckAmount", pose.duckAmount, reader) &&
           ReadOptionalNadesNumber(value, "sourceTime", pose.sourceTime, reader) &&
           ReadOptionalNadesInteger(value, "sourceTick", pose.sourceTick, reader) &&
           ReadOptionalNadesUint32(value, "sourceCommandNumber", pose.sourceCommandNumber,
                                   reader) &&
           ReadOptionalNadesInteger(value, "sourceSampleIndex", pose.sourceSampleIndex, reader);
}

// The full form: the point and the ground probe as objects of their own, either or both.
bool ParseFullInteraction(const JsonValue& interaction, NadesDebugPointSelection& selection,
                          JsonFieldReader& reader) {
    // Neither object has to be there. With both missing the selection has no point, and the item
    // later depends on the validator for one.
    if (const JsonValue* point = FindNadesMember(interaction, "point")) {
        if (point->type != JsonType::Object) {
            return FailCodecAt(reader, "point", "Nades interaction point must be an object.");
        }
        const JsonFieldReader::Step step = reader.Member("point");
        // The optional is engaged before its members are read. On a refusal ParseNadesInteraction
        // drops the selection, so the half-read point is not passed on.
        if (!ParseFullInteractionPoint(*point, selection.point.emplace(), reader)) {
            return false;
        }
    }
    if (const JsonValue* probe = FindNadesMember(interaction, "groundProbe")) {
        if (probe->type != JsonType::Object) {
            return FailCodecAt(reader, "groundProbe",
                               "Nades interaction groundProbe must be an object.");
        }
        const JsonFieldReader::Step step = reader.Member("groundProbe");
        if (!ParseFullGroundProbe(*probe, selection.nearPose.emplace(), reader)) {
            return false;
        }
    }
    return true;
}

bool ParseNadesInteraction(const JsonValue& item, std::optional<NadesDebugPointSelection>& out,
                           JsonFieldReader& reader) {
    out.reset();
    const JsonValue* value = FindNadesMember(item, "interaction");
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Object) {
        return FailCodecAt(reader, "interaction", "Nades interaction must be an object.");
    }
    NadesDebugPointSelection selection;
    {
        // This block closes the step again because ParseCompactInteraction expects the reader at
        // the item; the full form, which reads only the interaction's members, reopens it below.
        const JsonFieldReader::Step step = reader.Member("interaction");
        if (!ReadNadesText(*value, "version", selection.version, reader)) {
            return false;
        }
        // Both forms need a version of 1 to 128 bytes.
        if (selection.version.empty() || selection.version.size() > kMaxNadesMetadataBytes) {
            return FailCodecSilentlyAt(reader, "version");
        }
        if (!ReadNadesText(*value, "referenceTimeSource", selection.referenceTimeSource, reader) ||
            !ReadOptionalNadesNumber(*value, "referenceTime", selection.referenceTime, reader) ||
            !ReadNadesReasons(*value, "reasons", selection.reasons, reader)) {
            return false;
        }
    }
    // "status" chooses the compact form whatever its value, null included.
    if (value->FindMember("status") != nullptr) {
        if (!ParseCompactInteraction(item, *value, selection, reader)) {
            return false;
        }
    } else {
        const JsonFieldReader::Step step = reader.Member("interaction");
        if (!ParseFullInteraction(*value, selection, reader)) {
            return false;
        }
    }
    out = std::move(selection);
    return true;
}

bool ParseNadesTranslations(const JsonValue& item, std::vector<NadesItemTranslation>& out,
                            JsonFieldReader& reader) {
    out.clear();
    const JsonValue* value = FindNadesMember(item, "translations");
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Object) {
        return FailCodecAt(reader, "translations",
                           "Nades data JSON field 'translations' must be an object.");
    }
    const JsonFieldReader::Step step = reader.Member("translations");
    out.reserve(value->members.size());
    for (const json::JsonMember& member : value->members) {
        // A locale whose value is not an object is left out instead of failing the response:
        // {"en":{"name":"A"},"zh":5} gives one translation, for "en".
        if (member.value.type != JsonType::Object) {
            continue;
        }
        NadesItemTranslation& translation = out.emplace_back();
        // The key is stored as spelled; FindLineupTranslationName trims and folds case when it
        // compares, and takes the first match in this order.
        translation.locale.assign(member.key.view());
        const JsonFieldReader::Step locale = reader.Member(member.key.view());
        if (!ReadNadesText(member.value, "name", translation.name, reader) ||
            !ReadNadesText(member.value, "menuName", translation.menuName, reader) ||
            !ReadNadesText(member.value, "description", translation.description, reader) ||
            !ReadNadesText(member.value, "instruction", translation.instruction, reader)) {
            return false;
        }
    }
    return true;
}

bool ParseNadesItem(const JsonValue& value, NadesItem& item, JsonFieldReader& reader) {
    if (value.type != JsonType::Object) {
        return FailCodec(reader, "Nades item must be a JSON object.");
    }
    // Each reader takes the JSON value and fills its own field, so none depends on a field read
    // before it; the order decides only which of several faults is reported.
    return ReadNadesText(value, "id", item.id, reader) &&
           ReadNadesText(value, "mapId", item.mapId, reader) &&
           ReadNadesText(value, "type", item.type, reader) &&
           ReadNadesText(value, "team", item.team, reader) &&
           ReadNadesFlag(value, "needJump", item.needJump, reader) &&
           ReadNadesText(value, "mouseButton", item.mouseButton, reader) &&
           ReadNadesText(value, "movement", item.movement, reader) &&
           ParseNadesThrowAnalysis(value, item.throwAnalysis, reader) &&
           ParseNadesInteraction(value, item.interaction, reader) &&
           ReadNadesText(value, "pos", item.pos, reader) &&
           ReadNadesFlag(value, "positionFromWorldCoordinates", item.positionFromWorldCoordinates,
                         reader) &&
           ReadNadesText(value, "replayName", item.replayName, reader) &&
           ReadNadesFlag(value, "replayIsCloud", item.replayIsCloud, reader) &&
           ReadNadesText(value, "sourceType", item.sourceType, reader) &&
           ReadNadesText(value, "updatedAt", item.updatedAt, reader) &&
           ParseNadesTranslations(value, item.translations, reader) &&
           ReadNadesPosition(value, "origin", item.origin, reader) &&
           ReadNadesAngles(value, "angle", item.angle, reader);
}

bool ParseNadesCluster(const JsonValue& value, NadesCluster& cluster, JsonFieldReader& reader) {
    if (value.type != JsonType::Object) {
        return FailCodec(reader, "Nades cluster must be a JSON object.");
    }
    if (!ReadNadesPosition(value, "center", cluster.center, reader) ||
        !ReadNadesAngles(value, "centerAngle", cluster.centerAngle, reader)) {
        return false;
    }
    const JsonValue* items = FindNadesMember(value, "items");
    // A cluster without items is accepted here; ApplyLoadedInteractionPoints removes such clusters
    // at its end.
    if (items == nullptr) {
        return true;
    }
    if (items->type != JsonType::Array) {
        return FailCodecAt(reader, "items", "Nades cluster JSON field 'items' must be an array.");
    }
    const JsonFieldReader::Step step = reader.Member("items");
    std::size_t index = 0;
    for (const JsonValue& element : items->items) {
        const JsonFieldReader::Step item = reader.Item(index++);
        // The item is added first and filled in place, so a refused item stays at the end of the
        // list. The false returned here is what tells callers not to use that list.
        if (!ParseNadesItem(element, cluster.items.emplace_back(), reader)) {
            return false;
        }
    }
    return true;
}

bool ParseNadesDataPayload(const JsonValue& value, NadesDataPayload& payload,
                           JsonFieldReader& reader) {
    if (value.type != JsonType::Object) {
        return FailCodec(reader, "Nades data payload must be a JSON object.");
    }
    if (const JsonValue* summary = FindNadesMember(value, "summary")) {
        if (summary->type != JsonType::Object) {
            return FailCodecAt(reader, "summary",
                               "Nades data JSON field 'summary' must be an object.");
        }
        const JsonFieldReader::Step step = reader.Member("summary");
        // Set as soon as a summary object is found, before its counts are read, so true says only
        // that one was sent.
        payload.hasSummary = true;
        NadesDataSummary& counts = payload.summary;
        if (!ReadNadesCount(*summary, "total", counts.total, reader) ||
            !ReadNadesCount(*summary, "usable", counts.usable, reader) ||
            !ReadNadesCount(*summary, "invalid", counts.invalid, reader) ||
            !ReadNadesCount(*summary, "official", counts.official, reader) ||
            !ReadNadesCount(*summary, "created", counts.created, reader) ||
            !ReadNadesCount(*summary, "bookmarked", counts.bookmarked, reader)) {
            return false;
        }
    }
    const JsonValue* clusters = FindNadesMember(value, "clusters");
    // A payload without clusters is accepted and gives an empty list; a clusters member of another
    // type is refused.
    if (clusters == nullptr) {
        return true;
    }
    if (clusters->type != JsonType::Array) {
        return FailCodecAt(reader, "clusters",
                           "Nades data JSON field 'clusters' must be an array.");
    }
    const JsonFieldReader::Step step = reader.Member("clusters");
    payload.clusters.reserve(clusters->items.size());
    std::size_t index = 0;
    for (const JsonValue& element : clusters->items) {
        const JsonFieldReader::Step cluster = reader.Item(index++);
        if (!ParseNadesCluster(element, payload.clusters.emplace_back(), reader)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string WriteNadesDataRequest(const NadesDataRequest& request) {
    // The map is written even when empty, which gives the members after it something for their
    // leading comma to follow. A map of de_dust2 with nothing else set gives
    // {"map":"de_dust2","source":"official"}.
    std::string out = "{\"map\":\"";
    json::AppendJsonEscaped(out, request.map);
    out.push_back('"');
    AppendRequestMember(out, "source", request.source.empty() ? "official" : request.source);
    // From here on an empty value leaves its member out instead of sending an empty string.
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
    // Written only when true; false is expressed by leaving the member out.
    if (request.bookmarked) {
        out.append(",\"bookmarked\":true");
    }
    out.push_back('}');
    return out;
}

runtime::Status ReadNadesDataResponse(const JsonValue& root, NadesDataResponse& out) {
    // Clears what an earlier read left, so fields missing from this response do not show old
    // values.
    out = NadesDataResponse{};
    JsonFieldReader reader;
    if (root.type != JsonType::Object) {
        FailCodec(reader, "Nades data response must be a JSON object.");
        return reader.TakeStatus();
    }
    const JsonValue* success = FindNadesMember(root, "success");
    if (success == nullptr || success->type != JsonType::Boolean) {
        FailCodecAt(reader, "success", "Nades data response is missing boolean field 'success'.");
        return reader.TakeStatus();
    }
    // False is no fault: the rest of the response is still read, so callers have to test this
    // field besides the returned status, which tells only whether the JSON had the right shape.
    out.success = success->boolean;
    if (!ReadNadesFlag(root, "retryable", out.retryable, reader) ||
        !ReadNadesText(root, "message", out.message, reader) ||
        !ReadNadesText(root, "map", out.map, reader) ||
        !ReadNadesText(root, "mapId", out.mapId, reader) ||
        !ReadNadesText(root, "source", out.source, reader) ||
        !ReadNadesText(root, "targetId", out.targetId, reader) ||
        !ReadNadesText(root, "matchMapId", out.matchMapId, reader) ||
        !ReadNadesText(root, "requestId", out.requestId, reader) ||
        !ReadResponseRound(root, out.round, reader)) {
        return reader.TakeStatus();
    }
    const JsonValue* data = FindNadesMember(root, "data");
    // Without data the read ends here and hasData stays false, even when success is true.
    if (data == nullptr) {
        return {};
    }
    out.hasData = true;
    const JsonFieldReader::Step step = reader.Member("data");
    // The returned bool is dropped because a refusal is already recorded in the reader, and
    // TakeStatus hands it over.
    ParseNadesDataPayload(*data, out.data, reader);
    return reader.TakeStatus();
}

bool ParseNadesDataResponse(std::string_view text, NadesDataResponse& out, std::string& error) {
    out = NadesDataResponse{};
    JsonValue root;
    // The parser's own text goes first; the generic sentence fills in only when it left none.
    if (!JsonValue::Parse(text, root, error)) {
        runtime::AssignErrorIfEmpty(error, "Nades data response JSON is invalid.");
        return false;
    }
    const runtime::Status status = ReadNadesDataResponse(root, out);
    runtime::AssignErrorView(error, status.Message());
    return status.IsOk();
}

bool IsAnswerToAnotherRequest(const JsonValue& root, std::string_view request_id) noexcept {
    const JsonValue* id = root.type == JsonType::Object ? root.FindMember("requestId") : nullptr;
    // A missing or null id cannot be pinned to another request, so the answer is false; an empty
    // string is treated the same below.
    if (id == nullptr || id->type == JsonType::Null) {
        return false;
    }
    // A number or other non-string id counts as foreign, since requests send the id as a string.
    // Strings are compared exactly: with request "a1", an answer for "A1" belongs to another.
    return id->type != JsonType::String ||
           (!id->text.view().empty() && id->text.view() != request_id);
}

bool MatchesNadesMapName(std::string_view responseMap, std::string_view loadedMap) noexcept {
    if (runtime::EqualsIgnoreCase(responseMap, loadedMap)) {
        return true;
    }
    // Only the loaded name is shortened: loaded "de_dust2" is matched by "dust2", but loaded
    // "dust2" is not matched by "de_dust2".
    std::string_view shortName = runtime::TrimWhitespace(loadedMap);
    const std::size_t underscore = shortName.find('_');
    // One to three letters before the first underscore count as a prefix: "cs_office" becomes
    // "office", while "workshop_map" keeps its name, its underscore being at offset 8. Without an
    // underscore find gives npos, which is above 3, so the name stays whole.
    if (underscore >= 1 && underscore <= 3) {
        bool letters = true;
        for (std::size_t i = 0; i < underscore; ++i) {
            const char c = shortName[i];
            // One byte that is not an ASCII letter is enough to keep the name whole, so "a1_x" is
            // not shortened.
            letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        }
        if (letters) {
            shortName.remove_prefix(underscore + 1);
        }
    }
    return runtime::EqualsIgnoreCase(responseMap, shortName);
}

}  // namespace vorelix::nades
