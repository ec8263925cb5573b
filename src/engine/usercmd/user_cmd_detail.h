#pragma once
// What the files of UserCmd share: the kind rules of a field, the checked lookup, the lookup
// through a field slot (user_cmd_field_slot.h) and the slot writers' message targets.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <array>
#include <string>
#include <string_view>

#include "engine/usercmd/user_cmd_field_slot.h"

namespace vorelix::movement::detail {

// What an accessor demands of the field it found, and its sentence when the field is
// something else (or the message has no reflection).
struct FieldKind {
    google::protobuf::FieldDescriptor::CppType type;
    bool repeated;
    std::string_view text;
};

using CppType = google::protobuf::FieldDescriptor::CppType;

inline constexpr std::string_view kInvalidMessage = "UserCmd protobuf message address is invalid.";
// The three words of the button state message, and the axes of a vector message.
inline constexpr std::array<std::string_view, 3> kButtonWordFields = {
    "buttonstate1", "buttonstate2", "buttonstate3"};
inline constexpr std::array<std::string_view, 3> kVectorAxisFields = {"x", "y", "z"};

inline constexpr FieldKind kNestedField{CppType::CPPTYPE_MESSAGE, false,
                                        "UserCmd protobuf nested field has an unexpected type."};
inline constexpr FieldKind kFloatField{CppType::CPPTYPE_FLOAT, false,
                                       "UserCmd protobuf float field has an unexpected type."};
inline constexpr FieldKind kInt32Field{CppType::CPPTYPE_INT32, false,
                                       "UserCmd protobuf int32 field has an unexpected type."};
inline constexpr FieldKind kUInt32Field{CppType::CPPTYPE_UINT32, false,
                                        "UserCmd protobuf uint32 field has an unexpected type."};
inline constexpr FieldKind kUInt64Field{CppType::CPPTYPE_UINT64, false,
                                        "UserCmd protobuf uint64 field has an unexpected type."};
inline constexpr FieldKind kBoolField{CppType::CPPTYPE_BOOL, false,
                                      "UserCmd protobuf bool field has an unexpected type."};
inline constexpr FieldKind kInputHistoryList{CppType::CPPTYPE_MESSAGE, true,
                                             "UserCmd input_history field has an unexpected type."};
inline constexpr FieldKind kSubtickMovesList{CppType::CPPTYPE_MESSAGE, true,
                                             "UserCmd subtick_moves field has an unexpected type."};

// The field `name` of `message` when it is of `kind`, with the message's reflection in
// `reflection`; otherwise null with the lookup's sentence or kind.text in `error`.
const google::protobuf::FieldDescriptor* FindFieldOfKind(
    const google::protobuf::Message& message, std::string_view name, const FieldKind& kind,
    const google::protobuf::Reflection*& reflection, std::string& error) noexcept;

using FieldSlot = UserCmdFieldSlot;

// FieldOfSlot's lookup by name (FindFieldOfKind, with its sentences), which refills the slot.
const google::protobuf::FieldDescriptor* LookUpSlotField(FieldSlot& slot,
                                                         const google::protobuf::Message& message,
                                                         const google::protobuf::Descriptor* type,
                                                         std::string_view name,
                                                         const FieldKind& kind,
                                                         std::string& error) noexcept;

// The field `name` of `message` when it is of `kind`: from `slot` when the slot still names it
// on `type`, else by name. `type` and `reflection` are the message's (taken once by the caller,
// from the message or from the field that holds it); null ones always look up by name. Inline:
// the check on the live type is the cost of every access.
inline const google::protobuf::FieldDescriptor* FieldOfSlot(
    FieldSlot& slot, const google::protobuf::Message& message,
    const google::protobuf::Descriptor* type, const google::protobuf::Reflection* reflection,
    std::string_view name, const FieldKind& kind, std::string& error) noexcept {
    if (type != nullptr && reflection != nullptr && slot.type == type &&
        slot.index < type->field_count()) {
        const google::protobuf::FieldDescriptor* field = type->field(slot.index);
        if (field->number() == slot.number && field->cpp_type() == kind.type &&
            field->is_repeated() == kind.repeated) {
            return field;
        }
    }
    return LookUpSlotField(slot, message, type, name, kind, error);
}

// A message read or written with its type and reflection, taken once for the fields it holds
// (the type from the field that holds it, when it is a nested message).
template <class M>
struct MessageTarget {
    M* message = nullptr;
    const google::protobuf::Descriptor* type = nullptr;
    const google::protobuf::Reflection* reflection = nullptr;
};
using ReadTarget = MessageTarget<const google::protobuf::Message>;
using WriteTarget = MessageTarget<google::protobuf::Message>;

template <class M>
MessageTarget<M> TargetOf(M& message) noexcept {
    return {&message, message.GetDescriptor(), message.GetReflection()};
}

// The field `name` of `target` when it is of `kind`, through `slot` (FieldOfSlot).
template <class M>
const google::protobuf::FieldDescriptor* TargetField(FieldSlot& slot,
                                                     const MessageTarget<M>& target,
                                                     std::string_view name, const FieldKind& kind,
                                                     std::string& error) noexcept {
    return FieldOfSlot(slot, *target.message, target.type, target.reflection, name, kind, error);
}

// The non-repeated message field `name` of `target` (its default instance when unset) into
// `nested`, with the field in `field`; false with the lookup's sentence.
bool TargetNested(FieldSlot& slot, const ReadTarget& target, std::string_view name,
                  const google::protobuf::FieldDescriptor*& field, ReadTarget& nested,
                  std::string& error) noexcept;
// The non-repeated message field `name` of `target`, made when unset, into `nested`; false with
// the lookup's sentence, or kNestedField's when it cannot be made.
bool MutableTargetNested(FieldSlot& slot, const WriteTarget& target, std::string_view name,
                         WriteTarget& nested, std::string& error) noexcept;

template <class T>
using TargetSetter = void (google::protobuf::Reflection::*)(
    google::protobuf::Message*, const google::protobuf::FieldDescriptor*, T) const;

// The scalar field `name` of `target`, of `kind`, set to `value` with `set`.
template <class T>
bool SetTargetField(FieldSlot& slot, const WriteTarget& target, std::string_view name,
                    const FieldKind& kind, TargetSetter<T> set, T value,
                    std::string& error) noexcept {
    const google::protobuf::FieldDescriptor* field = TargetField(slot, target, name, kind, error);
    if (field == nullptr) {
        return false;
    }
    (target.reflection->*set)(target.message, field, value);
    return true;
}

}  // namespace vorelix::movement::detail
