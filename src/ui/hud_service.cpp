/*
 * Delivers a line of text to one player by filling a protobuf message that the engine allocates
 * and posting it through the game event system. Prepare stores the two interfaces and the thread,
 * then EnsureTextMsgReady drives Resolve, which looks up the message descriptor and keeps it only
 * if its id matches. Print checks its input, then allocates and posts through that same stored
 * descriptor. A step that fails writes its reason into `error` and ends the call, and Print counts
 * the outcome once.
 */
#include "ui/hud_service.h"

#include <utility>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "engine/server/allocated_network_message.h"
#include "engine/server/engine_interfaces.h"
#include "engine/server/single_recipient_filter.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "sdk/game_abi.h"
#include "sdk/network_messages.h"

namespace vorelix::ui {

namespace {

constexpr const char* kFullName = "CUserMessageTextMsg";
constexpr const char* kShortName = "TextMsg";
// Inclusive: 63 passes Print's check and 64 is refused.
constexpr std::uint32_t kMaxSlot = 63;

// Writes `dest` and the single `param` through reflection; false when the instance is not a
// message of that shape (a descriptor of another build), so no setter is called blind.
bool FillTextMsg(google::protobuf::Message& message, std::uint32_t channel, std::string_view text) {
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Descriptor* type = message.GetDescriptor();
    if (type == nullptr) {
        return false;
    }
    const FieldDescriptor* dest = type->FindFieldByName("dest");
    const FieldDescriptor* param = type->FindFieldByName("param");
    // Protobuf treats a reflection setter that does not fit the field as a fatal usage error, so
    // type and repetition are both checked before the first write.
    if (dest == nullptr || dest->is_repeated() || dest->type() != FieldDescriptor::TYPE_UINT32 ||
        param == nullptr || !param->is_repeated() ||
        param->cpp_type() != FieldDescriptor::CPPTYPE_STRING) {
        return false;
    }
    const google::protobuf::Reflection* reflection = message.GetReflection();
    // AddString appends, so the message is emptied first to leave `param` with exactly one
    // element.
    message.Clear();
    reflection->SetUInt32(&message, dest, channel);
    reflection->AddString(&message, param, std::string(text));
    return true;
}

}  // namespace

void HudService::Prepare(const engine::EngineInterfaces& interfaces,
                         os::ThreadId game_thread_id) noexcept {
    // Must come before the assignments, which it would otherwise wipe. It also zeroes the attempt
    // counter, so the attempt below is number 1.
    Reset();
    eventSystem_ = interfaces.Get(engine::EngineInterfaceId::kGameEventSystem);
    networkMessages_ = interfaces.Get(engine::EngineInterfaceId::kNetworkMessages);
    gameThreadId_ = game_thread_id;
    std::string error;
    if (!EnsureTextMsgReady(error)) {
        runtime::Log::Printf(
            "[VORELIX] text-hud ready=no stage=prepare reason=%s; ordinary menus "
            "and custom HUD use independent backends.\n",
            error.c_str());
    }
}

bool HudService::EnsureTextMsgReady(std::string& error) noexcept {
    if (ready_) {
        return true;
    }
    error.clear();
    ++counters_.resolutionAttempts;
    if (!Resolve(error)) {
        return false;
    }
    ready_ = true;
    // The count is 1 when Prepare's own attempt succeeded. If that one failed and the first Print
    // retries with success, it is 2 and the line is logged; `ready_` then prevents further
    // attempts.
    if (counters_.resolutionAttempts > 1) {
        runtime::Log::Printf("[VORELIX] text-hud ready=yes after deferred TextMsg resolution.\n");
    }
    return true;
}

bool HudService::Resolve(std::string& error) noexcept {
    // The record starts blank and is filled step by step, so after a failure it shows how far the
    // attempt came: descriptorFound without descriptorUsable means the metadata was null.
    resolution_ = HudResolution{};
    resolution_.eventSystemPresent = eventSystem_ != nullptr;
    resolution_.networkMessagesPresent = networkMessages_ != nullptr;
    if (eventSystem_ == nullptr || networkMessages_ == nullptr || !OnGameThread()) {
        runtime::AssignError(error,
                             "HUD descriptor resolution requires ready interfaces on the game "
                             "thread.");
        return false;
    }
    void* descriptor = sdk::CallVirtual<void*>(
        networkMessages_, sdk::network_messages_slot::kFindNetworkMessage, kFullName);
    if (descriptor == nullptr) {
        descriptor = sdk::CallVirtual<void*>(
            networkMessages_, sdk::network_messages_slot::kFindNetworkMessagePartial, kShortName);
        resolution_.shortNameOnly = descriptor != nullptr;
    }
    if (descriptor == nullptr) {
        runtime::AssignError(error, "TextMsg network descriptor is not registered yet.");
        return false;
    }
    resolution_.descriptorFound = true;
    const auto* metadata = sdk::CallVirtual<const sdk::NetMessageMetadata*>(
        descriptor, sdk::network_message_slot::kGetNetMessageMetadata);
    if (metadata == nullptr) {
        runtime::AssignError(error, "TextMsg network descriptor has no message metadata.");
        return false;
    }
    resolution_.descriptorUsable = true;
    resolution_.messageIdSeen = metadata->messageId;
    // The partial lookup could return a different message, so the id decides. It is recorded
    // before the comparison, which lets a mismatch be read from Resolution().
    if (metadata->messageId != sdk::user_message_id::kTextMsg) {
        runtime::AssignError(error, "TextMsg network descriptor has an unexpected message ID.");
        return false;
    }
    resolution_.messageIdMatched = true;
    descriptor_ = descriptor;
    return true;
}

bool HudService::Print(std::uint32_t slot, std::uint32_t channel, std::string_view text,
                       std::string& error) noexcept {
    // Checked before any resolution attempt, so a bad slot costs no lookup. This return and the
    // one below count the failure themselves because they skip the shared count at the end.
    if (slot > kMaxSlot) {
        runtime::AssignError(error, "HUD target slot is outside the supported range.");
        ++counters_.textsFailed;
        return false;
    }
    if (!ready_) {
        if (!EnsureTextMsgReady(error)) {
            ++counters_.textsFailed;
            return false;
        }
    } else {
        // With no resolution attempt to clear the text, it is cleared here, so an old message does
        // not accompany a success.
        error.clear();
    }
    const bool sent =
        ValidateOutput(channel, text, error) && SendTextMsg(slot, channel, text, error);
    ++(sent ? counters_.textsSent : counters_.textsFailed);
    return sent;
}

bool HudService::ValidateOutput(std::uint32_t channel, std::string_view text,
                                std::string& error) const noexcept {
    // Resolve's thread check is skipped once the service is ready, so this one guards the later
    // calls.
    if (!ready_ || !OnGameThread()) {
        runtime::AssignError(error, "HUD output requires a ready game-thread HudService.");
        return false;
    }
    if (channel < kConsoleChannel || channel > kCentreChannel) {
        runtime::AssignError(error, "HUD output rejected an unsupported channel.");
        return false;
    }
    // The limit counts bytes, not characters: 4096 pass, 4097 are refused.
    if (text.empty() || text.size() > kMaxTextBytes || text.find('\0') != std::string_view::npos) {
        runtime::AssignError(error, "HUD text is empty, too long, or contains a NUL byte.");
        return false;
    }
    return true;
}

bool HudService::SendTextMsg(std::uint32_t slot, std::uint32_t channel, std::string_view text,
                             std::string& error) noexcept {
    // The method is noexcept, so an exception escaping it, such as a failed string allocation in
    // FillTextMsg, would end the process.
    try {
        void* instance =
            sdk::CallVirtual<void*>(descriptor_, sdk::network_message_slot::kAllocateMessage);
        if (instance == nullptr) {
            runtime::AssignError(error, "TextMsg allocation failed.");
            return false;
        }
        // Set up before the fill, so a refused fill or an exception leaves through its destructor;
        // Release is reached only after the post has returned.
        engine::AllocatedNetworkMessage allocated(networkMessages_, descriptor_, instance);
        if (!FillTextMsg(*static_cast<google::protobuf::Message*>(instance), channel, text)) {
            runtime::AssignError(error, "TextMsg message lacks the dest and param fields.");
            return false;
        }
        engine::SingleRecipientFilter filter(slot);
        sdk::CallVirtual<void>(eventSystem_, sdk::game_event_system_slot::kPostEventAbstract,
                               std::int32_t{-1}, false, filter.AsEngineFilter(), descriptor_,
                               instance, std::uint64_t{0});
        allocated.Release();
        return true;
    } catch (...) {
        runtime::AssignError(error, "TextMsg delivery raised an exception.");
        return false;
    }
}

bool HudService::OnGameThread() const noexcept {
    // The stored id is 0 until Prepare sets it, so an unprepared service answers false on every
    // thread.
    return gameThreadId_ != 0 && os::CurrentThreadId() == gameThreadId_;
}

}  // namespace vorelix::ui
