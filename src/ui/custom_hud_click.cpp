/*
 * Reads a custom HUD click out of a protobuf message through reflection. ReadClickMessage picks
 * the route from the message id: a direct click goes straight to ReadClickFields, while a user
 * message first passes through ParseWrapped, which parses the inner bytes into the caller's
 * message before the fields are read. SingularField guards the reflection getters. The button
 * comes back as a view, so the payload, the parsed message and the scratch string must stay alive
 * while the fields are used.
 */
#include "ui/custom_hud_click.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "sdk/client_messages.h"

namespace vorelix::ui {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

constexpr std::string_view kClickName = "CCSUsrMsg_CustomHudClicked";
constexpr std::string_view kWrapperName = "CSVCMsg_UserMessage";

// Gives the descriptor only when name, cardinality and kind all agree. Protobuf's reflection
// getters treat a wrong kind or a repeated field as a fatal usage error, so a message of another
// shape has to be turned away here.
const FieldDescriptor* SingularField(const Descriptor& type, std::string_view name,
                                     FieldDescriptor::CppType kind) {
    const FieldDescriptor* field = type.FindFieldByName(std::string(name));
    return field != nullptr && !field->is_repeated() && field->cpp_type() == kind ? field : nullptr;
}

// Message 72 carrying a click: the parsed click in `fresh`, or kUnparsable.
ClickMessageKind ParseWrapped(const Message& wrapper, std::unique_ptr<Message>& fresh) {
    const Descriptor* type = wrapper.GetDescriptor();
    if (type == nullptr || type->full_name() != kWrapperName) {
        return ClickMessageKind::kNone;
    }
    const FieldDescriptor* msgType =
        SingularField(*type, "msg_type", FieldDescriptor::CPPTYPE_INT32);
    const FieldDescriptor* msgData =
        SingularField(*type, "msg_data", FieldDescriptor::CPPTYPE_STRING);
    const google::protobuf::Reflection* reflection = wrapper.GetReflection();
    // The null checks must come before GetInt32. A user message with another inner id is ordinary
    // traffic, so it gives kNone and not a parse failure.
    if (msgType == nullptr || msgData == nullptr ||
        reflection->GetInt32(wrapper, msgType) != sdk::client_message_id::kCustomHudClicked) {
        return ClickMessageKind::kNone;
    }
    if (fresh == nullptr) {
        // The click's prototype from the pool and factory the wrapper's own type comes from.
        const Descriptor* clickType =
            type->file()->pool()->FindMessageTypeByName(std::string(kClickName));
        const Message* prototype = clickType != nullptr
                                       ? reflection->GetMessageFactory()->GetPrototype(clickType)
                                       : nullptr;
        if (prototype == nullptr) {
            return ClickMessageKind::kUnparsable;
        }
        fresh.reset(prototype->New());
    }
    // A local scratch is enough because parsing copies the bytes. ParseFromString also clears the
    // message first, so a reused `fresh` keeps nothing of an earlier click.
    std::string scratch;
    const std::string& data = reflection->GetStringReference(wrapper, msgData, &scratch);
    return fresh->ParseFromString(data) ? ClickMessageKind::kWrapped
                                        : ClickMessageKind::kUnparsable;
}

}  // namespace

bool ReadClickFields(const Message& click, std::string& scratch,
                     CustomHudClickFields& fields) noexcept {
    const Descriptor* type = click.GetDescriptor();
    if (type == nullptr || type->full_name() != kClickName) {
        return false;
    }
    const FieldDescriptor* layout =
        SingularField(*type, "custom_hud_layout", FieldDescriptor::CPPTYPE_UINT32);
    const FieldDescriptor* button =
        SingularField(*type, "button_id", FieldDescriptor::CPPTYPE_STRING);
    if (layout == nullptr || button == nullptr) {
        return false;
    }
    // A layout the client left out is no failure: the getter then returns the field's default.
    const google::protobuf::Reflection* reflection = click.GetReflection();
    fields.packed = reflection->GetUInt32(click, layout);
    fields.button = reflection->GetStringReference(click, button, &scratch);
    return true;
}

RoutedClickMessage ReadClickMessage(std::uint16_t id, const Message& payload,
                                    std::unique_ptr<Message>& fresh,
                                    std::string& scratch) noexcept {
    RoutedClickMessage routed;
    try {
        if (id == sdk::client_message_id::kCustomHudClicked) {
            if (ReadClickFields(payload, scratch, routed.fields)) {
                routed.kind = ClickMessageKind::kDirect;
            }
        } else if (id == sdk::client_message_id::kUserMessage) {
            routed.kind = ParseWrapped(payload, fresh);
            // The inner message parsed but lacks the expected fields. `routed.fields` still holds
            // its defaults, since ReadClickFields writes only after both look-ups succeed.
            if (routed.kind == ClickMessageKind::kWrapped &&
                !ReadClickFields(*fresh, scratch, routed.fields)) {
                routed.kind = ClickMessageKind::kUnparsable;
            }
        }
    } catch (...) {
        // Only allocation fails here; a click that cannot be read is no click.
        return {};
    }
    return routed;
}

}  // namespace vorelix::ui
