#pragma once
// SimClientMessages: the messages clients send, as engine2 receives them.
//
// Every message a client sends passes engine2's network message pre-filter: Send makes the
// engine's pre-filter object for the client (its player slot, sdk/client_messages.h) and the
// engine's message object (its network metadata with the id, and the protobuf payload) and
// calls FilterMessage's entry in the image (where the plug-in's hook sits) with them and a
// third argument, so a hook sees the simulator's messages as the engine's. The function's body
// (bound by BindImports, serving the live one) is the engine's own handling: it records what
// reached it (slot, id and third argument exactly as passed) and answers true.
//
// The click messages are our own .proto's (sdk/custom_hud.proto), generated into the simulator
// alone: SendClick sends "CCSUsrMsg_CustomHudClicked" (id 390) directly or serialized into a
// "CSVCMsg_UserMessage" (id 72) whose msg_type is 390; SendWrappedBytes sends a wrapper whose
// msg_data are any bytes.
//
// One at a time (the bound function carries no context); game thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/client_messages.h"
#include "sdk/game_abi.h"
#include "sdk/network_messages.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace vorelix::sim::engine {

struct FilteredMessage {
    std::int32_t slot = -1;  // as the pre-filter object held it
    std::uint16_t id = 0;    // from the message's metadata; 0 without one
    void* extra = nullptr;
};

class SimClientMessages {
  public:
    // The third argument Send passes unless told otherwise.
    static constexpr std::uintptr_t kDefaultExtra = 0x5A5A;

    static void BindImports(game::GameImportTable& imports);

    // `filter_message` is the image's FilterMessage entry.
    explicit SimClientMessages(void* filter_message);
    SimClientMessages(const SimClientMessages&) = delete;
    SimClientMessages& operator=(const SimClientMessages&) = delete;

    // Sends `payload` as message `id` from the client in `slot` through the image's entry; the
    // answer the engine's handling (or a hook) gave.
    bool Send(std::int32_t slot, std::uint16_t id, google::protobuf::Message* payload,
              void* extra = reinterpret_cast<void*>(kDefaultExtra));
    // The same through `function` (the engine's own function behind a hook, for comparisons).
    bool SendThrough(sdk::FilterMessageFn function, std::int32_t slot, std::uint16_t id,
                     google::protobuf::Message* payload,
                     void* extra = reinterpret_cast<void*>(kDefaultExtra));
    // A click on the layout of network handle `packed` with `button`: message 390, or with
    // `wrapped` serialized into message 72.
    bool SendClick(std::int32_t slot, std::uint32_t packed, std::string_view button, bool wrapped);
    // Message 72 with msg_type 390 and `bytes` as its msg_data.
    bool SendWrappedBytes(std::int32_t slot, std::string_view bytes);

    // The engine's handling, in the order it ran.
    const std::vector<FilteredMessage>& Filtered() const noexcept { return filtered_.Newest(); }
    // False: handled messages are counted, not recorded (for long runs).
    void SetRecording(bool recording) noexcept { recording_ = recording; }
    std::uint64_t FilteredCount() const noexcept { return filteredCount_; }
    void ClearRecords() { filtered_.Clear(); }
    void* Entry() const noexcept { return entry_; }

  private:
    static VORELIX_GAME_CALL bool FilterMessage(void* pre_filter, void* message, void* extra);

    void* entry_;
    server::BoundedRecords<FilteredMessage> filtered_;
    bool recording_ = true;
    std::uint64_t filteredCount_ = 0;
    game::ImportTarget<SimClientMessages> imports_{*this,
                                                   "Another client message filter is running."};
};

}  // namespace vorelix::sim::engine
