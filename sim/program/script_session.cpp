/*
 * Holds the state that script commands share and guards the output. Print is the one place that
 * writes to the stream, and SetDesk ties the frame gate to the desk's life.
 */
#include "sim/program/script_session.h"

#include <ostream>
#include <string>

namespace vorelix::sim::program {

void ScriptSession::Print(std::string_view text) {
    // Console lines come from the plug-in's threads and desk lines from the desk's thread.
    std::lock_guard lock(outMutex_);
    out_ << text;
    out_.flush();
}

void ScriptSession::PrintDeskLine(std::string_view line) {
    // A line sent to the set output bypasses Print and its lock.
    if (deskOutput_) {
        deskOutput_(line);
        return;
    }
    Print(std::string(line) + '\n');
}

void ScriptSession::Seed(std::uint64_t seed) {
    if (seeded_) {
        // Reseeding in place keeps the object that the override refers to.
        seeded_->Reseed(seed);
    } else {
        seeded_.emplace(seed);
        seededOverride_.emplace(*seeded_);
    }
    Print("[sim] seed " + std::to_string(seed) + "\n");
}

void ScriptSession::SetDesk(std::unique_ptr<DeskStandIn> desk) {
    host::GameLoop& loop = world_.host.Loop();
    // The gate calls through desk_, so it is removed before the old desk is destroyed by the
    // assignment.
    loop.SetFrameGate(nullptr);
    desk_ = std::move(desk);
    if (desk_ != nullptr && pacing_ == ScriptPacing::kAsFastAsPossible) {
        loop.SetFrameGate([this] { AwaitQuietLink(); });
    }
}

void ScriptSession::AwaitQuietLink() {
    if (!desk_->AwaitQuietLink(kQuietLinkLimit)) {
        Print("[sim] the desk's link carried a message for over 30 s; the frame runs on\n");
    }
}

}  // namespace vorelix::sim::program
