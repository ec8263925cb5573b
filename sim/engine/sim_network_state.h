#pragma once
// What the simulated game hears of network-state changes.
//
// SimNetworkStateRecorder binds the imports behind server.dll's entity network-state-changed
// slot (slot 28 "NetworkStateChanged" of CBaseEntity, and of any other server class that has
// it) and behind every NetworkVar class's state-changed slot to recording functions. Each call
// is kept with the function that ran, the object it ran on, the field offsets of the record's
// list and the record's path index, read through sdk::NetworkStateChangeRecord as the plug-in
// lays it out, so a test can assert one notification per field written.
//
// SimEntityTables gives an entity of a Schema class the virtual table of its class in
// server.dll: the class's own table when the image has the class, else the nearest first base's
// that it has, else CBaseEntity's. The plug-in reaches a NetworkVar's state-changed function
// through the table of the object holding the field, at the slot the native runtime reports for
// the NetworkVar class: the image's entity classes hold that function there themselves (the
// game library table routes it), so no table is copied.
//
// The NetworkVar classes are the server.dll rows of the game library table that are nested in
// another class and named "NetworkVar_<field>".
//
// One recorder at a time (the recording functions carry no context and serve the live one,
// from its construction to its destruction); game thread only. The
// recording functions catch everything: nothing is thrown into game code.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/game_abi.h"
#include "sdk/schema_system.h"
#include "sim/engine/schema_table.h"
#include "sim/game/game_import_table.h"
#include "sim/game/game_library_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"

namespace vorelix::sim::engine {

// A NetworkVar class of server.dll: nested in `outer`, for the Schema field `field`.
struct NetworkVarClass {
    std::string_view outer;
    std::string_view field;
    const game::GameClass* gameClass = nullptr;
};

// Every NetworkVar class of the game library table, in table order.
std::vector<NetworkVarClass> NetworkVarClasses();

struct NetworkStateCall {
    // kEntityFunction (or "<Class>::NetworkStateChanged" of another server class), or the
    // NetworkVar class whose function ran, as NetworkVarFunction names it.
    std::string function;
    void* object = nullptr;
    std::vector<std::int32_t> fieldOffsets;
    std::int32_t pathIndex = -1;
};

class SimNetworkStateRecorder {
  public:
    static constexpr std::string_view kEntityFunction = "CBaseEntity::NetworkStateChanged";
    // Recording functions available; Bind fails when the table asks for more.
    static constexpr std::size_t kFunctionCapacity = 32;

    // "<outer>::NetworkVar_<field>".
    static std::string NetworkVarFunction(std::string_view outer, std::string_view field);

    // Throws std::runtime_error while another recorder lives.
    SimNetworkStateRecorder();
    ~SimNetworkStateRecorder();
    SimNetworkStateRecorder(const SimNetworkStateRecorder&) = delete;
    SimNetworkStateRecorder& operator=(const SimNetworkStateRecorder&) = delete;

    // Binds the recording functions in `imports`, before the images are mapped. Throws
    // std::runtime_error for a NetworkVar class without a state-changed slot, or when the
    // functions run out.
    void Bind(game::GameImportTable& imports);

    // The newest calls since the last Clear (bounded_records.h), in order.
    const std::vector<NetworkStateCall>& Calls() const noexcept { return calls_.Newest(); }
    const server::BoundedRecords<NetworkStateCall>& Records() const noexcept { return calls_; }
    void Clear() noexcept { calls_.Clear(); }

  private:
    template <std::size_t Index>
    static VORELIX_GAME_CALL void StateChanged(void* self, sdk::NetworkStateChangeRecord* record);
    static void Record(std::size_t function, void* self,
                       const sdk::NetworkStateChangeRecord* record) noexcept;

    void BindOne(game::GameImportTable& imports, const std::string& import, std::string function);

    std::vector<std::string> functions_;  // by recording function
    server::BoundedRecords<NetworkStateCall> calls_;
    game::ImportTarget<SimNetworkStateRecorder> imports_{
        *this, "Another network-state recorder is running."};
};

class SimEntityTables {
  public:
    // The virtual table of a server.dll class, by code prefix ("CBaseEntity").
    using TableOf = std::function<const void* const*(const std::string& prefix)>;

    // Finds the table of every class of `schema` and of every server.dll class. Throws
    // std::out_of_range when `tableOf` knows no CBaseEntity table.
    SimEntityTables(const SchemaTable& schema, const TableOf& table_of);

    // The table for an entity (or services object) of class `className`; CBaseEntity's for a
    // class with no table of its own or of a base. Valid while the images are mapped.
    const void* const* For(std::string_view class_name) const noexcept;

  private:
    const void* const* entityTable_ = nullptr;
    std::map<std::string, const void* const*, std::less<>> tables_;
};

}  // namespace vorelix::sim::engine
