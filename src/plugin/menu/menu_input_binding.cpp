/*
 * Ties one player's slot in the menu input router to a movement-services object and marks it with
 * the map generation. The request, the look-up and the generation are checked first, so a refusal
 * leaves router and marks untouched.
 */
#include "plugin/menu/menu_input_binding.h"

#include <cstddef>

namespace vorelix::plugin {

bool BindHubMenuInput(ui::MenuInputRouter& router, MenuInputMarks& marks,
                      const HubBindingRequest& request, std::string& error) {
    error.clear();
    if (!request.mapActive || request.bot || request.slot < 0 ||
        request.slot >= ui::MenuInputRouter::kSlotCount) {
        error = kMenuInputPlayerRequiredText;
        return false;
    }
    void* services = nullptr;
    const bool found = request.lookupServices && request.lookupServices(services, error);
    // Generation 0 is refused because a mark of 0 means unbound.
    if (!found || services == nullptr || request.mapGeneration == 0 ||
        request.mapGeneration != router.Generation()) {
        if (error.empty()) {
            error = kMenuInputBindingFailedText;
        }
        return false;
    }
    router.BindSlot(request.slot, services);
    marks[static_cast<std::size_t>(request.slot)] = request.mapGeneration;
    return true;
}

}  // namespace vorelix::plugin
