#pragma once
// SimNetworkMessages: the engine's network messages 202 "CMsgClearWorldDecalsEvent" and 203
// "CMsgClearEntityDecalsEvent" (sdk/decal_events.proto) and the posting of them, laid out as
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
// Each id can be broken separately through Setup. Game thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include "sdk/game_abi.h"
#include "sdk/network_messages.h"
#include "sim/game/game_import_table.h"

namespace vorelix::sim::engine {

// Which message a descriptor allocates.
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
    bool hasInfo = true;      // false: the descriptor has no registered info
    std::int32_t infoId = 0;  // the id in the registered info; its own id unless a test changes it
    bool allocationFails = false;
    SimMessageSchema schema = SimMessageSchema::kCompatible;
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

    // The setup of id 202 or 203; std::out_of_range for any other.
    SimMessageSetup& Setup(std::int32_t id);
    // While set, slot 15 throws std::runtime_error instead of recording.
    void SetPostThrows(bool throws) noexcept { postThrows_ = throws; }

    const std::vector<SimPostedMessage>& Posts() const noexcept { return posts_; }
    std::size_t Allocations() const noexcept { return allocations_; }
    std::size_t LiveInstances() const noexcept { return live_.size(); }
    // Release calls for an instance that is not live.
    std::size_t StrayReleases() const noexcept { return strayReleases_; }

    // Slot bodies, in the game convention; bound to "<Class>_<Method>" of engine2.dll.
    static VORELIX_GAME_CALL void DeallocateMessage(void* self, void* descriptor, void* instance);
    static VORELIX_GAME_CALL void* FindNetworkMessageById(void* self, std::int32_t id);
    static VORELIX_GAME_CALL const sdk::NetMessageInfo* GetNetMessageInfo(void* self);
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
        sdk::NetMessageInfo info;
        SimMessageSetup setup;
    };

    static constexpr std::size_t kIncompatibleVariants = 3;

    DescriptorObject* FindDescriptor(std::int32_t id) noexcept;
    const google::protobuf::Message* Prototype(const DescriptorObject& descriptor);

    InterfaceObject networkMessages_;
    InterfaceObject gameEventSystem_;
    std::array<DescriptorObject, 2> descriptors_;
    // Destroyed in reverse: live instances before the factory, the factory before its pools.
    std::array<std::unique_ptr<google::protobuf::DescriptorPool>, kIncompatibleVariants> pools_;
    google::protobuf::DynamicMessageFactory factory_;
    std::map<const void*, std::unique_ptr<google::protobuf::Message>> live_;
    std::vector<SimPostedMessage> posts_;
    std::size_t allocations_ = 0;
    std::size_t strayReleases_ = 0;
    bool postThrows_ = false;
};

}  // namespace vorelix::sim::engine
