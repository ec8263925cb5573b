#pragma once
// TrainingView: the plug-in's training session as its read-only diagnostics view
// ("VorelixDiagnostics001", slot 5) reports it: the coordinator's status, the registered
// modules and the event publisher's counts. The host reads it for vorelix_sim's `status`;
// answering changes nothing in the plug-in. Game thread only.

#include <cstdint>
#include <string>

namespace vorelix::sim::host {

struct TrainingView {
    bool ready = false;
    std::string phase;
    std::string module;  // empty for none
    std::string map;     // as the engine gave it: whoever prints it escapes it
    std::uint64_t mapGeneration = 0;
    std::uint64_t sessionGeneration = 0;
    std::uint64_t starts = 0;
    std::uint64_t reconfigures = 0;
    std::uint64_t stops = 0;
    std::uint64_t mapChangeStops = 0;
    std::uint64_t failures = 0;
    std::string lastErrorCode;
    std::string modules;  // ","-separated, in registration order
    bool publisherReady = false;
    std::uint64_t started = 0;
    std::uint64_t progress = 0;
    std::uint64_t completed = 0;
    std::uint64_t errors = 0;
    std::uint64_t publishFailures = 0;
};

// Reads `diagnostics` (an IVorelixDiagnostics) into `out`. A text is cut at its buffer's end
// even when the plug-in left it unterminated. False with a sentence in `error`, and `out` as
// default, when the view does not answer; success leaves `error` as it was.
bool ReadTrainingView(void* diagnostics, TrainingView* out, std::string& error);

}  // namespace vorelix::sim::host
