#pragma once
// A click on a Panorama custom HUD, what its subscribers are, and how the click messages a
// client sends are read.
//
// The click message "CCSUsrMsg_CustomHudClicked" (id 390) has `custom_hud_layout` (uint32,
// default 0xFFFFFF: the layout's network handle, a 14-bit entity index with a 10-bit serial
// above it) and `button_id` (string). It arrives directly as message 390, or serialized in the
// `msg_data` of "CSVCMsg_UserMessage" (id 72) whose `msg_type` is 390. Both are reached
// through protobuf reflection only, by field name and kind: a message of another shape is no
// click. A wrapped payload is parsed into a fresh click message made from the prototype that
// the wrapper's own pool and factory hold, so the plug-in carries no generated message code.
//
// Nothing here throws, allocates outside the fresh message, or keeps state; any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace vorelix::ui {

// Handed to subscribers by const reference; `buttonId` views the message, valid during the call.
struct CustomHudClick {
    std::int32_t slot = -1;    // the sender's slot, as the engine's pre-filter object holds it
    std::uint32_t handle = 0;  // the clicked layout's full entity handle
    std::uint64_t mapGeneration = 0;  // the entity system's, at delivery
    std::string_view buttonId;
};

using CustomHudClickCallback = std::function<void(const CustomHudClick&)>;

// One subscription; its HookGroup entry's release clears `active` (any thread).
struct CustomHudClickSubscriber {
    std::atomic<bool> active{true};
    CustomHudClickCallback callback;
};

inline constexpr std::uint32_t kNoPackedLayout = 0xFFFFFF;
inline constexpr std::uint32_t kPackedIndexMask = 0x3FFF;

// Whether `packed` (index in bits 0..13, serial in bits 14..23) names the entity of `handle`
// (serial in bits 15..24): the index is taken as already matched, the serials are compared.
constexpr bool PackedSerialMatches(std::uint32_t packed, std::uint32_t handle) noexcept {
    return ((packed >> 14) & 0x3FF) == ((handle >> 15) & 0x3FF);
}

// The two fields of a click, `button` viewing the message (or the scratch text).
struct CustomHudClickFields {
    std::uint32_t packed = kNoPackedLayout;
    std::string_view button;
};

// What a client message is to the custom HUD.
enum class ClickMessageKind {
    kNone,        // no click: another id, another shape, or a wrapper of another type
    kDirect,      // message 390
    kWrapped,     // message 72 carrying a parsed click
    kUnparsable,  // message 72 with msg_type 390 whose msg_data is no click
};

struct RoutedClickMessage {
    ClickMessageKind kind = ClickMessageKind::kNone;
    CustomHudClickFields fields;  // for kDirect and kWrapped
};

// Reads message `id` with payload `payload`. A wrapped click is parsed into `fresh` (made on
// first need and reused); `scratch` may hold the button text. Both must outlive the use of
// the fields.
RoutedClickMessage ReadClickMessage(std::uint16_t id, const google::protobuf::Message& payload,
                                    std::unique_ptr<google::protobuf::Message>& fresh,
                                    std::string& scratch) noexcept;

// The fields of a "CCSUsrMsg_CustomHudClicked", or false for a message of another shape.
bool ReadClickFields(const google::protobuf::Message& click, std::string& scratch,
                     CustomHudClickFields& fields) noexcept;

// The route word the log lines carry.
constexpr const char* RouteName(ClickMessageKind kind) noexcept {
    return kind == ClickMessageKind::kDirect ? "direct" : "wrapped";
}

}  // namespace vorelix::ui
