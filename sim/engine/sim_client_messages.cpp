#include "sim/engine/sim_client_messages.h"

#include "custom_hud.pb.h"

namespace vorelix::sim::engine {
namespace {

constexpr std::string_view kEngineDll = "engine2.dll";

SimClientMessages* LiveClientMessages() noexcept {
    return game::ImportTarget<SimClientMessages>::Current();
}

// The engine's message object: its virtual table, its metadata and its payload.
struct MessageObject {
    const void* const* vtable = nullptr;
    sdk::NetMessageMetadata metadata;
    google::protobuf::Message* payload = nullptr;
};

VORELIX_GAME_CALL void* Nothing(void*) {
    return nullptr;
}

VORELIX_GAME_CALL const sdk::NetMessageMetadata* MetadataOf(void* self) {
    return &static_cast<MessageObject*>(self)->metadata;
}

VORELIX_GAME_CALL google::protobuf::Message* PayloadOf(void* self) {
    return static_cast<MessageObject*>(self)->payload;
}

const void* const kMessageTable[] = {
    reinterpret_cast<const void*>(&Nothing),
    reinterpret_cast<const void*>(&Nothing),
    reinterpret_cast<const void*>(&MetadataOf),
    reinterpret_cast<const void*>(&PayloadOf),
};
static_assert(sdk::client_message_slot::kGetNetMessageMetadata == 2 &&
              sdk::client_message_slot::kGetProtobufMessage == 3);

const void* const kPreFilterTable[] = {reinterpret_cast<const void*>(&Nothing)};

}  // namespace

void SimClientMessages::BindImports(game::GameImportTable& imports) {
    imports.Bind(kEngineDll, "CNetworkMessagePreFilter_FilterMessage", &FilterMessage);
}

SimClientMessages::SimClientMessages(void* filter_message) : entry_(filter_message) {}

bool SimClientMessages::Send(std::int32_t slot, std::uint16_t id,
                             google::protobuf::Message* payload, void* extra) {
    return SendThrough(reinterpret_cast<sdk::FilterMessageFn>(entry_), slot, id, payload, extra);
}

bool SimClientMessages::SendThrough(sdk::FilterMessageFn function, std::int32_t slot,
                                    std::uint16_t id, google::protobuf::Message* payload,
                                    void* extra) {
    sdk::NetworkMessagePreFilter preFilter;
    preFilter.vtable = kPreFilterTable;
    preFilter.playerSlot = slot;
    MessageObject message;
    message.vtable = kMessageTable;
    message.metadata.messageId = id;
    message.payload = payload;
    return function(&preFilter, &message, extra);
}

bool SimClientMessages::SendClick(std::int32_t slot, std::uint32_t packed, std::string_view button,
                                  bool wrapped) {
    CCSUsrMsg_CustomHudClicked click;
    click.set_custom_hud_layout(packed);
    click.set_button_id(std::string(button));
    if (!wrapped) {
        return Send(slot, sdk::client_message_id::kCustomHudClicked, &click);
    }
    return SendWrappedBytes(slot, click.SerializeAsString());
}

bool SimClientMessages::SendWrappedBytes(std::int32_t slot, std::string_view bytes) {
    CSVCMsg_UserMessage wrapper;
    wrapper.set_msg_type(sdk::client_message_id::kCustomHudClicked);
    wrapper.set_msg_data(std::string(bytes));
    return Send(slot, sdk::client_message_id::kUserMessage, &wrapper);
}

VORELIX_GAME_CALL bool SimClientMessages::FilterMessage(void* pre_filter, void* message,
                                                        void* extra) {
    SimClientMessages* live = LiveClientMessages();
    if (live == nullptr) {
        return true;
    }
    FilteredMessage filtered;
    filtered.extra = extra;
    if (pre_filter != nullptr) {
        filtered.slot = static_cast<sdk::NetworkMessagePreFilter*>(pre_filter)->playerSlot;
    }
    if (message != nullptr) {
        const auto* metadata = sdk::CallVirtual<const sdk::NetMessageMetadata*>(
            message, sdk::client_message_slot::kGetNetMessageMetadata);
        filtered.id = metadata != nullptr ? metadata->messageId : 0;
    }
    ++live->filteredCount_;
    if (live->recording_) {
        live->filtered_.Push(filtered);
    }
    return true;
}

}  // namespace vorelix::sim::engine
