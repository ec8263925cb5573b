/*
 * Turns a start request into one practice index and the values the session keeps with it. The
 * flags are settled first, then the asked practice is looked up, and the refusals come last, so
 * the closing assignments can index `practices` without another test.
 */
#include "preaim/pre_aim_practice_choice.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

namespace vorelix::preaim {
namespace {

// Route n (1-based) as a practice index when the whole text is decimal digits naming 1..count.
std::optional<std::size_t> RouteIndex(std::string_view text, std::size_t count) noexcept {
    if (text.empty()) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::uint64_t route = 0;
    // The digits may still overflow 64 bits; from_chars then reports an error and the route is
    // refused, not wrapped. Leading zeros pass: "007" gives index 6.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), route);
    if (ec != std::errc{} || end != text.data() + text.size() || route == 0 || route > count) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(route - 1);
}

bool FailChoice(std::string_view text, std::string& error) {
    error.assign(text);
    return false;
}

}  // namespace

bool ChoosePreAimPractice(const training::StartTrainingPayload& payload,
                          std::span<const content::PreAimPractice> practices,
                          std::size_t order_next, PreAimPracticeChoice& choice,
                          std::string& error) {
    choice = PreAimPracticeChoice{};
    choice.preview = payload.editorPreview;
    if (payload.editorPreview) {
        choice.autoPractice = true;
    } else if (payload.autoPractice.has_value()) {
        choice.autoPractice = *payload.autoPractice;
    } else {
        choice.autoPractice = !payload.targetId.has_value();
    }

    std::optional<std::size_t> asked;
    // An empty scenarioId counts as absent and lets targetId decide. A non-empty one that matches
    // nothing fails, even beside a valid targetId.
    if (payload.scenarioId.has_value() && !payload.scenarioId->empty()) {
        for (std::size_t i = 0; i < practices.size(); ++i) {
            if (practices[i].id == *payload.scenarioId) {
                asked = i;
                break;
            }
        }
        if (!asked) {
            return FailChoice(kPreAimSceneNotFoundText, error);
        }
    } else if (payload.targetId.has_value()) {
        asked = RouteIndex(*payload.targetId, practices.size());
        if (!asked) {
            return FailChoice(kPreAimRouteOutOfRangeText, error);
        }
    }

    if (payload.editorPreview && !asked) {
        return FailChoice(kPreAimPreviewNeedsSceneText, error);
    }
    // An asked index is already in range, so only the order's own index needs this test; an empty
    // list fails it with 0 >= 0.
    if (!asked && order_next >= practices.size()) {
        return FailChoice(kPreAimRouteOutOfRangeText, error);
    }

    choice.requested = asked.has_value();
    choice.sourcePractice = asked.value_or(order_next);
    // Previewing source index 4 of 9 gives practice 0, count 1 and targetId "1", while scenarioId
    // still comes from index 4.
    choice.practice = payload.editorPreview ? 0 : choice.sourcePractice;
    choice.practiceCount = payload.editorPreview ? 1 : practices.size();
    choice.targetId = std::to_string(choice.practice + 1);
    choice.scenarioId = practices[choice.sourcePractice].id;
    error.clear();
    return true;
}

}  // namespace vorelix::preaim
