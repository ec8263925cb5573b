// Any bytes as a scene library answer, the operation taken from the first byte. No crash. A taken
// answer keeps every rule of its operation: list rows with a sound id, a name without control
// bytes and a linked draft name or none; extract and preview naming a local draft name and the
// requested scene; a plan with a lower-case token and only known actions; import and batch rows
// within their bound.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dev/kit/editor_library_answers.h"
#include "dev/kit/editor_scene_file.h"
#include "json/json_value.h"

namespace {

namespace d = vorelix::dev;

// Calls abort instead of using assert, so a broken rule still stops the run in a build with
// NDEBUG, and the fuzzer keeps the input that caused it.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The order is part of the input format, since the first byte indexes this array: moving or adding
// an entry changes which operation a saved input exercises.
constexpr std::array<std::string_view, 7> kAuthoringFuzzOperations = {
    "list", "extract", "preview", "plan", "import", "batch", "release"};

// The cast to unsigned matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be
// negative, compare below 0x20 and count as a control byte.
bool AuthoringFuzzHasControlByte(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The modulo keeps every first byte in range: 9 % 7 = 2 picks "preview".
    const std::string_view operation =
        kAuthoringFuzzOperations[data[0] % kAuthoringFuzzOperations.size()];
    // A one-byte input gives an empty payload, which the reader must also survive.
    const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
    vorelix::json::JsonValue root;
    std::string error;
    if (!d::ReadLibraryAnswer(payload, root, error)) {
        Check(!error.empty());
        return 0;
    }
    // Only run to show that it does not crash on a root that was read; there is no expectation
    // about its result.
    static_cast<void>(d::ReadLibraryAnswerIdentity(root));
    const std::string_view code = d::LibraryAnswerErrorCode(root);
    // Checked before the answer is parsed, so one of these four codes must come back even for a
    // root that states no error.
    Check(code == "conflict" || code == "busy" || code == "unavailable" || code == "invalid");
    const d::LibraryAnswerRequest request{"r1", operation, "official/a", "prefire", "de_dust2"};
    d::AuthoringAnswer answer;
    if (!d::ParseAuthoringAnswer(root, request, answer, error)) {
        Check(!error.empty());
        // A refused answer may still hold rows, but the bound applies to them too.
        Check(answer.syncRows.size() <= d::kMaxLibrarySyncRows);
        return 0;
    }
    if (operation == "list") {
        Check(answer.scenes.size() <= d::kMaxLibraryAnswerRows);
        for (const d::LibrarySceneRow& row : answer.scenes) {
            Check(d::IsOfficialSceneIdText(row.id));
            Check(row.name.size() <= d::kMaxLibrarySceneNameBytes &&
                  !AuthoringFuzzHasControlByte(row.name));
            Check(row.draftId.empty() || d::IsSceneFileNameText(row.draftId));
        }
    } else if (operation == "extract" || operation == "preview") {
        Check(d::IsSceneFileNameText(answer.sceneId));
        Check(answer.targetId == request.scene);
        Check(answer.targetName.size() <= d::kMaxLibrarySceneNameBytes &&
              !AuthoringFuzzHasControlByte(answer.targetName));
    } else if (operation == "plan") {
        Check(answer.plan.planToken.size() == d::kPlanTokenLength &&
              answer.plan.planToken.find_first_not_of("0123456789abcdef") == std::string::npos);
        // A plan may hold as many rows as both limits together, unlike the sync rows below.
        Check(answer.plan.rows.size() <= d::kMaxLibrarySyncRows + d::kMaxLibraryAnswerRows);
        for (const d::SyncPlanRow& row : answer.plan.rows) {
            Check(row.action == "ADD" || row.action == "UPDATE" || row.action == "SKIP" ||
                  row.action == "CONFLICT" || row.action == "DELETE_REPLAY");
            Check(row.source.size() <= d::kMaxSyncPreviewRowText &&
                  row.target.size() <= d::kMaxSyncPreviewRowText);
        }
    } else {
        // "release" also lands here and would abort, so the parser has to refuse every answer to
        // it.
        Check(operation == "import" || operation == "batch");
        Check(answer.syncRows.size() <= d::kMaxLibrarySyncRows);
        for (const d::LibrarySyncRow& row : answer.syncRows) {
            // "CONFLICT" and "DELETE_REPLAY" are allowed in a plan but not in these result rows.
            Check(row.action == "ADD" || row.action == "UPDATE" || row.action == "SKIP");
        }
        // Each name must be a single path component on one line: "a/b" fails on the slash.
        for (const std::string& name : answer.removedReplays) {
            Check(!name.empty() && name.size() <= d::kMaxRemovedReplayNameBytes &&
                  name.find_first_of("/\\\r\n") == std::string::npos);
        }
    }
    return 0;
}
