/*
 * Fires named entity outputs through the image's entry pointer and plays their handling when that
 * call arrives at the bound body. Fire and FireObject do no handling themselves: the static
 * FireOutputInternal finds the live instance and hands a filled HandledOutput to Handle. Handle
 * counts it, records it if asked, shows it to the observer, then calls Fire for each matching
 * connection, so a chain is plain recursion whose level sits in depth_.
 */
#include "sim/server/sim_entity_outputs.h"

namespace vorelix::sim::server {
namespace {

SimEntityOutputs* LiveEntityOutputs() noexcept {
    return game::ImportTarget<SimEntityOutputs>::Current();
}

// A malformed output reads as an empty name, whether the output, its description or the name
// pointer is null.
std::string NameOf(const void* output) {
    if (output == nullptr) {
        return {};
    }
    const auto* description = static_cast<const sdk::EntityIOOutput*>(output)->description;
    return description != nullptr && description->name != nullptr ? description->name
                                                                  : std::string();
}

}  // namespace

void SimEntityOutputs::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "CEntityIOOutput_FireOutputInternal", &FireOutputInternal);
}

SimEntityOutputs::SimEntityOutputs(void* fire_output_internal) : entry_(fire_output_internal) {}

SimEntityOutputs::~SimEntityOutputs() = default;

sdk::EntityIOOutput* SimEntityOutputs::OutputOf(void* caller, std::string_view name) {
    auto key = std::make_pair(caller, std::string(name));
    auto found = outputs_.find(key);
    if (found == outputs_.end()) {
        auto object = std::make_unique<OutputObject>();
        // The description points into this object's own string, so the object sits on the heap and
        // its name must stay unchanged while the output can be read.
        object->name = key.second;
        object->description.name = object->name.c_str();
        object->output.description = &object->description;
        found = outputs_.emplace(std::move(key), std::move(object)).first;
    }
    return &found->second->output;
}

void SimEntityOutputs::Fire(void* caller, std::string_view name, void* activator, const void* value,
                            float delay, void* extra) {
    FireObject(OutputOf(caller, name), activator, caller, value, delay, extra);
}

void SimEntityOutputs::FireObject(void* output, void* activator, void* caller, const void* value,
                                  float delay, void* extra) {
    reinterpret_cast<sdk::FireOutputInternalFn>(entry_)(output, activator, caller, value, delay,
                                                        extra);
}

void SimEntityOutputs::Connect(void* caller, std::string name, void* target,
                               std::string target_output) {
    connections_.push_back({caller, std::move(name), target, std::move(target_output)});
}

VORELIX_GAME_CALL void SimEntityOutputs::FireOutputInternal(void* output, void* activator,
                                                            void* caller, const void* value,
                                                            float delay, void* extra) {
    if (SimEntityOutputs* live = LiveEntityOutputs()) {
        live->Handle({NameOf(output), output, activator, caller, value, delay, extra, 0});
    }
}

void SimEntityOutputs::Handle(HandledOutput handled) {
    handled.depth = depth_;
    ++handledCount_;
    if (recording_) {
        handled_.Push(handled);
    }
    if (observer_) {
        observer_(handled);
    }
    // An output at depth 16 is still counted and observed but fires nothing further, so one
    // connected to itself is handled up to 17 times, at depths 0 to 16.
    if (depth_ >= kMaxChainDepth) {
        return;
    }
    // A copy: a connection's own handling may connect more.
    const std::vector<Connection> connections = connections_;
    ++depth_;
    for (const Connection& connection : connections) {
        if (connection.caller == handled.caller && connection.name == handled.name) {
            // Only the activator travels on; value, delay and extra take Fire's defaults: null, 0
            // and null.
            Fire(connection.target, connection.targetOutput, handled.activator);
        }
    }
    --depth_;
}

}  // namespace vorelix::sim::server
