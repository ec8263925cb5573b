#include "sim/host/training_view.h"

#include <cstring>

#include "plugin/status/diagnostics_interface.h"
#include "sdk/game_abi.h"

namespace vorelix::sim::host {
namespace {

constexpr std::size_t kDiagnosticsTrainingSlot = 5;

template <std::size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, ::strnlen(field, N));
}

}  // namespace

bool ReadTrainingView(void* diagnostics, TrainingView* out, std::string& error) {
    *out = TrainingView{};
    plugin::TrainingSnapshot snapshot{};
    if (!sdk::CallVirtual<bool>(diagnostics, kDiagnosticsTrainingSlot, &snapshot)) {
        error = "The plug-in did not report its training status.";
        return false;
    }
    out->ready = snapshot.ready;
    out->phase = Text(snapshot.phase);
    out->module = Text(snapshot.module);
    out->map = Text(snapshot.map);
    out->mapGeneration = snapshot.mapGeneration;
    out->sessionGeneration = snapshot.sessionGeneration;
    out->starts = snapshot.starts;
    out->reconfigures = snapshot.reconfigures;
    out->stops = snapshot.stops;
    out->mapChangeStops = snapshot.mapChangeStops;
    out->failures = snapshot.failures;
    out->lastErrorCode = Text(snapshot.lastErrorCode);
    out->modules = Text(snapshot.modules);
    out->publisherReady = snapshot.publisherReady;
    out->started = snapshot.started;
    out->progress = snapshot.progress;
    out->completed = snapshot.completed;
    out->errors = snapshot.errors;
    out->publishFailures = snapshot.publishFailures;
    return true;
}

}  // namespace vorelix::sim::host
