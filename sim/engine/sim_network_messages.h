#pragma once
// SimNetworkMessages: the engine's network messages 202 "CMsgClearWorldDecalsEvent" and 203
// "CMsgClearEntityDecalsEvent" (sdk/decal_events.proto), the user message 124
// "CUserMessageTextMsg" (sdk/user_messages.proto; short name "TextMsg") and the posting of them,
// laid out as
// sdk/network_messages.h declares: the INetworkMessages object, one descriptor per id, and the
// IGameEventSystem object whose slot 15 records every post. Each object's virtual table is the
// generated one of engine2.dll; the slot bodies are the static functions below, which
// BindImports binds to the image's imports before it is mapped. They find their owner through
// the object they are called on.
//
// Instances are protobuf messages this object owns from allocation until the release call, so
// a test can see that every allocation was released. The generated messages are compiled into
// the simulator alone; the incompatible variants that tests hand out carry the same full names
// and therefore live in descriptor pools of their own, built at construction.
//
// Every message is found by id (slot 30) and by full name (slot 13); TextMsg also by its short
// name (slot 14). A descriptor answers its registered info (slot 1) and its metadata (slot 2)
// from the same setup. Every TextMsg posted is also recorded once per recipient in the filter's
// mask, as what that client got (TextMessages).
//
// Each id can be broken separately through Setup. Game thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include "sdk/game_abi.h"
#include "sdk/network_messages.h"
#include "sim/game/game_import_table.h"
#include "sim/server/bounded_records.h"

namespace vorelix::sim::engine {

// Which message a descriptor allocates. The decal ids only: TextMsg always allocates its own.
enum class SimMessageSchema : std::uint8_t {
    kCompatible,     // the generated message of its id
    kRepeatedField,  // same full name, "flagstoclear" a repeated uint32
    kSignedField,    // same full name, "flagstoclear" an int32
    kNoField,        // same full name, no "flagstoclear"
    kOtherMessage,   // the generated message of the other id
};

// How one id answers.
struct SimMessageSetup {
    bool registered = true;   // false: the look-up by id answers null
    bool fullName = true;     // false: the look-up by full name answers null
    bool hasInfo = true;      // false: the descriptor has no registered info nor metadata
    std::int32_t infoId = 0;  // the id in its info and metadata; its own id unless changed
    bool allocationFails = false;
    SimMessageSchema schema = SimMessageSchema::kCompatible;
};

// How the engine registers TextMsg (SimEngineOptions): the variants the plug-in must survive.
enum class SimTextMsgRegistration : std::uint8_t {
    kRegistered,     // under id 124, its full name and its short name
    kMissing,        // not registered: every look-up answers null
    kShortNameOnly,  // the look-up by full name answers null
    kWrongId,        // its info and metadata carry id 125
    kLate,           // unregistered until the moment given (the engine's: the first frame)
};

// A TextMsg as one client got it: one per recipient of each post.
struct SimTextMessage {
    std::int32_t slot = 0;
    std::uint32_t dest = 0;  // 0 when the message carries none
    std::string text;        // the first param; empty when it has none
    std::size_t params = 0;  // how many params the message carried
};

// One IGameEventSystem slot 15 call, with what the filter answered through its slots.
struct SimPostedMessage {
    std::int32_t splitScreenSlot = 0;
    bool local = false;
    bool reliable = false;
    bool initMessage = false;
    std::uint64_t recipients = 0;  // 0 also when the filter answered no mask
    std::int32_t predictedPlayerSlot = 0;
    std::int32_t messageId = -1;  // the descriptor's own id; -1 for a descriptor not of ours
    bool instanceLive = false;    // allocated here and not yet released
    // Read from a live instance whose "flagstoclear" is a single uint32.
    std::optional<std::uint32_t> flagsToClear;
    std::uint64_t size = 0;
};

class SimNetworkMessages {
  public:
    static constexpr std::int32_t kClearWorldDecals = 202;
    static constexpr std::int32_t kClearEntityDecals = 203;
    static constexpr std::int32_t kTextMsg = 124;

    // The virtual tables of the three object kinds, inside the mapped engine2.dll.
    struct VirtualTables {
        const void* const* networkMessages = nullptr;
        const void* const* descriptor = nullptr;
        const void* const* gameEventSystem = nullptr;
    };

    // Binds the slot bodies below to engine2.dll's imports.
    static void BindImports(game::GameImportTable& imports);

    // Throws std::runtime_error when an incompatible variant cannot be built.
    explicit SimNetworkMessages(const VirtualTables& tables);
    ~SimNetworkMessages();
    SimNetworkMessages(const SimNetworkMessages&) = delete;
    SimNetworkMessages& operator=(const SimNetworkMessages&) = delete;

    // "NetworkMessagesVersion001" and "GameEventSystemServerV001".
    void* Interface() noexcept { return &networkMessages_; }
    void* GameEventSystem() noexcept { return &gameEventSystem_; }

    // The setup of id 124, 202 or 203; std::out_of_range for any other.
    SimMessageSetup& Setup(std::int32_t id);
    // Sets TextMsg's setup for `how`. kLate: unregistered until a look-up finds `registered_yet`
    // answering true; registered from then on.
    void RegisterTextMsg(SimTextMsgRegistration how, std::function<bool()> registered_yet);
    // While set, slot 15 throws std::runtime_error instead of recording.
    void SetPostThrows(bool throws) noexcept { postThrows_ = throws; }

    // The newest posts (bounded_records.h), oldest first.
    const std::vector<SimPostedMessage>& Posts() const noexcept { return posts_.Newest(); }
    const server::BoundedRecords<SimPostedMessage>& PostRecords() const noexcept { return posts_; }
    // The newest TextMsg clients got, in the order of the posts and, within one, of the slots.
    const std::vector<SimTextMessage>& TextMessages() const noexcept {
        return textMessages_.Newest();
    }
    const server::BoundedRecords<SimTextMessage>& TextMessageRecords() const noexcept {
        return textMessages_;
    }
    // Forgets the TextMsg records from `mark` on (`TextMessageRecords().Mark()`): a reader that
    // has printed them keeps the record small.
    void ForgetTextMessagesSince(std::uint64_t mark) { textMessages_.ForgetSince(mark); }
    std::size_t Allocations() const noexcept { return allocations_; }
    std::size_t LiveInstances() const noexcept { return live_.size(); }
    // Release calls for an instance that is not live.
    std::size_t StrayReleases() const noexcept { return strayReleases_; }

    // Slot bodies, in the game convention; bound to "<Class>_<Method>" of engine2.dll.
    static VORELIX_GAME_CALL void DeallocateMessage(void* self, void* descriptor, void* instance);
    static VORELIX_GAME_CALL void* FindNetworkMessage(void* self, const char* full_name);
    static VORELIX_GAME_CALL void* FindNetworkMessagePartial(void* self, const char* short_name);
    static VORELIX_GAME_CALL void* FindNetworkMessageById(void* self, std::int32_t id);
    static VORELIX_GAME_CALL const sdk::NetMessageInfo* GetNetMessageInfo(void* self);
    static VORELIX_GAME_CALL const sdk::NetMessageMetadata* GetNetMessageMetadata(void* self);
    static VORELIX_GAME_CALL void* AllocateMessage(void* self);
    static VORELIX_GAME_CALL void PostEventAbstract(void* self, std::int32_t split_screen_slot,
                                                    bool local, void* filter, void* descriptor,
                                                    void* instance, std::uint64_t size);

  private:
    // The game's layouts followed by what the simulator needs to answer.
    struct InterfaceObject {
        const void* const* vtable = nullptr;
        SimNetworkMessages* owner = nullptr;
    };
    struct DescriptorObject {
        const void* const* vtable = nullptr;
        SimNetworkMessages* owner = nullptr;
        std::int32_t id = 0;
        const char* fullName = "";
        const char* shortName = "";  // empty: no short name
        sdk::NetMessageInfo info;
        sdk::NetMessageMetadata metadata;
        SimMessageSetup setup;
    };

    static constexpr std::size_t kIncompatibleVariants = 3;

    DescriptorObject* FindDescriptor(std::int32_t id) noexcept;
    // The descriptor if registered (a late one is registered here once due), else null.
    DescriptorObject* Registered(DescriptorObject* descriptor);
    void RecordTextMessage(std::uint64_t recipients, const google::protobuf::Message* instance);
    const google::protobuf::Message* Prototype(const DescriptorObject& descriptor);

    InterfaceObject networkMessages_;
    InterfaceObject gameEventSystem_;
    std::array<DescriptorObject, 3> descriptors_;
    std::function<bool()> textMsgRegisteredYet_;
    // Destroyed in reverse: live instances before the factory, the factory before its pools.
    std::array<std::unique_ptr<google::protobuf::DescriptorPool>, kIncompatibleVariants> pools_;
    google::protobuf::DynamicMessageFactory factory_;
    std::map<const void*, std::unique_ptr<google::protobuf::Message>> live_;
    server::BoundedRecords<SimPostedMessage> posts_;
    server::BoundedRecords<SimTextMessage> textMessages_;
    std::size_t allocations_ = 0;
    std::size_t strayReleases_ = 0;
    bool postThrows_ = false;
};

}  // namespace vorelix::sim::engine
