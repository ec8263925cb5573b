#pragma once
// Commands for the user-command tests: the generated message tree of the simulator, and
// run-time copies of that tree with one field changed (another kind, another label, or gone),
// built in a descriptor pool of their own and instantiated as dynamic messages.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "user_command.pb.h"

namespace vorelix::movement::testing {

using FileProto = google::protobuf::FileDescriptorProto;
using FieldProto = google::protobuf::FieldDescriptorProto;

// The field `field` of message `type` in a copy of the command's file.
inline FieldProto* FindFieldProto(FileProto& file, std::string_view type, std::string_view field) {
    for (auto& message : *file.mutable_message_type()) {
        if (message.name() != type) {
            continue;
        }
        for (auto& candidate : *message.mutable_field()) {
            if (candidate.name() == field) {
                return &candidate;
            }
        }
    }
    ADD_FAILURE() << "no field " << type << "." << field;
    return nullptr;
}

// Changes one field's kind (scalar types only; a message field loses its type name).
inline std::function<void(FileProto&)> Retype(std::string type, std::string field,
                                              FieldProto::Type kind) {
    return [=](FileProto& file) {
        if (FieldProto* proto = FindFieldProto(file, type, field)) {
            proto->set_type(kind);
            proto->clear_type_name();
        }
    };
}

inline std::function<void(FileProto&)> Relabel(std::string type, std::string field,
                                               FieldProto::Label label) {
    return [=](FileProto& file) {
        if (FieldProto* proto = FindFieldProto(file, type, field)) {
            proto->set_label(label);
        }
    };
}

inline std::function<void(FileProto&)> Remove(std::string type, std::string field) {
    return [=](FileProto& file) {
        for (auto& message : *file.mutable_message_type()) {
            if (message.name() != type) {
                continue;
            }
            auto* fields = message.mutable_field();
            for (int index = 0; index < fields->size(); ++index) {
                if (fields->Get(index).name() == field) {
                    fields->DeleteSubrange(index, 1);
                    return;
                }
            }
        }
        ADD_FAILURE() << "no field " << type << "." << field;
    };
}

// The command's message tree with one change. Messages it makes must not outlive it.
class CommandVariant {
  public:
    explicit CommandVariant(const std::function<void(FileProto&)>& change) {
        FileProto file;
        CUserCmdMessage::descriptor()->file()->CopyTo(&file);
        file.set_name("user_command_variant.proto");
        change(file);
        const google::protobuf::FileDescriptor* built = pool_.BuildFile(file);
        EXPECT_NE(built, nullptr);
        type_ = built != nullptr ? built->FindMessageTypeByName("CUserCmdMessage") : nullptr;
    }

    // A dynamic message of the variant holding what `from` holds on the wire (a changed
    // field's bytes become unknown fields).
    std::unique_ptr<google::protobuf::Message> New(const CUserCmdMessage& from) {
        if (type_ == nullptr) {
            return nullptr;
        }
        std::unique_ptr<google::protobuf::Message> message(factory_.GetPrototype(type_)->New());
        EXPECT_TRUE(message->ParseFromString(from.SerializeAsString()));
        return message;
    }

  private:
    google::protobuf::DescriptorPool pool_;
    google::protobuf::DynamicMessageFactory factory_{&pool_};
    const google::protobuf::Descriptor* type_ = nullptr;
};

}  // namespace vorelix::movement::testing
