// Any bytes as a "start-training" payload: a refusal names its reason and leaves the target as
// it was, and Read's status says the same sentence; an accepted payload, written as
// "training-started" and parsed again, gives back every member that Parse reads and WriteJson
// writes (scenarioSource is never written). The scanner reads a member at the first quoted
// occurrence of its key only: a text value such as "round" written before the member round hides
// it, so such payloads are not parsed back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
