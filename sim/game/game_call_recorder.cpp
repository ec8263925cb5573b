#include "sim/game/game_call_recorder.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace vorelix::sim::game {
namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> owners;  // index -> (module, name)
    std::vector<GameCall> calls;
};

Recorder& TheRecorder() {
    static Recorder recorder;
    return recorder;
}

void Record(std::size_t index, std::array<std::uint64_t, 4> arguments) {
    Recorder& recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    const auto& [module, name] = recorder.owners.at(index);
    recorder.calls.push_back({module, name, arguments});
}

// Each index is its own function, so the address alone tells which import was called.
template <std::size_t I>
std::uint64_t VORELIX_GAME_CALL RecordCall(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                           std::uint64_t d) {
    Record(I, {a, b, c, d});
    return 0;
}

template <std::size_t... I>
constexpr std::array<void*, sizeof...(I)> MakeFunctions(std::index_sequence<I...>) {
    return {reinterpret_cast<void*>(&RecordCall<I>)...};
}

const std::array<void*, GameCallRecorder::kCapacity>& Functions() {
    static const auto functions =
        MakeFunctions(std::make_index_sequence<GameCallRecorder::kCapacity>());
    return functions;
}

}  // namespace

void* GameCallRecorder::RecordingFunction(std::string_view module, std::string_view name) {
    Recorder& recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    for (std::size_t i = 0; i < recorder.owners.size(); ++i) {
        if (recorder.owners[i].first == module && recorder.owners[i].second == name) {
            return Functions()[i];
        }
    }
    if (recorder.owners.size() == kCapacity) {
        return nullptr;
    }
    recorder.owners.emplace_back(std::string(module), std::string(name));
    return Functions()[recorder.owners.size() - 1];
}

std::vector<GameCall> GameCallRecorder::Calls() {
    Recorder& recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    return recorder.calls;
}

void GameCallRecorder::Clear() {
    Recorder& recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    recorder.calls.clear();
}

void VORELIX_GAME_CALL ReportUnusedVirtualSlot(const char* class_name, int slot) {
    std::fprintf(stderr, "[sim] unused virtual slot %d of %s was called\n", slot,
                 class_name != nullptr ? class_name : "(unknown class)");
    std::fflush(stderr);
    std::abort();
}

}  // namespace vorelix::sim::game
