#include "sim/program/script_session.h"

#include <ostream>

namespace vorelix::sim::program {

void ScriptSession::Print(std::string_view text) {
    // Console lines come from the plug-in's threads and desk lines from the desk's thread.
    std::lock_guard lock(outMutex_);
    out_ << text;
    out_.flush();
}

}  // namespace vorelix::sim::program
