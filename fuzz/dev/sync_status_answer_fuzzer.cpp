// Any bytes as a synchronisation status answer. No crash. A taken status holds at most 4,096
// entries, each keyed by a 36-byte authoring id with a time in 0 to the end of the year 9999; a
// refused one leaves no entry.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dev/kit/editor_library_answers.h"
#include "json/json_value.h"

namespace {

namespace d = vorelix::dev;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    vorelix::json::JsonValue root;
    std::string error;
    if (!d::ReadLibraryAnswer(payload, root, error)) {
        Check(!error.empty());
        return 0;
    }
    std::unordered_map<std::string, d::SyncStatusEntry> status;
    if (!d::ParseSyncStatusAnswer(root, status, error)) {
        Check(!error.empty() && status.empty());
        return 0;
    }
    Check(status.size() <= d::kMaxLibraryAnswerRows);
    for (const auto& [id, entry] : status) {
        Check(id.size() == 36);
        Check(entry.syncedAtUnixMs >= 0 && entry.syncedAtUnixMs <= d::kMaxSyncedAtUnixMs);
    }
    return 0;
}
