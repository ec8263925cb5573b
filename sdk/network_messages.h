#pragma once
// The engine's network messages as the system sends them and the simulated server lays them
// out: INetworkMessages ("NetworkMessagesVersion001") slots, the slots of a message descriptor
// and its registered info record, and the posting slot of IGameEventSystem
// ("GameEventSystemServerV001"). Every call is by raw slot number in the game convention, the
// object first.
//
// A message instance (what a descriptor allocates) is, in this build, the protobuf message
// object itself: a google::protobuf::Message*. The system reads and writes it through
// reflection only, so it compiles no generated message code of its own: the one process-wide
// protobuf library holds each .proto file once, registered by whoever owns the messages.

#include <cstddef>
#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

// INetworkMessages.
namespace network_messages_slot {
// (self, descriptor, instance) -> nothing: releases an instance the descriptor allocated.
inline constexpr std::size_t kDeallocateMessage = 9;
// (self, const char* full_name) -> descriptor or null, e.g. "CUserMessageTextMsg".
inline constexpr std::size_t kFindNetworkMessage = 13;
// (self, const char* short_name) -> descriptor or null, e.g. "TextMsg".
inline constexpr std::size_t kFindNetworkMessagePartial = 14;
// (self, int32_t id) -> descriptor or null.
inline constexpr std::size_t kFindNetworkMessageById = 30;
}  // namespace network_messages_slot

// A network message descriptor, as the look-ups of INetworkMessages return it.
namespace network_message_slot {
// (self) -> const NetMessageInfo* or null: the record the message was registered with.
inline constexpr std::size_t kGetNetMessageInfo = 1;
// (self) -> const NetMessageMetadata* or null: the message's metadata.
inline constexpr std::size_t kGetNetMessageMetadata = 2;
// (self) -> instance (google::protobuf::Message*) or null.
inline constexpr std::size_t kAllocateMessage = 6;
}  // namespace network_message_slot

// The registered info record. Only the leading id is read; the engine's own fields follow.
struct NetMessageInfo {
    std::int32_t messageId = 0;
};

// The message metadata record. Only the leading 16-bit id is read.
struct NetMessageMetadata {
    std::uint16_t messageId = 0;
};

// Ids the engine registers its user messages under.
namespace user_message_id {
inline constexpr std::uint16_t kTextMsg = 124;  // "CUserMessageTextMsg", short name "TextMsg"
}  // namespace user_message_id

// IGameEventSystem.
namespace game_event_system_slot {
// (self, int32_t split_screen_slot, bool local, recipient filter, descriptor, instance,
//  uint64_t size) -> nothing. Size 0: the engine sizes the instance itself.
inline constexpr std::size_t kPostEventAbstract = 15;
}  // namespace game_event_system_slot

}  // namespace vorelix::sdk
