// Any text as the bot hide-position document: the JSON reader, then the document's own checks.
// A refusal is one of the document's sentences (a pose's carries the map and the pose reader's
// sentence); an accepted document gives one entry per map, each a valid, case-unique name with
// a pose that reads back the same from its own text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "runtime/text_trim.h"
#include "training/services/bot_hide_position_store.h"

namespace {

using vorelix::training::BotHidePosition;
using vorelix::training::BotHidePositionStore;
using vorelix::training::TrainingPose;

bool IsDocumentSentence(std::string_view error) {
    constexpr std::string_view kSentences[] = {
        "Training Bot hide-position root must be an object.",
        "Training Bot hide-position version must be 1.",
        "Training Bot hide-position data contains no maps.",
        "Training Bot hide-position map must be an object.",
        "Training Bot hide-position map or hidePosition is invalid.",
        "Training Bot hide-position map is duplicated.",
        "Training Bot hide-position failure.",
    };
    for (const std::string_view sentence : kSentences) {
        if (error == sentence) {
            return true;
        }
    }
    constexpr std::string_view kPosePrefix = "Training Bot hide-position pose is invalid for ";
    return error.starts_with(kPosePrefix) && error.find(": Training pose ") != std::string::npos;
}

bool IsMapName(std::string_view name) {
    if (name.empty() || name.size() > vorelix::training::kBotHidePositionMapNameMax) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_')) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vorelix::json::JsonValue root;
    std::string error;
    if (!vorelix::json::JsonValue::Parse(text, root, error)) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    BotHidePositionStore store;
    if (!vorelix::training::ParseBotHidePositions(root, store, error)) {
        if (!IsDocumentSentence(error)) {
            std::abort();
        }
        return 0;
    }
    const vorelix::json::JsonValue* maps = root.FindMember("maps");
    if (!error.empty() || maps == nullptr || store.Entries().size() != maps->items.size() ||
        store.Loaded()) {
        std::abort();
    }
    for (std::size_t i = 0; i < store.Entries().size(); ++i) {
        const BotHidePosition& entry = store.Entries()[i];
        if (!IsMapName(entry.map)) {
            std::abort();
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (vorelix::runtime::EqualsIgnoreCase(store.Entries()[j].map, entry.map)) {
                std::abort();
            }
        }
        TrainingPose again;
        if (!vorelix::training::ParseTrainingPose(entry.pose.text, again, error) ||
            !(again == entry.pose)) {
            std::abort();
        }
    }
    return 0;
}
