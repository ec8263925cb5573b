#pragma once
// ChoosePreAimPractice: which practice a Prefire start runs, read from the start payload and the
// practices loaded for its map.
//
//   - a non-empty scenarioId asks for the first practice whose id equals it;
//   - else a targetId asks for route n: the whole text a decimal number (digits only, no sign,
//     no blank) with 1 <= n <= the number of practices;
//   - else nothing is asked and the order's next practice runs.
// Automatic practice is on in scene-editor preview; otherwise it is the payload's autoPractice
// when given, else on exactly when no targetId is given. A preview must ask for a practice and
// then keeps that one alone (the session's list is cut down to it, so its index there is 0).
//
// The caller starts its order with the asked practice (`requested`), so that the order's first
// step is the one chosen; `order_next` is read only when nothing is asked. Pure; any thread.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "content/scenario/prefire_scene.h"
#include "training/session/start_training_payload.h"

namespace vorelix::preaim {

inline constexpr std::string_view kPreAimSceneNotFoundText =
    "Requested Prefire scene was not found in the selected data source.";
inline constexpr std::string_view kPreAimRouteOutOfRangeText =
    "Prefire targetId is outside the embedded route range.";
inline constexpr std::string_view kPreAimPreviewNeedsSceneText =
    "Scene Editor preview requires a selected Prefire scene.";

struct PreAimPracticeChoice {
    // The practice in the list the session keeps (0 in preview, where that list is the chosen
    // practice alone).
    std::size_t practice = 0;
    // The same practice in the list given.
    std::size_t sourcePractice = 0;
    // How many practices the session keeps: 1 in preview, else all.
    std::size_t practiceCount = 0;
    // A scenarioId or targetId asked for the practice; the order then starts with it.
    bool requested = false;
    bool preview = false;
    bool autoPractice = true;
    // `practice` + 1 in decimal: the route the kept request names.
    std::string targetId;
    // The chosen practice's id.
    std::string scenarioId;
};

// The choice, or false with one of the three texts above in `error` (`choice` then
// unspecified). `order_next` indexes `practices`; outside it (or an empty list when nothing is
// asked) gives the route-range text. Clears `error` on success. Lets std::bad_alloc pass.
bool ChoosePreAimPractice(const training::StartTrainingPayload& payload,
                          std::span<const content::PreAimPractice> practices,
                          std::size_t order_next, PreAimPracticeChoice& choice, std::string& error);

}  // namespace vorelix::preaim
