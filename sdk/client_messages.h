#pragma once
// The messages a client sends as engine2's network message pre-filter sees them, before the
// game handles them: FilterMessage (pre-filter object, message, a third argument passed on)
// receives each one.
//
// The pre-filter object is the engine's view of the sending client: its player slot sits at a
// fixed place right after its virtual table. The message is the engine's network message
// object: its virtual slots answer the network metadata (whose leading 16-bit id is the message
// id, sdk::NetMessageMetadata) and the protobuf payload (a google::protobuf::Message*, reached
// through reflection only). Every call is by raw slot number in the game convention.

#include <cstddef>
#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

// (pre-filter object, message, third argument) -> whether the engine goes on handling it.
using FilterMessageFn = bool(VORELIX_GAME_CALL*)(void* pre_filter, void* message, void* extra);

// The pre-filter object of one client.
struct NetworkMessagePreFilter {
    const void* const* vtable = nullptr;
    std::int32_t playerSlot = -1;
    std::uint32_t reserved = 0;
};
static_assert(offsetof(NetworkMessagePreFilter, playerSlot) == 8);

// A client's network message.
namespace client_message_slot {
// (self) -> const NetMessageMetadata* or null.
inline constexpr std::size_t kGetNetMessageMetadata = 2;
// (self) -> google::protobuf::Message* or null: the payload.
inline constexpr std::size_t kGetProtobufMessage = 3;
}  // namespace client_message_slot

// Ids of the client messages the system reads.
namespace client_message_id {
inline constexpr std::uint16_t kUserMessage = 72;        // "CSVCMsg_UserMessage"
inline constexpr std::uint16_t kCustomHudClicked = 390;  // "CCSUsrMsg_CustomHudClicked"
}  // namespace client_message_id

}  // namespace vorelix::sdk
