/*
 * Routes the log sink into one static list from construction to destruction. Construction empties
 * that list and destruction leaves no sink at all, so keep a single instance alive at a time and
 * read lines() before it ends.
 */
#pragma once
// Collects the lines written through Log::Printf while it lives.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/log.h"

namespace vorelix::runtime::testing {

class LogCapture {
  public:
    LogCapture() {
        Lines().clear();
        Log::SetSink(&Collect);
    }
    ~LogCapture() { Log::SetSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return Lines(); }

  private:
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Collect(std::string_view text) { Lines().emplace_back(text); }
};

}  // namespace vorelix::runtime::testing
