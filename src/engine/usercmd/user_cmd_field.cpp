// Field lookup with the per-thread cache and the typed accessors of UserCmd (user_cmd.h).
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::movement {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using runtime::AssignErrorView;

struct CachedField {
    const Descriptor* type;
    // Where the caller's name text was when the entry was made: callers pass the same literal
    // each time, which saves comparing characters. Never read through; a different name at the
    // same address is caught by the check against the live type.
    const char* namePointer;
    std::string name;
    int index;
};

// Appended to, never pruned: a command's message tree has a few dozen names. Freed when the
// thread ends. The hints map a hash of {type, name pointer} to an entry (index + 1), so that a
// lookup with a literal name usually goes straight to its entry.
struct FieldCache {
    std::vector<CachedField> entries;
    std::array<std::uint32_t, 256> hints{};
};
thread_local FieldCache tFieldCache;

std::size_t HintSlot(const Descriptor* type, std::string_view name) noexcept {
    std::uint64_t hash = reinterpret_cast<std::uintptr_t>(type) ^
                         reinterpret_cast<std::uintptr_t>(name.data()) * 0x9E3779B97F4A7C15ULL;
    hash ^= hash >> 29;
    return static_cast<std::size_t>(hash & 255);
}

bool Matches(const CachedField& entry, const Descriptor* type, std::string_view name) noexcept {
    return entry.type == type && entry.name.size() == name.size() &&
           (entry.namePointer == name.data() ||
            std::char_traits<char>::compare(entry.name.data(), name.data(), name.size()) == 0);
}

// A hit is checked against the live type: a type whose pool was destroyed can leave an entry
// behind, and a new type may then be built at the same address. The entry's field is taken from
// the caller's type by index, never from a stored pointer, and only when the name still
// matches; otherwise the entry is refreshed.
const FieldDescriptor* FromEntry(CachedField& entry, const Descriptor* type, std::string_view name,
                                 CachedField*& stale) noexcept {
    if (entry.index < type->field_count()) {
        const FieldDescriptor* field = type->field(entry.index);
        if (field->name() == name) {
            return field;
        }
    }
    stale = &entry;
    return nullptr;
}

const FieldDescriptor* FindCached(FieldCache& cache, const Descriptor* type, std::string_view name,
                                  CachedField*& stale) noexcept {
    std::uint32_t& hint = cache.hints[HintSlot(type, name)];
    if (hint != 0 && hint <= cache.entries.size() && Matches(cache.entries[hint - 1], type, name)) {
        return FromEntry(cache.entries[hint - 1], type, name, stale);
    }
    for (std::size_t position = 0; position < cache.entries.size(); ++position) {
        CachedField& entry = cache.entries[position];
        if (Matches(entry, type, name)) {
            hint = static_cast<std::uint32_t>(position + 1);
            return FromEntry(entry, type, name, stale);
        }
    }
    return nullptr;
}

template <class T>
using Getter = T (Reflection::*)(const Message&, const FieldDescriptor*) const;
template <class T>
using Setter = void (Reflection::*)(Message*, const FieldDescriptor*, T) const;

template <class T>
bool GetValue(const Message& message, std::string_view name, const detail::FieldKind& kind,
              Getter<T> get, T& value, std::string& error) noexcept {
    error.clear();
    const Reflection* reflection = nullptr;
    const FieldDescriptor* field = detail::FindFieldOfKind(message, name, kind, reflection, error);
    if (field == nullptr) {
        return false;
    }
    value = (reflection->*get)(message, field);
    return true;
}

template <class T>
bool SetValue(Message& message, std::string_view name, const detail::FieldKind& kind, Setter<T> set,
              T value, std::string& error) noexcept {
    error.clear();
    const Reflection* reflection = nullptr;
    const FieldDescriptor* field = detail::FindFieldOfKind(message, name, kind, reflection, error);
    if (field == nullptr) {
        return false;
    }
    (reflection->*set)(&message, field, value);
    return true;
}

}  // namespace

const FieldDescriptor* detail::FindFieldOfKind(const Message& message, std::string_view name,
                                               const FieldKind& kind, const Reflection*& reflection,
                                               std::string& error) noexcept {
    const FieldDescriptor* field = UserCmd::FindField(message, name, error);
    if (field == nullptr) {
        return nullptr;
    }
    reflection = message.GetReflection();
    if (reflection == nullptr || field->cpp_type() != kind.type ||
        field->is_repeated() != kind.repeated) {
        AssignErrorView(error, kind.text);
        return nullptr;
    }
    return field;
}

const FieldDescriptor* detail::LookUpSlotField(FieldSlot& slot, const Message& message,
                                               const Descriptor* type, std::string_view name,
                                               const FieldKind& kind, std::string& error) noexcept {
    const Reflection* reflection = nullptr;
    const FieldDescriptor* field = FindFieldOfKind(message, name, kind, reflection, error);
    if (field == nullptr) {
        return nullptr;
    }
    slot.type = type;
    slot.index = field->index();
    slot.number = field->number();
    return field;
}

bool detail::TargetNested(FieldSlot& slot, const ReadTarget& target, std::string_view name,
                          const FieldDescriptor*& field, ReadTarget& nested,
                          std::string& error) noexcept {
    field = TargetField(slot, target, name, kNestedField, error);
    if (field == nullptr) {
        return false;
    }
    const Message& message = target.reflection->GetMessage(*target.message, field);
    nested = {&message, field->message_type(), message.GetReflection()};
    return true;
}

bool detail::MutableTargetNested(FieldSlot& slot, const WriteTarget& target, std::string_view name,
                                 WriteTarget& nested, std::string& error) noexcept {
    const FieldDescriptor* field = TargetField(slot, target, name, kNestedField, error);
    if (field == nullptr) {
        return false;
    }
    try {
        Message* message = target.reflection->MutableMessage(target.message, field);
        nested = {message, field->message_type(), message->GetReflection()};
        return true;
    } catch (...) {
        // Creating the nested message could not allocate.
        AssignErrorView(error, kNestedField.text);
        return false;
    }
}

const FieldDescriptor* UserCmd::FindField(const Message& message, std::string_view name,
                                          std::string& error) noexcept {
    error.clear();
    try {
        const Descriptor* type = message.GetDescriptor();
        if (type == nullptr) {
            AssignErrorView(error, "UserCmd protobuf descriptor is unavailable.");
            return nullptr;
        }
        FieldCache& cache = tFieldCache;
        CachedField* stale = nullptr;
        if (const FieldDescriptor* cached = FindCached(cache, type, name, stale)) {
            return cached;
        }
        std::string key(name);
        const FieldDescriptor* field = type->FindFieldByName(key);
        if (field == nullptr) {
            runtime::AssignErrorJoined(error, "UserCmd protobuf field is missing: ", name);
            return nullptr;
        }
        if (stale != nullptr) {
            // The entry now stands for this name of this type (a name text at a reused address
            // can match an entry of another name, which the check against the type caught).
            stale->namePointer = name.data();
            stale->index = field->index();
            stale->name.swap(key);
            return field;
        }
        try {
            cache.entries.push_back(CachedField{type, name.data(), std::move(key), field->index()});
            cache.hints[HintSlot(type, name)] = static_cast<std::uint32_t>(cache.entries.size());
        } catch (...) {
            // The field was found; only remembering it failed, and the next lookup retries.
        }
        return field;
    } catch (...) {
        AssignErrorView(error, "UserCmd protobuf field lookup failed.");
        return nullptr;
    }
}

const Message* UserCmd::GetNested(const Message& message, std::string_view name,
                                  std::string& error) noexcept {
    error.clear();
    const Reflection* reflection = nullptr;
    const FieldDescriptor* field =
        detail::FindFieldOfKind(message, name, detail::kNestedField, reflection, error);
    if (field == nullptr) {
        return nullptr;
    }
    return &reflection->GetMessage(message, field);
}

Message* UserCmd::MutableNested(Message& message, std::string_view name,
                                std::string& error) noexcept {
    error.clear();
    try {
        const Reflection* reflection = nullptr;
        const FieldDescriptor* field =
            detail::FindFieldOfKind(message, name, detail::kNestedField, reflection, error);
        if (field == nullptr) {
            return nullptr;
        }
        return reflection->MutableMessage(&message, field);
    } catch (...) {
        // Creating the nested message could not allocate.
        AssignErrorView(error, detail::kNestedField.text);
        return nullptr;
    }
}

bool UserCmd::GetFloat(const Message& message, std::string_view name, float& value,
                       std::string& error) noexcept {
    return GetValue<float>(message, name, detail::kFloatField, &Reflection::GetFloat, value, error);
}

bool UserCmd::SetFloat(Message& message, std::string_view name, float value,
                       std::string& error) noexcept {
    return SetValue<float>(message, name, detail::kFloatField, &Reflection::SetFloat, value, error);
}

bool UserCmd::GetInt32(const Message& message, std::string_view name, std::int32_t& value,
                       std::string& error) noexcept {
    return GetValue<std::int32_t>(message, name, detail::kInt32Field, &Reflection::GetInt32, value,
                                  error);
}

bool UserCmd::SetInt32(Message& message, std::string_view name, std::int32_t value,
                       std::string& error) noexcept {
    return SetValue<std::int32_t>(message, name, detail::kInt32Field, &Reflection::SetInt32, value,
                                  error);
}

bool UserCmd::GetUInt32(const Message& message, std::string_view name, std::uint32_t& value,
                        std::string& error) noexcept {
    return GetValue<std::uint32_t>(message, name, detail::kUInt32Field, &Reflection::GetUInt32,
                                   value, error);
}

bool UserCmd::SetUInt32(Message& message, std::string_view name, std::uint32_t value,
                        std::string& error) noexcept {
    return SetValue<std::uint32_t>(message, name, detail::kUInt32Field, &Reflection::SetUInt32,
                                   value, error);
}

bool UserCmd::GetUInt64(const Message& message, std::string_view name, std::uint64_t& value,
                        std::string& error) noexcept {
    return GetValue<std::uint64_t>(message, name, detail::kUInt64Field, &Reflection::GetUInt64,
                                   value, error);
}

bool UserCmd::SetUInt64(Message& message, std::string_view name, std::uint64_t value,
                        std::string& error) noexcept {
    return SetValue<std::uint64_t>(message, name, detail::kUInt64Field, &Reflection::SetUInt64,
                                   value, error);
}

bool UserCmd::GetBool(const Message& message, std::string_view name, bool& value,
                      std::string& error) noexcept {
    return GetValue<bool>(message, name, detail::kBoolField, &Reflection::GetBool, value, error);
}

bool UserCmd::SetBool(Message& message, std::string_view name, bool value,
                      std::string& error) noexcept {
    return SetValue<bool>(message, name, detail::kBoolField, &Reflection::SetBool, value, error);
}

bool UserCmd::ReadVector(const Message& vector, std::array<float, 3>& value,
                         std::string& error) noexcept {
    return GetFloat(vector, "x", value[0], error) && GetFloat(vector, "y", value[1], error) &&
           GetFloat(vector, "z", value[2], error);
}

bool UserCmd::WriteVector(Message& vector, const std::array<float, 3>& value,
                          std::string& error) noexcept {
    return SetFloat(vector, "x", value[0], error) && SetFloat(vector, "y", value[1], error) &&
           SetFloat(vector, "z", value[2], error);
}

}  // namespace vorelix::movement
