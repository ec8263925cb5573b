#include "engine/server/single_recipient_filter.h"

#include <cstddef>

#include "sdk/engine_server.h"

namespace vorelix::engine {
namespace {

// The engine reads the filter through these; the object is the caller's, so the destructor
// slot has nothing to free.
void VORELIX_GAME_CALL Destroy(void*) {}
bool VORELIX_GAME_CALL IsReliable(void*) {
    return true;
}
bool VORELIX_GAME_CALL IsInitMessage(void*) {
    return false;
}
const std::uint64_t* VORELIX_GAME_CALL GetRecipients(void* self) {
    return static_cast<const SingleRecipientFilter*>(self)->RecipientMask();
}
std::int32_t VORELIX_GAME_CALL PredictedPlayerSlot(void*) {
    return -1;
}

const void* const kFilterTable[sdk::recipient_filter_slot::kCount] = {
    reinterpret_cast<const void*>(&Destroy), reinterpret_cast<const void*>(&IsReliable),
    reinterpret_cast<const void*>(&IsInitMessage), reinterpret_cast<const void*>(&GetRecipients),
    reinterpret_cast<const void*>(&PredictedPlayerSlot)};

}  // namespace

SingleRecipientFilter::SingleRecipientFilter(std::uint32_t slot) noexcept
    : vtable_(kFilterTable), recipients_(slot < 64 ? std::uint64_t{1} << slot : 0) {
    static_assert(sizeof(SingleRecipientFilter) == 16);
}

}  // namespace vorelix::engine
