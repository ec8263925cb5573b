// Any bytes as a saved draft that the Replay clean-up reads, both as a Spray draft (its groups)
// and as a Sniper draft (its paths). No crash. A refused draft leaves the caller's names as they
// were and says why; a read one only appends, clears the error and is valid JSON.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_replay_refs.h"
#include "json/json_value.h"

namespace {

void DraftReplayRefsCheck(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void DraftReplayRefsRead(std::string_view text, bool spray) {
    std::vector<std::string> names = {"kept"};
    std::string error = "stale";
    if (!vorelix::dev::ReadDraftReplayReferences(text, spray, names, error)) {
        DraftReplayRefsCheck(!error.empty() && error != "stale");
        DraftReplayRefsCheck(names.size() == 1 && names.front() == "kept");
        return;
    }
    DraftReplayRefsCheck(error.empty());
    DraftReplayRefsCheck(!names.empty() && names.front() == "kept");
    vorelix::json::JsonValue root;
    std::string parseError;
    DraftReplayRefsCheck(vorelix::json::JsonValue::Parse(text, root, parseError));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DraftReplayRefsRead(text, true);
    DraftReplayRefsRead(text, false);
    return 0;
}
