/*
 * Builds the JSON text and the ids of requests to the scene library, and checks the scene argument
 * of authoring requests. The payload is put together in one pass, where the operation decides
 * which optional members follow the four common ones. Nothing is checked while building, so a
 * caller has to ask IsLibraryAuthoringRequest first. The functions share no state; the clock value
 * and the counter come from the caller.
 */
#include "dev/kit/editor_library_requests.h"

#include "content/local_scene_store.h"
#include "dev/kit/editor_scene_file.h"
#include "json/json_writer.h"

namespace vorelix::dev {
namespace {

// Appends `,"key":` and the value as a JSON string literal.
void AppendLibraryRequestMember(std::string& out, std::string_view key, std::string_view value) {
    // The leading comma means this cannot write the first member; "requestId" is therefore written
    // by hand after the opening brace.
    out += ',';
    out += json::JsonQuoteString(key);
    out += ':';
    out += json::JsonQuoteString(value);
}

std::string LibraryRequestIdOf(std::string_view prefix, std::int64_t steadyNs,
                               std::uint64_t counter) {
    std::string id(prefix);
    id += std::to_string(steadyNs);
    // The dash keeps the two numbers apart: 1 and 23 give "1-23", 12 and 3 give "12-3". The
    // counter separates requests made at the same clock reading.
    id += '-';
    id += std::to_string(counter);
    return id;
}

}  // namespace

std::string BuildLibraryRequestPayload(const LibraryRequestFields& fields) {
    const bool status = fields.operation == kLibraryStatusOperation;
    const bool release = fields.operation == kLibraryReleaseOperation;
    std::string payload = "{\"requestId\":";
    payload += json::JsonQuoteString(fields.requestId);
    AppendLibraryRequestMember(payload, "operation", fields.operation);
    AppendLibraryRequestMember(payload, "module", fields.module);
    AppendLibraryRequestMember(payload, "map", fields.map);
    // A release ends here, so a dataset, scene or token set in `fields` is not written.
    if (release) {
        AppendLibraryRequestMember(payload, "previewId", fields.previewId);
        payload += '}';
        return payload;
    }
    if (!fields.dataset.empty()) {
        AppendLibraryRequestMember(payload, "dataset", fields.dataset);
    }
    if (!status && !fields.scene.empty()) {
        AppendLibraryRequestMember(payload, "scene", fields.scene);
    }
    // Unlike dataset and scene, the token and the authoring id are written for their operation
    // even when empty.
    if (fields.operation == kLibraryBatchOperation) {
        AppendLibraryRequestMember(payload, "planToken", fields.planToken);
    }
    if (fields.operation == kLibraryImportOperation) {
        AppendLibraryRequestMember(payload, "authoringId", fields.authoringId);
    }
    payload += '}';
    return payload;
}

std::string LibraryAuthoringRequestId(std::int64_t steadyNs, std::uint64_t counter) {
    return LibraryRequestIdOf({}, steadyNs, counter);
}

std::string LibraryStatusRequestId(std::int64_t steadyNs, std::uint64_t counter) {
    return LibraryRequestIdOf("status-", steadyNs, counter);
}

std::string LibraryReleaseRequestId(std::string_view previewId) {
    // Made from the preview id alone, so releasing the same preview twice gives the same request
    // id.
    std::string id = "release-";
    id += previewId;
    return id;
}

bool IsLibraryAuthoringRequest(std::string_view operation, std::string_view scene) noexcept {
    if (operation == kLibraryExtractOperation || operation == kLibraryPreviewOperation) {
        return IsOfficialSceneIdText(scene);
    }
    if (operation == kLibraryImportOperation) {
        return content::IsSafeSceneName(scene);
    }
    // For these three the scene is not looked at. "status", "release" and unknown words give
    // false.
    return operation == kLibraryListOperation || operation == kLibraryPlanOperation ||
           operation == kLibraryBatchOperation;
}

}  // namespace vorelix::dev
