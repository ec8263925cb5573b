#pragma once
// SimEntityOutputs: server.dll's entity outputs (map I/O) in the simulation.
//
// The game fires an output through FireOutputInternal's entry in the image (where the plug-in's
// hook sits): Fire makes (once per caller and name) an output object whose description names
// the output and calls the image's function with it, so a hook sees the simulator's outputs as
// the game's. The function's body (bound by BindImports, serving the live one) is the game's
// own handling: it records what reached it (name, objects, value, delay and extra exactly as
// passed, and how deep in a chain it ran), then acts on the output's connections: each
// connection from (caller, name) fires the target's output through the image's entry again, on
// the same thread and inside this handling (a chained output), with the same activator.
// Chains deeper than kMaxChainDepth stop there, as a map that loops would.
//
// One at a time (the bound function carries no context); game thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/entity_io.h"
#include "sdk/game_abi.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"

namespace vorelix::sim::server {

struct HandledOutput {
    std::string name;  // from the output's description; empty when it has none
    void* output = nullptr;
    void* activator = nullptr;
    void* caller = nullptr;
    const void* value = nullptr;
    float delay = 0.0F;
    void* extra = nullptr;
    std::size_t depth = 0;  // 0 for an output fired from outside the game's handling
};

class SimEntityOutputs {
  public:
    static constexpr std::size_t kMaxChainDepth = 16;

    static void BindImports(game::GameImportTable& imports);

    // `fire_output_internal` is the image's FireOutputInternal entry.
    explicit SimEntityOutputs(void* fire_output_internal);
    ~SimEntityOutputs();
    SimEntityOutputs(const SimEntityOutputs&) = delete;
    SimEntityOutputs& operator=(const SimEntityOutputs&) = delete;

    // Fires output `name` of `caller` (null: an output without a caller) through the image.
    void Fire(void* caller, std::string_view name, void* activator = nullptr,
              const void* value = nullptr, float delay = 0.0F, void* extra = nullptr);
    // Fires `output` (any object, a malformed one included) through the image as it is.
    void FireObject(void* output, void* activator, void* caller, const void* value, float delay,
                    void* extra);
    // The output object Fire uses for (caller, name), made on first use; it lives as long as
    // this does.
    sdk::EntityIOOutput* OutputOf(void* caller, std::string_view name);

    // When output `name` of `caller` is handled, the game fires `target_output` of `target`.
    void Connect(void* caller, std::string name, void* target, std::string target_output);
    void DisconnectAll() { connections_.clear(); }

    // Runs inside the game's handling of each output, after it is recorded and before its
    // connections act; empty: nothing runs.
    void SetObserver(std::function<void(const HandledOutput&)> observer) {
        observer_ = std::move(observer);
    }
    // False: handled outputs are counted, not recorded (for long runs).
    void SetRecording(bool recording) noexcept { recording_ = recording; }

    // The game's handling, in the order it ran.
    const std::vector<HandledOutput>& Handled() const noexcept { return handled_.Newest(); }
    std::uint64_t HandledCount() const noexcept { return handledCount_; }
    void ClearRecords() { handled_.Clear(); }
    void* Entry() const noexcept { return entry_; }

  private:
    struct OutputObject {
        sdk::EntityIOOutput output;
        sdk::EntityOutputDescription description;
        std::string name;
    };
    struct Connection {
        void* caller = nullptr;
        std::string name;
        void* target = nullptr;
        std::string targetOutput;
    };

    static VORELIX_GAME_CALL void FireOutputInternal(void* output, void* activator, void* caller,
                                                     const void* value, float delay, void* extra);
    void Handle(HandledOutput handled);

    void* entry_;
    std::map<std::pair<void*, std::string>, std::unique_ptr<OutputObject>, std::less<>> outputs_;
    std::vector<Connection> connections_;
    std::function<void(const HandledOutput&)> observer_;
    bool recording_ = true;
    std::size_t depth_ = 0;
    std::uint64_t handledCount_ = 0;
    BoundedRecords<HandledOutput> handled_;
    game::ImportTarget<SimEntityOutputs> imports_{*this,
                                                  "Another entity output system is running."};
};

}  // namespace vorelix::sim::server
