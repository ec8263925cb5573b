#include "sim/engine/sim_network_state.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "sdk/native_runtime.h"

namespace vorelix::sim::engine {
namespace {

constexpr std::string_view kServerDll = "server.dll";
constexpr std::string_view kEntityClass = "CBaseEntity";
constexpr std::string_view kEntityMethod = "NetworkStateChanged";
// A damaged record must not make the recorder copy half the address space.
constexpr std::int32_t kMostRecordedOffsets = 1024;

const game::GameSlot* SlotOf(const game::GameClass& game_class, std::uint32_t index) {
    const auto it = std::find_if(game_class.slots.begin(), game_class.slots.end(),
                                 [&](const game::GameSlot& slot) { return slot.index == index; });
    return it != game_class.slots.end() ? &*it : nullptr;
}

std::string ImportOf(const game::GameClass& game_class, const game::GameSlot& slot) {
    return game_class.SlotSymbol(slot);
}

}  // namespace

std::vector<NetworkVarClass> NetworkVarClasses() {
    std::vector<NetworkVarClass> classes;
    for (const game::GameClass& gameClass : game::GameClasses()) {
        if (gameClass.module == kServerDll && !gameClass.outer.empty() &&
            gameClass.name.starts_with(sdk::kNetworkVarClassPrefix)) {
            classes.push_back({gameClass.outer,
                               gameClass.name.substr(sdk::kNetworkVarClassPrefix.size()),
                               &gameClass});
        }
    }
    return classes;
}

std::string SimNetworkStateRecorder::NetworkVarFunction(std::string_view outer,
                                                        std::string_view field) {
    std::string name(outer);
    name.append("::").append(sdk::kNetworkVarClassPrefix).append(field);
    return name;
}

SimNetworkStateRecorder::SimNetworkStateRecorder() = default;

SimNetworkStateRecorder::~SimNetworkStateRecorder() = default;

template <std::size_t Index>
void SimNetworkStateRecorder::StateChanged(void* self, sdk::NetworkStateChangeRecord* record) {
    Record(Index, self, record);
}

void SimNetworkStateRecorder::Bind(game::GameImportTable& imports) {
    functions_.clear();
    for (const game::GameClass& gameClass : game::GameClasses()) {
        if (gameClass.module != kServerDll || !gameClass.outer.empty()) {
            continue;
        }
        const game::GameSlot* slot = SlotOf(gameClass, sdk::kEntityNetworkStateChangedSlot);
        if (slot != nullptr && slot->method == kEntityMethod) {
            BindOne(imports, ImportOf(gameClass, *slot),
                    std::string(gameClass.name) + "::" + std::string(kEntityMethod));
        }
    }
    for (const NetworkVarClass& networkVar : NetworkVarClasses()) {
        const game::GameSlot* slot = SlotOf(
            *networkVar.gameClass, static_cast<std::uint32_t>(sdk::kNetworkVarStateChangedIndex));
        if (slot == nullptr) {
            throw std::runtime_error("The NetworkVar class " + networkVar.gameClass->CodePrefix() +
                                     " has no state-changed slot.");
        }
        BindOne(imports, ImportOf(*networkVar.gameClass, *slot),
                NetworkVarFunction(networkVar.outer, networkVar.field));
    }
}

void SimNetworkStateRecorder::BindOne(game::GameImportTable& imports, const std::string& import,
                                      std::string function) {
    const auto functionsOf = []<std::size_t... Indexes>(std::index_sequence<Indexes...>) {
        return std::array<void*, kFunctionCapacity>{
            reinterpret_cast<void*>(&StateChanged<Indexes>)...};
    };
    static const auto kFunctions = functionsOf(std::make_index_sequence<kFunctionCapacity>());
    if (functions_.size() >= kFunctionCapacity) {
        throw std::runtime_error("Too many network-state functions to record.");
    }
    imports.Bind(kServerDll, import, kFunctions[functions_.size()]);
    functions_.push_back(std::move(function));
}

void SimNetworkStateRecorder::Record(std::size_t function, void* self,
                                     const sdk::NetworkStateChangeRecord* record) noexcept {
    SimNetworkStateRecorder* recorder = game::ImportTarget<SimNetworkStateRecorder>::Current();
    if (recorder == nullptr || function >= recorder->functions_.size()) {
        return;
    }
    try {
        NetworkStateCall call;
        call.function = recorder->functions_[function];
        call.object = self;
        if (record != nullptr) {
            const sdk::EngineList<std::int32_t>& list = record->fieldOffsets;
            if (list.elements != nullptr && list.count > 0 && list.count <= list.capacity &&
                list.count <= kMostRecordedOffsets) {
                call.fieldOffsets.assign(list.elements, list.elements + list.count);
            }
            call.pathIndex = record->pathIndex;
        }
        recorder->calls_.Push(std::move(call));
    } catch (...) {
        // Out of memory: the call goes unrecorded rather than unwinding through game code.
    }
}

SimEntityTables::SimEntityTables(const SchemaTable& schema, const TableOf& table_of)
    : entityTable_(table_of(std::string(kEntityClass))) {
    const auto ownTable = [](std::string_view name) {
        const game::GameClass* gameClass = game::FindGameClass(kServerDll, name);
        return gameClass != nullptr && gameClass->outer.empty() ? gameClass : nullptr;
    };
    for (const game::GameClass& gameClass : game::GameClasses()) {
        if (gameClass.module == kServerDll && gameClass.outer.empty()) {
            tables_.emplace(std::string(gameClass.name), table_of(gameClass.CodePrefix()));
        }
    }
    for (const SchemaClassRow& row : schema.classes) {
        // The chain of first bases, nearest first; bounded against a table that loops.
        std::string link = row.name;
        for (std::size_t steps = 0; !link.empty() && steps <= schema.classes.size(); ++steps) {
            if (const game::GameClass* gameClass = ownTable(link); gameClass != nullptr) {
                tables_.emplace(row.name, table_of(gameClass->CodePrefix()));
                break;
            }
            const auto base = std::find_if(
                schema.classes.begin(), schema.classes.end(),
                [&](const SchemaClassRow& candidate) { return candidate.name == link; });
            link = base != schema.classes.end() ? base->base : std::string();
        }
    }
}

const void* const* SimEntityTables::For(std::string_view class_name) const noexcept {
    const auto it = tables_.find(class_name);
    return it != tables_.end() ? it->second : entityTable_;
}

}  // namespace vorelix::sim::engine
