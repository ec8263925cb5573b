/*
 * Gives the plug-in guarded access to the engine: server commands, map name, timing, console
 * variables and decal cleanup messages. Bind supplies the interface table and the game thread, and
 * each public operation first asks IsCallable, directly or through GetConVarString, before it
 * makes a virtual call. Console variables are looked up by name on each use through the separately
 * published ICvar; reads take the first user slot, while writes go to all of them. Failures come
 * back as false, empty or default results, with a sentence where the method has an error argument.
 */
#include "engine/server/engine_service.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "engine/server/allocated_network_message.h"
#include "engine/server/console_registration.h"
#include "engine/server/convar_value_text.h"
#include "engine/server/single_recipient_filter.h"
#include "runtime/assign_error.h"
#include "sdk/cvar.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sdk/network_messages.h"

namespace vorelix::engine {
namespace {

bool HasLineBreak(std::string_view text) noexcept {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The variable's record when it exists and holds a real value of a known type; none before the
// console registration publishes the engine's ICvar.
sdk::ConVarData* FindConVarData(void* cvar, std::string_view name) noexcept {
    if (cvar == nullptr) {
        return nullptr;
    }
    // Copying the name can throw, and so may the engine calls; both end as "not found" because
    // this function is noexcept.
    try {
        // A string_view need not end in a null character, which the C string passed to the engine
        // must have.
        const std::string terminated(name);
        const sdk::ConVarRef ref = sdk::CallVirtual<sdk::ConVarRef>(
            cvar, sdk::cvar_slot::kFindConVar, terminated.c_str(), false);
        if (ref == sdk::kConVarNone) {
            return nullptr;
        }
        auto* data = sdk::CallVirtual<sdk::ConVarData*>(cvar, sdk::cvar_slot::kGetConVarData, ref);
        // Read as a signed number so that one range check covers both ends; -1 also stands for a
        // null record.
        const auto type = data != nullptr ? static_cast<std::int16_t>(data->type) : -1;
        // Callers read values[0] and loop over the user slots without further checks, so a record
        // with no values or no slots is refused here.
        if (data == nullptr || type < 0 || type >= sdk::kConVarTypeCount ||
            (data->flags & sdk::kConVarFlagPlaceholder) != 0 || data->values == nullptr ||
            data->userSlotCount == 0) {
            return nullptr;
        }
        return data;
    } catch (...) {
        return nullptr;
    }
}

// Every user slot takes the same value; each string slot its own copy.
bool SetAllSlots(sdk::ConVarData& data, std::string_view text) noexcept {
    sdk::ConVarValue parsed{};
    // Types other than strings are parsed once, before the loop, so text that does not convert
    // leaves every slot as it was.
    if (data.type != sdk::ConVarType::kString) {
        // Starts from the first slot's value, because the parse writes just the member that
        // belongs to the type.
        parsed = data.values[0];
        if (!ConVarValueFromText(data.type, text, parsed)) {
            return false;
        }
    }
    for (std::uint32_t slot = 0; slot < data.userSlotCount; ++slot) {
        // Copying one parsed string value would leave the slots sharing a single engine string,
        // and each later assignment releases the old one. Parsing into the slot itself gives it
        // its own.
        if (data.type == sdk::ConVarType::kString) {
            if (!ConVarValueFromText(data.type, text, data.values[slot])) {
                return false;
            }
        } else {
            data.values[slot] = parsed;
        }
    }
    return true;
}

// Stores one typed member in every slot and cannot fail. The caller must pick the member that
// matches data.type, as nothing is checked here. T is deduced from both arguments, so the value
// must already have the member's exact type, hence the casts at the calls.
template <class T>
void SetAllSlots(sdk::ConVarData& data, T sdk::ConVarValue::*member, T value) noexcept {
    for (std::uint32_t slot = 0; slot < data.userSlotCount; ++slot) {
        data.values[slot].*member = value;
    }
}

// `value` (not NaN) cut toward zero and held to T's range.
template <class T>
T SaturatedWhole(float value) noexcept {
    // Widening a float to double is exact, so the comparisons below see the true value.
    const double whole = static_cast<double>(value);
    // Covers values at or below the minimum. For an unsigned type that is zero and everything
    // negative: -5.0 gives 0.
    if (!(whole > static_cast<double>(std::numeric_limits<T>::min()))) {
        return std::numeric_limits<T>::min();
    }
    // 2^N as a double is exact; every double below it converts without overflow.
    if (whole >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0) {
        // The bound is one past the maximum: for std::int16_t it is 32768, so 32767.5 still passes
        // and is cut to 32767. For 64-bit types the maximum already rounds up to the power of two
        // as a double, and adding 1.0 leaves it there.
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(whole);
}

// The id finds the engine's descriptor; the name must equal the protobuf type's full name and also
// ends the error sentences.
struct DecalMessage {
    std::int32_t id;
    const char* name;
};

constexpr DecalMessage kDecalMessages[] = {
    {202, "CMsgClearWorldDecalsEvent"},
    {203, "CMsgClearEntityDecalsEvent"},
};
// Every bit set except the lowest.
constexpr std::uint32_t kDecalFlagsToClear = 0xFFFFFFFE;

// The "flagstoclear" field when `message` is exactly `fullName` and the field is a single
// uint32: only then is the reflection setter safe to call.
const google::protobuf::FieldDescriptor* FlagsToClearField(const google::protobuf::Message& message,
                                                           std::string_view full_name) {
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Descriptor* type = message.GetDescriptor();
    if (type == nullptr || type->full_name() != full_name) {
        return nullptr;
    }
    const FieldDescriptor* field = type->FindFieldByName("flagstoclear");
    // Protobuf reflection treats a setter that does not fit the field as a fatal usage error, not
    // an exception, so the catch in SendDecalCleanup could not handle it.
    if (field == nullptr || field->is_repeated() || field->type() != FieldDescriptor::TYPE_UINT32) {
        return nullptr;
    }
    return field;
}

// Finds the descriptor by id, allocates an instance from it, checks its protobuf type, fills it
// and posts it to the filter's recipient. Each failure writes its own sentence ending in the
// message name. Exceptions are left to the caller, which has the catch.
bool PostDecalMessage(void* messages, void* events, SingleRecipientFilter& filter,
                      const DecalMessage& message, std::string& error) {
    void* descriptor = sdk::CallVirtual<void*>(
        messages, sdk::network_messages_slot::kFindNetworkMessageById, message.id);
    const auto* info = descriptor != nullptr
                           ? sdk::CallVirtual<const sdk::NetMessageInfo*>(
                                 descriptor, sdk::network_message_slot::kGetNetMessageInfo)
                           : nullptr;
    // The descriptor must report the same id that it was looked up by; otherwise nothing is
    // allocated.
    if (info == nullptr || info->messageId != message.id) {
        runtime::AssignErrorJoined(error,
                                   "Decal cleanup descriptor is unavailable: ", message.name);
        return false;
    }
    void* instance =
        sdk::CallVirtual<void*>(descriptor, sdk::network_message_slot::kAllocateMessage);
    if (instance == nullptr) {
        runtime::AssignErrorJoined(error,
                                   "Decal cleanup message allocation failed: ", message.name);
        return false;
    }
    // From here on the instance is owned by this guard, so the early return below and an exception
    // both hand it back to the engine.
    AllocatedNetworkMessage allocated(messages, descriptor, instance);
    auto* protobuf = static_cast<google::protobuf::Message*>(instance);
    const google::protobuf::FieldDescriptor* field = FlagsToClearField(*protobuf, message.name);
    if (field == nullptr) {
        runtime::AssignErrorJoined(error,
                                   "Decal cleanup protobuf schema is incompatible: ", message.name);
        return false;
    }
    // Emptied first, so that the flags are the one field the message carries.
    protobuf->Clear();
    protobuf->GetReflection()->SetUInt32(protobuf, field, kDecalFlagsToClear);
    sdk::CallVirtual<void>(events, sdk::game_event_system_slot::kPostEventAbstract,
                           std::int32_t{-1}, false, filter.AsEngineFilter(), descriptor, instance,
                           std::uint64_t{0});
    // Released by hand on the success path so that an exception from the engine reaches the
    // caller; the destructor would swallow it. The guard forgets the instance before the call, so
    // the destructor does nothing afterwards.
    allocated.Release();
    return true;
}

}  // namespace

// Keeps the pointer without owning it: the table must outlive its use here or be replaced by
// another Bind. Later changes to the table are seen at once, because it is not copied.
void EngineService::Bind(const EngineInterfaces* interfaces, os::ThreadId game_thread) noexcept {
    interfaces_ = interfaces;
    gameThread_ = game_thread;
}

// Does not check interfaces_, so it may be called only after IsReady has found it set.
void* EngineService::Interface(EngineInterfaceId id) const noexcept {
    return interfaces_->Get(id);
}

// The null test must come first, since the later terms go through the pointer. The two optional
// interfaces are not covered, so SendDecalCleanup tests them itself.
bool EngineService::IsReady() const noexcept {
    return interfaces_ != nullptr && interfaces_->FirstMissingRequired() == nullptr &&
           Interface(EngineInterfaceId::kCvar) != nullptr &&
           Interface(EngineInterfaceId::kEngineServer) != nullptr &&
           Interface(EngineInterfaceId::kNetworkServerService) != nullptr;
}

// A thread id of 0 counts as not bound, so nothing is callable before Bind has given a real one.
bool EngineService::IsCallable() const noexcept {
    return IsReady() && gameThread_ != 0 && gameThread_ == os::CurrentThreadId();
}

// True means that the line was handed to the engine, not that the command was known or worked.
bool EngineService::ExecuteCommand(std::string_view command, std::string& error) const noexcept {
    error.clear();
    if (!IsCallable()) {
        runtime::AssignError(error, "Engine commands require a ready game-thread EngineService.");
        return false;
    }
    // A line break inside the text would split it into more than one command, so the only newline
    // is the one added below.
    if (command.empty() || command.size() > kMaxCommandLength || HasLineBreak(command)) {
        runtime::AssignError(error, "Engine command is empty, too long, or contains a newline.");
        return false;
    }
    // The two extra characters hold the newline and the terminator, so a command of exactly
    // kMaxCommandLength still fits. string_view::copy writes no terminator itself.
    char line[kMaxCommandLength + 2];
    command.copy(line, command.size());
    line[command.size()] = '\n';
    line[command.size() + 1] = '\0';
    sdk::CallVirtual<void>(Interface(EngineInterfaceId::kEngineServer),
                           sdk::engine_server_slot::kServerCommand, static_cast<const char*>(line));
    return true;
}

std::string EngineService::GetMapName() const noexcept {
    if (!IsCallable()) {
        return {};
    }
    try {
        void* server = sdk::CallVirtual<void*>(Interface(EngineInterfaceId::kNetworkServerService),
                                               sdk::network_server_service_slot::kGetGameServer);
        if (server == nullptr) {
            return {};
        }
        const char* name = sdk::CallVirtual<const char*>(server, sdk::game_server_slot::kMapName);
        // Copied into a string of its own, so the result does not depend on how long the engine
        // keeps its buffer. A null name reads as empty, like a missing server.
        return name != nullptr ? std::string(name) : std::string();
    } catch (...) {
        return {};
    }
}

ServerTiming EngineService::GetServerTiming() const noexcept {
    ServerTiming timing;
    if (!IsCallable()) {
        return timing;
    }
    void* server = sdk::CallVirtual<void*>(Interface(EngineInterfaceId::kNetworkServerService),
                                           sdk::network_server_service_slot::kGetGameServer);
    // A server without globals counts as not running yet: the tick and time are not asked for and
    // `valid` stays at its default.
    if (server == nullptr ||
        sdk::CallVirtual<void*>(server, sdk::game_server_slot::kGlobals) == nullptr) {
        return timing;
    }
    timing.tick = sdk::CallVirtual<std::int32_t>(server, sdk::game_server_slot::kTickCount);
    timing.time = sdk::CallVirtual<float>(server, sdk::game_server_slot::kTime);
    // An average over the whole run, not a configured rate: 10 seconds at tick 640 give 0.015625.
    // Below tick 1 it is zero, which avoids dividing by zero.
    timing.secondsPerTick = timing.tick < 1 ? 0.0f
                                            : static_cast<float>(static_cast<double>(timing.time) /
                                                                 static_cast<double>(timing.tick));
    timing.valid = true;
    return timing;
}

// IsCallable does not cover the published ICvar, which may still be null; FindConVarData then
// finds nothing.
std::optional<std::string> EngineService::GetConVarString(std::string_view name) const noexcept {
    if (!IsCallable() || name.empty()) {
        return std::nullopt;
    }
    const sdk::ConVarData* data = FindConVarData(ConsoleCvar(), name);
    if (data == nullptr) {
        return std::nullopt;
    }
    return ConVarValueToText(data->type, data->values[0]);
}

// Goes through the text form, so the variable's type matters less than how it prints: "12" gives
// 12, while "true", "1.5" and "255 0 0 255" give none.
std::optional<std::int32_t> EngineService::GetConVarInt(std::string_view name) const noexcept {
    const std::optional<std::string> text = GetConVarString(name);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise be taken
    // for a failure.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    // Refuses text without digits, leftover characters and values out of range. The int32 limits
    // matter where long has 64 bits and strtol itself would not overflow.
    if (end == text->c_str() || *end != '\0' || errno == ERANGE ||
        value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// Works like GetConVarInt but also takes fractions and exponents. A double too large for a float,
// such as 1e300, sets ERANGE and gives none.
std::optional<float> EngineService::GetConVarFloat(std::string_view name) const noexcept {
    const std::optional<std::string> text = GetConVarString(name);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text->c_str(), &end);
    if (end == text->c_str() || *end != '\0' || errno == ERANGE) {
        return std::nullopt;
    }
    return value;
}

bool EngineService::SetConVarString(std::string_view name, std::string_view value) const noexcept {
    // Lengths and line breaks are checked before the engine is asked, so a refused name or value
    // causes no lookup.
    if (!IsCallable() || name.empty() || name.size() > kMaxConVarNameLength ||
        value.size() > kMaxConVarValueLength || HasLineBreak(name) || HasLineBreak(value)) {
        return false;
    }
    sdk::ConVarData* data = FindConVarData(ConsoleCvar(), name);
    // False covers both an unknown variable and text that does not convert to its type.
    return data != nullptr && SetAllSlots(*data, value);
}

bool EngineService::SetConVarInt(std::string_view name, std::int32_t value) const noexcept {
    if (!IsCallable() || name.empty()) {
        return false;
    }
    sdk::ConVarData* data = FindConVarData(ConsoleCvar(), name);
    if (data == nullptr) {
        return false;
    }
    using sdk::ConVarType;
    using sdk::ConVarValue;
    // The exact type and strings are served first, before ConVarTypeIsConvertible is asked about
    // the rest.
    switch (data->type) {
        case ConVarType::kInt32:
            SetAllSlots(*data, &ConVarValue::asInt32, value);
            return true;
        case ConVarType::kString: {
            // The longest value, -2147483648, has 11 characters, so to_chars always has room.
            char text[16];
            const auto result = std::to_chars(text, text + sizeof(text), value);
            SetAllSlots(*data, std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
            return true;
        }
        default:
            break;
    }
    // Such a variable is left unchanged, yet the result is true: it tells that the variable was
    // found, not that a value was stored.
    if (!sdk::ConVarTypeIsConvertible(data->type)) {
        return true;
    }
    switch (data->type) {
        case ConVarType::kBool:
            SetAllSlots(*data, &ConVarValue::asBool, value != 0);
            break;
        // Narrower integers keep the low bits: 70000 becomes 4464 here, and -1 becomes 65535 in
        // the unsigned case below. SetConVarFloat holds to the range instead.
        case ConVarType::kInt16:
            SetAllSlots(*data, &ConVarValue::asInt16, static_cast<std::int16_t>(value));
            break;
        case ConVarType::kUInt16:
            SetAllSlots(*data, &ConVarValue::asUInt16, static_cast<std::uint16_t>(value));
            break;
        case ConVarType::kUInt32:
            SetAllSlots(*data, &ConVarValue::asUInt32, static_cast<std::uint32_t>(value));
            break;
        case ConVarType::kInt64:
            SetAllSlots(*data, &ConVarValue::asInt64, static_cast<std::int64_t>(value));
            break;
        case ConVarType::kUInt64:
            SetAllSlots(*data, &ConVarValue::asUInt64, static_cast<std::uint64_t>(value));
            break;
        case ConVarType::kFloat32:
            // A float has 24 significant bits, so large values may round: 16777217 becomes
            // 16777216.
            SetAllSlots(*data, &ConVarValue::asFloat32, static_cast<float>(value));
            break;
        case ConVarType::kFloat64:
            SetAllSlots(*data, &ConVarValue::asFloat64, static_cast<double>(value));
            break;
        default:
            break;
    }
    return true;
}

bool EngineService::SetConVarFloat(std::string_view name, float value) const noexcept {
    if (!IsCallable() || name.empty()) {
        return false;
    }
    sdk::ConVarData* data = FindConVarData(ConsoleCvar(), name);
    if (data == nullptr) {
        return false;
    }
    using sdk::ConVarType;
    using sdk::ConVarValue;
    switch (data->type) {
        case ConVarType::kFloat32:
            SetAllSlots(*data, &ConVarValue::asFloat32, value);
            return true;
        case ConVarType::kFloat64:
            SetAllSlots(*data, &ConVarValue::asFloat64, static_cast<double>(value));
            return true;
        case ConVarType::kString: {
            // Formatted as a float, not widened first, so 0.1f is stored as "0.1" and not with the
            // extra digits of its double value.
            ConVarValue number{};
            number.asFloat32 = value;
            const std::optional<std::string> text = ConVarValueToText(ConVarType::kFloat32, number);
            return text && SetAllSlots(*data, *text);
        }
        case ConVarType::kBool:
            SetAllSlots(*data, &ConVarValue::asBool, value != 0.0f);
            return true;
        default:
            break;
    }
    // Must stand before the whole-number cases, since SaturatedWhole would turn NaN into the
    // type's minimum. The types above are handled earlier because they can take a NaN; a bool
    // becomes true.
    if (std::isnan(value)) {
        return true;  // no whole number to hold
    }
    switch (data->type) {
        case ConVarType::kInt16:
            // Fractions are cut and large values held: 2.9 gives 2 and 40000 gives 32767.
            SetAllSlots(*data, &ConVarValue::asInt16, SaturatedWhole<std::int16_t>(value));
            return true;
        case ConVarType::kUInt16:
            SetAllSlots(*data, &ConVarValue::asUInt16, SaturatedWhole<std::uint16_t>(value));
            return true;
        case ConVarType::kInt32:
            SetAllSlots(*data, &ConVarValue::asInt32, SaturatedWhole<std::int32_t>(value));
            return true;
        case ConVarType::kUInt32:
            SetAllSlots(*data, &ConVarValue::asUInt32, SaturatedWhole<std::uint32_t>(value));
            return true;
        case ConVarType::kInt64:
            SetAllSlots(*data, &ConVarValue::asInt64, SaturatedWhole<std::int64_t>(value));
            return true;
        case ConVarType::kUInt64:
            SetAllSlots(*data, &ConVarValue::asUInt64, SaturatedWhole<std::uint64_t>(value));
            return true;
        default:
            return true;  // colours and vectors take no single number
    }
}

bool EngineService::SendDecalCleanup(std::uint32_t slot, std::string& error) const noexcept {
    error.clear();
    if (!IsCallable()) {
        runtime::AssignError(error, "Decal cleanup requires a ready game-thread EngineService.");
        return false;
    }
    // Checked before the filter is built from the slot below.
    if (slot > kMaxPlayerSlot) {
        runtime::AssignError(error, "Decal cleanup target slot is outside the supported range.");
        return false;
    }
    void* messages = Interface(EngineInterfaceId::kNetworkMessages);
    void* events = Interface(EngineInterfaceId::kGameEventSystem);
    if (messages == nullptr || events == nullptr) {
        runtime::AssignError(error, "Decal cleanup network interfaces are unavailable.");
        return false;
    }
    try {
        SingleRecipientFilter filter(slot);
        // One filter serves both messages. The first failure ends the loop with its sentence kept
        // in `error`; a message posted before it is not taken back.
        for (const DecalMessage& message : kDecalMessages) {
            if (!PostDecalMessage(messages, events, filter, message, error)) {
                return false;
            }
        }
        return true;
    } catch (...) {
        // Replaces whatever sentence was there. The catch is needed because the method is noexcept
        // while PostDecalMessage lets exceptions through.
        runtime::AssignError(error, "Decal cleanup message posting raised an exception.");
        return false;
    }
}

}  // namespace vorelix::engine
