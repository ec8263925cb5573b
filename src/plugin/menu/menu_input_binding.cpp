#include "plugin/menu/menu_input_binding.h"

#include <cstddef>

namespace vorelix::plugin {

bool BindMenuInputSlot(ui::MenuInputRouter& router, std::int32_t slot, const void* owner,
                       std::uint64_t generation) noexcept {
    ui::MenuInputSlot& entry = router.slots[static_cast<std::size_t>(slot)];
    // Rebinding the same pawn for the same map writes nothing: its pending keys stay.
    if (entry.owner.load(std::memory_order_acquire) == owner &&
        entry.generation.load(std::memory_order_relaxed) == generation) {
        return false;
    }
    const std::uint64_t bit = std::uint64_t{1} << static_cast<unsigned>(slot);
    // Cleared before the owner is published, so the input hook never matches a half-made entry.
    const void* previous = entry.owner.exchange(nullptr, std::memory_order_acq_rel);
    entry.generation.store(generation, std::memory_order_relaxed);
    entry.lastButtons.store(0, std::memory_order_relaxed);
    entry.pendingInput.store(0, std::memory_order_relaxed);
    router.pendingMask.fetch_and(~bit, std::memory_order_acq_rel);
    entry.owner.store(owner, std::memory_order_release);
    if (previous == nullptr) {
        router.boundCount.fetch_add(1, std::memory_order_acq_rel);
    }
    router.boundMask.fetch_or(bit, std::memory_order_acq_rel);
    return true;
}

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
    if (!found || services == nullptr || request.mapGeneration == 0 ||
        request.mapGeneration != router.generation.load(std::memory_order_acquire)) {
        if (error.empty()) {
            error = kMenuInputBindingFailedText;
        }
        return false;
    }
    BindMenuInputSlot(router, request.slot, services, request.mapGeneration);
    marks[static_cast<std::size_t>(request.slot)] = request.mapGeneration;
    return true;
}

}  // namespace vorelix::plugin
