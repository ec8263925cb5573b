#include "sim/engine/sim_network_messages.h"

#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "decal_events.pb.h"
#include "sdk/engine_server.h"
#include "user_messages.pb.h"

namespace vorelix::sim::engine {
namespace {

using google::protobuf::DescriptorProto;
using google::protobuf::FieldDescriptor;
using google::protobuf::FieldDescriptorProto;
using google::protobuf::FileDescriptorProto;
using google::protobuf::Message;

constexpr const char* kMessageNames[] = {"CMsgClearWorldDecalsEvent", "CMsgClearEntityDecalsEvent"};

// Index into the pools of each incompatible variant.
std::size_t VariantIndex(SimMessageSchema schema) {
    switch (schema) {
        case SimMessageSchema::kRepeatedField:
            return 0;
        case SimMessageSchema::kSignedField:
            return 1;
        default:
            return 2;
    }
}

// Both messages under their own full names, with the field of `schema` in place of the
// single uint32 "flagstoclear".
FileDescriptorProto IncompatibleFile(SimMessageSchema schema) {
    FileDescriptorProto file;
    file.set_name("vorelix_sim_incompatible_decals_" + std::to_string(VariantIndex(schema)) +
                  ".proto");
    file.set_syntax("proto2");
    for (const char* name : kMessageNames) {
        DescriptorProto* message = file.add_message_type();
        message->set_name(name);
        FieldDescriptorProto* field = message->add_field();
        field->set_number(1);
        field->set_name("flagstoclear");
        field->set_label(FieldDescriptorProto::LABEL_OPTIONAL);
        field->set_type(FieldDescriptorProto::TYPE_UINT32);
        if (schema == SimMessageSchema::kRepeatedField) {
            field->set_label(FieldDescriptorProto::LABEL_REPEATED);
        } else if (schema == SimMessageSchema::kSignedField) {
            field->set_type(FieldDescriptorProto::TYPE_INT32);
        } else {
            field->set_name("flags");
        }
    }
    return file;
}

const Message& GeneratedPrototype(std::int32_t id) {
    if (id == SimNetworkMessages::kTextMsg) {
        return CUserMessageTextMsg::default_instance();
    }
    if (id == SimNetworkMessages::kClearWorldDecals) {
        return CMsgClearWorldDecalsEvent::default_instance();
    }
    return CMsgClearEntityDecalsEvent::default_instance();
}

std::optional<std::uint32_t> ReadFlagsToClear(const Message& message) {
    const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName("flagstoclear");
    if (field == nullptr || field->is_repeated() ||
        field->cpp_type() != FieldDescriptor::CPPTYPE_UINT32) {
        return std::nullopt;
    }
    return message.GetReflection()->GetUInt32(message, field);
}

// A field of `message` by name when it has the type and label given, else null.
const FieldDescriptor* FieldOf(const Message& message, const char* name,
                               FieldDescriptor::CppType type, bool repeated) {
    const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
    if (field == nullptr || field->cpp_type() != type || field->is_repeated() != repeated) {
        return nullptr;
    }
    return field;
}

}  // namespace

void SimNetworkMessages::BindImports(game::GameImportTable& imports) {
    constexpr std::string_view kEngineDll = "engine2.dll";
    imports.Bind(kEngineDll, "CNetworkMessages_DeallocateMessage", &DeallocateMessage);
    imports.Bind(kEngineDll, "CNetworkMessages_FindNetworkMessage", &FindNetworkMessage);
    imports.Bind(kEngineDll, "CNetworkMessages_FindNetworkMessagePartial",
                 &FindNetworkMessagePartial);
    imports.Bind(kEngineDll, "CNetworkMessages_FindNetworkMessageById", &FindNetworkMessageById);
    imports.Bind(kEngineDll, "CNetworkSerializerPB_GetNetMessageInfo", &GetNetMessageInfo);
    imports.Bind(kEngineDll, "CNetworkSerializerPB_GetNetMessageMetadata", &GetNetMessageMetadata);
    imports.Bind(kEngineDll, "CNetworkSerializerPB_AllocateMessage", &AllocateMessage);
    imports.Bind(kEngineDll, "CGameEventSystem_PostEventAbstract", &PostEventAbstract);
}

SimNetworkMessages::SimNetworkMessages(const VirtualTables& tables) {
    networkMessages_ = {tables.networkMessages, this};
    gameEventSystem_ = {tables.gameEventSystem, this};
    const std::int32_t ids[] = {kClearWorldDecals, kClearEntityDecals, kTextMsg};
    for (std::size_t i = 0; i < descriptors_.size(); ++i) {
        DescriptorObject& descriptor = descriptors_[i];
        descriptor.vtable = tables.descriptor;
        descriptor.owner = this;
        descriptor.id = ids[i];
        descriptor.setup.infoId = ids[i];
        descriptor.fullName =
            i < std::size(kMessageNames) ? kMessageNames[i] : "CUserMessageTextMsg";
    }
    descriptors_[2].shortName = "TextMsg";
    for (const SimMessageSchema schema :
         {SimMessageSchema::kRepeatedField, SimMessageSchema::kSignedField,
          SimMessageSchema::kNoField}) {
        auto pool = std::make_unique<google::protobuf::DescriptorPool>();
        if (pool->BuildFile(IncompatibleFile(schema)) == nullptr) {
            throw std::runtime_error("The incompatible decal message variants cannot be built.");
        }
        pools_[VariantIndex(schema)] = std::move(pool);
    }
}

SimNetworkMessages::~SimNetworkMessages() = default;

SimMessageSetup& SimNetworkMessages::Setup(std::int32_t id) {
    DescriptorObject* descriptor = FindDescriptor(id);
    if (descriptor == nullptr) {
        throw std::out_of_range("No simulated network message " + std::to_string(id));
    }
    return descriptor->setup;
}

void SimNetworkMessages::RegisterTextMsg(SimTextMsgRegistration how,
                                         std::function<bool()> registered_yet) {
    SimMessageSetup& setup = Setup(kTextMsg);
    setup = SimMessageSetup{};
    setup.infoId = kTextMsg;
    textMsgRegisteredYet_ = nullptr;
    switch (how) {
        case SimTextMsgRegistration::kRegistered:
            break;
        case SimTextMsgRegistration::kMissing:
            setup.registered = false;
            break;
        case SimTextMsgRegistration::kShortNameOnly:
            setup.fullName = false;
            break;
        case SimTextMsgRegistration::kWrongId:
            setup.infoId = kTextMsg + 1;
            break;
        case SimTextMsgRegistration::kLate:
            setup.registered = false;
            textMsgRegisteredYet_ = std::move(registered_yet);
            break;
    }
}

SimNetworkMessages::DescriptorObject* SimNetworkMessages::Registered(DescriptorObject* descriptor) {
    if (descriptor == nullptr) {
        return nullptr;
    }
    if (!descriptor->setup.registered && descriptor->id == kTextMsg && textMsgRegisteredYet_ &&
        textMsgRegisteredYet_()) {
        descriptor->setup.registered = true;
        textMsgRegisteredYet_ = nullptr;
    }
    return descriptor->setup.registered ? descriptor : nullptr;
}

SimNetworkMessages::DescriptorObject* SimNetworkMessages::FindDescriptor(std::int32_t id) noexcept {
    for (DescriptorObject& descriptor : descriptors_) {
        if (descriptor.id == id) {
            return &descriptor;
        }
    }
    return nullptr;
}

const Message* SimNetworkMessages::Prototype(const DescriptorObject& descriptor) {
    const SimMessageSchema schema = descriptor.setup.schema;
    if (schema == SimMessageSchema::kCompatible || descriptor.id == kTextMsg) {
        return &GeneratedPrototype(descriptor.id);
    }
    if (schema == SimMessageSchema::kOtherMessage) {
        return &GeneratedPrototype(descriptor.id == kClearWorldDecals ? kClearEntityDecals
                                                                      : kClearWorldDecals);
    }
    const std::string& name = GeneratedPrototype(descriptor.id).GetDescriptor()->full_name();
    const google::protobuf::Descriptor* type =
        pools_[VariantIndex(schema)]->FindMessageTypeByName(name);
    return type != nullptr ? factory_.GetPrototype(type) : nullptr;
}

// The slot bodies find their owner through the object the game called them on.

void SimNetworkMessages::DeallocateMessage(void* self, void*, void* instance) {
    SimNetworkMessages& owner = *static_cast<InterfaceObject*>(self)->owner;
    if (owner.live_.erase(instance) == 0) {
        ++owner.strayReleases_;
    }
}

void* SimNetworkMessages::FindNetworkMessage(void* self, const char* full_name) {
    SimNetworkMessages& owner = *static_cast<InterfaceObject*>(self)->owner;
    for (DescriptorObject& descriptor : owner.descriptors_) {
        if (full_name != nullptr && descriptor.setup.fullName &&
            std::strcmp(descriptor.fullName, full_name) == 0) {
            return owner.Registered(&descriptor);
        }
    }
    return nullptr;
}

void* SimNetworkMessages::FindNetworkMessagePartial(void* self, const char* short_name) {
    SimNetworkMessages& owner = *static_cast<InterfaceObject*>(self)->owner;
    for (DescriptorObject& descriptor : owner.descriptors_) {
        if (short_name != nullptr && *descriptor.shortName != '\0' &&
            std::strcmp(descriptor.shortName, short_name) == 0) {
            return owner.Registered(&descriptor);
        }
    }
    return nullptr;
}

void* SimNetworkMessages::FindNetworkMessageById(void* self, std::int32_t id) {
    SimNetworkMessages& owner = *static_cast<InterfaceObject*>(self)->owner;
    return owner.Registered(owner.FindDescriptor(id));
}

const sdk::NetMessageInfo* SimNetworkMessages::GetNetMessageInfo(void* self) {
    auto* descriptor = static_cast<DescriptorObject*>(self);
    if (!descriptor->setup.hasInfo) {
        return nullptr;
    }
    descriptor->info.messageId = descriptor->setup.infoId;
    return &descriptor->info;
}

const sdk::NetMessageMetadata* SimNetworkMessages::GetNetMessageMetadata(void* self) {
    auto* descriptor = static_cast<DescriptorObject*>(self);
    if (!descriptor->setup.hasInfo) {
        return nullptr;
    }
    descriptor->metadata.messageId = static_cast<std::uint16_t>(descriptor->setup.infoId);
    return &descriptor->metadata;
}

void* SimNetworkMessages::AllocateMessage(void* self) {
    auto* descriptor = static_cast<DescriptorObject*>(self);
    SimNetworkMessages& owner = *descriptor->owner;
    const Message* prototype =
        descriptor->setup.allocationFails ? nullptr : owner.Prototype(*descriptor);
    if (prototype == nullptr) {
        return nullptr;
    }
    std::unique_ptr<Message> instance(prototype->New());
    // The game hands the instance out as itself: a Message*, not a pointer to a base.
    void* address = static_cast<Message*>(instance.get());
    owner.live_.emplace(address, std::move(instance));
    ++owner.allocations_;
    return address;
}

void SimNetworkMessages::PostEventAbstract(void* self, std::int32_t split_screen_slot, bool local,
                                           void* filter, void* descriptor, void* instance,
                                           std::uint64_t size) {
    SimNetworkMessages& owner = *static_cast<InterfaceObject*>(self)->owner;
    if (owner.postThrows_) {
        throw std::runtime_error("Simulated posting failure.");
    }
    SimPostedMessage post;
    post.splitScreenSlot = split_screen_slot;
    post.local = local;
    post.size = size;
    if (filter != nullptr) {
        namespace slot = sdk::recipient_filter_slot;
        post.reliable = sdk::CallVirtual<bool>(filter, slot::kIsReliable);
        post.initMessage = sdk::CallVirtual<bool>(filter, slot::kIsInitMessage);
        const auto* mask = sdk::CallVirtual<const std::uint64_t*>(filter, slot::kGetRecipients);
        post.recipients = mask != nullptr ? *mask : 0;
        post.predictedPlayerSlot =
            sdk::CallVirtual<std::int32_t>(filter, slot::kPredictedPlayerSlot);
    }
    for (const DescriptorObject& own : owner.descriptors_) {
        if (&own == descriptor) {
            post.messageId = own.id;
        }
    }
    const auto found = owner.live_.find(instance);
    post.instanceLive = found != owner.live_.end();
    if (post.instanceLive) {
        post.flagsToClear = ReadFlagsToClear(*found->second);
    }
    owner.posts_.Push(post);
    if (post.messageId == kTextMsg) {
        owner.RecordTextMessage(post.recipients, post.instanceLive ? found->second.get() : nullptr);
    }
}

void SimNetworkMessages::RecordTextMessage(std::uint64_t recipients, const Message* instance) {
    SimTextMessage received;
    if (instance != nullptr) {
        const google::protobuf::Reflection& reflection = *instance->GetReflection();
        if (const FieldDescriptor* dest =
                FieldOf(*instance, "dest", FieldDescriptor::CPPTYPE_UINT32, false)) {
            received.dest = reflection.GetUInt32(*instance, dest);
        }
        if (const FieldDescriptor* param =
                FieldOf(*instance, "param", FieldDescriptor::CPPTYPE_STRING, true)) {
            received.params = static_cast<std::size_t>(reflection.FieldSize(*instance, param));
            if (received.params > 0) {
                received.text = reflection.GetRepeatedString(*instance, param, 0);
            }
        }
    }
    for (std::int32_t slot = 0; slot < 64; ++slot) {
        if ((recipients >> slot & 1U) != 0) {
            received.slot = slot;
            textMessages_.Push(received);
        }
    }
}

}  // namespace vorelix::sim::engine
