// Any bytes as a "start-training" payload: a refusal names its reason and leaves the target as
// it was, and Read's status says the same sentence; an accepted payload, written as
// "training-started" and parsed again, gives back every member that Parse reads and WriteJson
// writes (scenarioSource is never written). The scanner reads a member at the first quoted
// occurrence of its key only: a text value such as "round" written before the member round hides
// it, so such payloads are not parsed back. Every parsed payload also chooses a Prefire practice
// from three, as it is and as a scene-editor preview, with the order's next taken from the input's
// length (one value past the list included): a refusal is one of the choice's texts, a choice lies
// in the list and names it, and only a scene id or route asks for a practice.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "preaim/pre_aim_practice_choice.h"
#include "training/session/start_training_payload.h"

using vorelix::training::StartTrainingPayload;

namespace {

// True when the first quoted occurrence of every key Parse reads is that member's own key.
bool KeysComeFirst(std::string_view written) {
    for (const std::string_view key :
         {"module", "map", "locale", "source", "scenarioSource", "targetId", "matchMapId",
          "bookmarked", "round", "sprayMode", "trainingMode", "playerRule", "difficulty",
          "botAiDifficulty", "botWeapon", "autoPractice", "scenarioId"}) {
        const std::string quoted = "\"" + std::string(key) + "\"";
        const std::size_t at = written.find(quoted);
        if (at != std::string_view::npos && at + quoted.size() < written.size() &&
            written[at + quoted.size()] != ':') {
            return false;
        }
    }
    return true;
}

void CheckPracticeChoice(const StartTrainingPayload& payload, std::size_t order_next) {
    namespace preaim = vorelix::preaim;
    static const std::array<vorelix::content::PreAimPractice, 3> practices = [] {
        std::array<vorelix::content::PreAimPractice, 3> list;
        list[0].id = "alpha";
        list[1].id = "bravo";
        list[2].id = "charlie";
        return list;
    }();
    preaim::PreAimPracticeChoice choice;
    std::string error = "stale";
    const bool asks = (payload.scenarioId.has_value() && !payload.scenarioId->empty()) ||
                      payload.targetId.has_value();
    if (!preaim::ChoosePreAimPractice(payload, practices, order_next, choice, error)) {
        if (error != preaim::kPreAimSceneNotFoundText &&
            error != preaim::kPreAimRouteOutOfRangeText &&
            error != preaim::kPreAimPreviewNeedsSceneText) {
            std::abort();
        }
        if (!asks && !payload.editorPreview && order_next < practices.size()) {
            std::abort();
        }
        return;
    }
    if (!error.empty() || choice.requested != asks || choice.preview != payload.editorPreview ||
        choice.sourcePractice >= practices.size() ||
        choice.practiceCount != (payload.editorPreview ? 1U : practices.size()) ||
        choice.practice != (payload.editorPreview ? 0U : choice.sourcePractice) ||
        choice.targetId != std::to_string(choice.practice + 1) ||
        choice.scenarioId != practices[choice.sourcePractice].id) {
        std::abort();
    }
    if (!asks && choice.sourcePractice != order_next) {
        std::abort();
    }
    // A route the choice took is digits only naming the practice it chose.
    if (asks && !(payload.scenarioId.has_value() && !payload.scenarioId->empty())) {
        const std::string& route = *payload.targetId;
        if (route.empty() || route.find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(route) != choice.sourcePractice + 1) {
            std::abort();
        }
    }
    const bool auto_expected =
        payload.editorPreview || payload.autoPractice.value_or(!payload.targetId.has_value());
    if (choice.autoPractice != auto_expected) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    StartTrainingPayload target;
    target.module = "Sentinel";
    target.scenarioName = "kept";
    const StartTrainingPayload before = target;
    std::string error;
    StartTrainingPayload read_target = target;
    const vorelix::runtime::Status status = StartTrainingPayload::Read(text, read_target);
    if (!StartTrainingPayload::Parse(text, target, error)) {
        if (error.empty() || !(target == before) || status.IsOk() || status.Message() != error ||
            !(read_target == before)) {
            std::abort();
        }
        return 0;
    }
    if (!status.IsOk() || !(read_target == target)) {
        std::abort();
    }
    if (!error.empty() || target.module.empty() || target.map.empty()) {
        std::abort();
    }
    CheckPracticeChoice(target, size % 4);
    StartTrainingPayload preview = target;
    preview.editorPreview = true;
    CheckPracticeChoice(preview, size % 4);
    const std::string written = StartTrainingPayload::WriteJson(target);
    if (!KeysComeFirst(written)) {
        return 0;
    }
    StartTrainingPayload again;
    if (!StartTrainingPayload::Parse(written, again, error)) {
        std::abort();
    }
    StartTrainingPayload expected = target;
    expected.scenarioSource.reset();
    if (!(again == expected)) {
        std::abort();
    }
    return 0;
}
