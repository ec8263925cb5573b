/*
 * Answers EngineService's slot calls with static functions that find their fixture through the
 * called object, then read its public fields or raise its counters. A test fills an interface
 * table, adds variables, changes fields to steer the answers and reads the counters afterwards.
 * The table receives addresses inside the fixture, so the fixture must outlive whatever uses that
 * table. Slots without a function stay null, so a new engine call in the service needs its slot
 * filled here first.
 */
#pragma once
// A fake engine for EngineService: console variables behind ICvar's slots, a server-command
// recorder, the network server service with its game server, and network-message look-ups
// that find nothing (the simulated engine serves real messages). Each object is a game-
// convention table followed by a pointer back to the fixture.

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/server/engine_interfaces.h"
#include "sdk/cvar.h"
#include "sdk/engine_server.h"
#include "sdk/network_messages.h"

namespace vorelix::testing {

class FakeEngine {
  public:
    FakeEngine() {
        cvar_ = {kCvarTable, this};
        engineServer_ = {kEngineServerTable, this};
        networkService_ = {kNetworkServiceTable, this};
        gameServer_ = {kGameServerTable, this};
        networkMessages_ = {kNetworkMessagesTable, this};
    }
    // Copying is ruled out because each object's owner pointer would still name the source, as
    // would the pointers inside the variables.
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;
    ~FakeEngine() {
        for (Var& var : vars_) {
            // Only string values own memory. For other types the same bytes hold a number, flag or
            // colour and must not be released as text.
            if (var.data.type == sdk::ConVarType::kString) {
                for (auto& value : var.values) {
                    sdk::EngineStringRelease(value.asString);
                }
            }
        }
    }

    // Every interface resolved; the ones EngineService does not call are plain placeholders.
    void Fill(engine::EngineInterfaces& interfaces) {
        using engine::EngineInterfaceId;
        interfaces.Set(EngineInterfaceId::kCvar, &cvar_);
        interfaces.Set(EngineInterfaceId::kEngineServer, &engineServer_);
        interfaces.Set(EngineInterfaceId::kNetworkServerService, &networkService_);
        // These need only be non-null. The placeholder has no table, so calling a method on it
        // would go through a null pointer.
        for (const auto id :
             {EngineInterfaceId::kServerGameDll, EngineInterfaceId::kGameResourceService,
              EngineInterfaceId::kSchemaSystem, EngineInterfaceId::kServerGameClients}) {
            interfaces.Set(id, &placeholder_);
        }
    }

    // The optional INetworkMessages and IGameEventSystem, which Fill leaves out. The event
    // system is never reached: no look-up finds a message.
    void FillNetwork(engine::EngineInterfaces& interfaces) {
        interfaces.Set(engine::EngineInterfaceId::kNetworkMessages, &networkMessages_);
        interfaces.Set(engine::EngineInterfaceId::kGameEventSystem, &placeholder_);
    }

    // Adds a variable whose value is repeated in each user slot; the default of two lets tests see
    // whether a write reached them all. The returned reference stays valid as more are added.
    sdk::ConVarData& AddVar(const std::string& name, sdk::ConVarType type,
                            sdk::ConVarValue value = {}, std::uint32_t slots = 2) {
        // Built in place first, since the data below points into this same element and would be
        // left pointing elsewhere if it were moved.
        Var& var = vars_.emplace_back();
        var.name = name;
        var.values.assign(slots, value);
        // After the assign every slot holds the caller's pointer, so each is cleared and given its
        // own copy. Otherwise the destructor would release the same text once per slot. A string
        // without text stays null.
        if (type == sdk::ConVarType::kString && value.asString.text != nullptr) {
            for (auto& slotValue : var.values) {
                slotValue.asString.text = nullptr;
                sdk::EngineStringAssign(slotValue.asString, value.asString.text);
            }
        }
        // Taken only after the name and values have their final size, because growing either could
        // move its storage.
        var.data.name = var.name.c_str();
        var.data.type = type;
        var.data.userSlotCount = slots;
        var.data.values = var.values.data();
        return var.data;
    }

    // Commands exactly as the service sent them, including the newline it adds.
    std::vector<std::string> commands;
    // Counts searches by name; reading the data of a found variable is not counted.
    int cvarLookups = 0;
    bool hasGameServer = true;
    bool hasGlobals = true;
    // May be null, to act as an engine without a map name. The pointer is handed out as it is, so
    // the text must outlive its use.
    const char* mapName = "de_dust2";
    // Together with time this gives 64 ticks a second: 128 ticks in 2.0 seconds.
    std::int32_t tick = 128;
    float time = 2.0f;
    int messageLookups = 0;
    bool messageLookupThrows = false;

  private:
    // The table pointer must come first, because a virtual call reads it from the start of the
    // object.
    struct Object {
        const void* const* vtable = nullptr;
        FakeEngine* owner = nullptr;
    };
    struct Var {
        std::string name;
        sdk::ConVarData data;
        std::vector<sdk::ConVarValue> values;
    };

    // Works only for the addresses given out by this fixture; self is taken to be an Object
    // without a check.
    static FakeEngine& Of(void* self) { return *static_cast<Object*>(self)->owner; }

    // The reference returned is the variable's index, which holds because variables are only ever
    // appended. The comparison is case-sensitive, and with duplicate names the first one wins.
    static sdk::ConVarRef VORELIX_GAME_CALL FindVar(void* self, const char* name, bool) {
        FakeEngine& engine = Of(self);
        ++engine.cvarLookups;
        for (std::size_t i = 0; i < engine.vars_.size(); ++i) {
            if (engine.vars_[i].name == name) {
                return static_cast<sdk::ConVarRef>(i);
            }
        }
        return sdk::kConVarNone;
    }
    static sdk::ConVarData* VORELIX_GAME_CALL VarData(void* self, sdk::ConVarRef ref) {
        FakeEngine& engine = Of(self);
        // An index at or past the end gives null, so a stray reference does not read outside the
        // deque.
        return ref < engine.vars_.size() ? &engine.vars_[ref].data : nullptr;
    }
    static void VORELIX_GAME_CALL ServerCommand(void* self, const char* command) {
        // Copies the text, so the caller's buffer may go away after the call.
        Of(self).commands.emplace_back(command);
    }
    static void* VORELIX_GAME_CALL GameServer(void* self) {
        FakeEngine& engine = Of(self);
        return engine.hasGameServer ? &engine.gameServer_ : nullptr;
    }
    static void* VORELIX_GAME_CALL Globals(void* self) {
        FakeEngine& engine = Of(self);
        // Only tells that globals exist; the placeholder has no contents to read.
        return engine.hasGlobals ? &engine.placeholder_ : nullptr;
    }
    static std::int32_t VORELIX_GAME_CALL Tick(void* self) { return Of(self).tick; }
    static const char* VORELIX_GAME_CALL MapName(void* self) { return Of(self).mapName; }
    static float VORELIX_GAME_CALL Time(void* self) { return Of(self).time; }
    static void* VORELIX_GAME_CALL FindMessage(void* self, std::int32_t) {
        FakeEngine& engine = Of(self);
        // Counted before the throw, so a look-up that fails is still seen by the test.
        ++engine.messageLookups;
        if (engine.messageLookupThrows) {
            throw std::runtime_error("lookup failed");
        }
        return nullptr;
    }

    template <std::size_t N>
    static constexpr std::array<const void*, N> Table(
        std::initializer_list<std::pair<std::size_t, const void*>> entries) {
        // Starts with every slot null. Each slot number must be below N, since the index is not
        // checked.
        std::array<const void*, N> table{};
        for (const auto& [slot, function] : entries) {
            table[slot] = function;
        }
        return table;
    }
    // This cast is not allowed in a constant expression, so the tables are filled at program start
    // instead of during compilation.
    static const void* F(auto function) { return reinterpret_cast<const void*>(function); }

    static inline const std::array<const void*, 42> kCvarTableArray =
        Table<42>({{sdk::cvar_slot::kFindConVar, F(&FindVar)},
                   {sdk::cvar_slot::kGetConVarData, F(&VarData)}});
    static inline const std::array<const void*, 46> kEngineServerArray =
        Table<46>({{sdk::engine_server_slot::kServerCommand, F(&ServerCommand)}});
    static inline const std::array<const void*, 24> kNetworkServiceArray =
        Table<24>({{sdk::network_server_service_slot::kGetGameServer, F(&GameServer)}});
    static inline const std::array<const void*, 29> kGameServerArray =
        Table<29>({{sdk::game_server_slot::kGlobals, F(&Globals)},
                   {sdk::game_server_slot::kTickCount, F(&Tick)},
                   {sdk::game_server_slot::kMapName, F(&MapName)},
                   {sdk::game_server_slot::kTime, F(&Time)}});
    static inline const std::array<const void*, 31> kNetworkMessagesArray =
        Table<31>({{sdk::network_messages_slot::kFindNetworkMessageById, F(&FindMessage)}});
    static inline const void* const* const kCvarTable = kCvarTableArray.data();
    static inline const void* const* const kEngineServerTable = kEngineServerArray.data();
    static inline const void* const* const kNetworkServiceTable = kNetworkServiceArray.data();
    static inline const void* const* const kGameServerTable = kGameServerArray.data();
    static inline const void* const* const kNetworkMessagesTable = kNetworkMessagesArray.data();

    Object cvar_;
    Object engineServer_;
    Object networkService_;
    Object gameServer_;
    Object networkMessages_;
    Object placeholder_;
    // A deque, because appending keeps existing elements in place. A vector could move them,
    // breaking the references given to tests and the pointers from data into name and values.
    std::deque<Var> vars_;
};

}  // namespace vorelix::testing
