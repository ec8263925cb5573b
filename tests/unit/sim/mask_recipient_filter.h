#pragma once
// A recipient filter for any set of player slots, laid out as the engine reads one: the tests
// that post user messages to the simulated engine hand it `MaskFilter{kMaskFilterTable, mask}`.

#include <cstdint>

#include "sdk/game_abi.h"
#include "sdk/network_messages.h"

namespace vorelix::testing {

struct MaskFilter {
    const void* const* vtable;
    std::uint64_t recipients;
};

namespace mask_filter_detail {
inline void VORELIX_GAME_CALL Destroy(void*) {}
inline bool VORELIX_GAME_CALL No(void*) {
    return false;
}
inline const std::uint64_t* VORELIX_GAME_CALL Recipients(void* self) {
    return &static_cast<MaskFilter*>(self)->recipients;
}
inline std::int32_t VORELIX_GAME_CALL NoSlot(void*) {
    return -1;
}
}  // namespace mask_filter_detail

inline const void* const kMaskFilterTable[sdk::recipient_filter_slot::kCount] = {
    reinterpret_cast<const void*>(&mask_filter_detail::Destroy),
    reinterpret_cast<const void*>(&mask_filter_detail::No),
    reinterpret_cast<const void*>(&mask_filter_detail::No),
    reinterpret_cast<const void*>(&mask_filter_detail::Recipients),
    reinterpret_cast<const void*>(&mask_filter_detail::NoSlot)};

}  // namespace vorelix::testing
