#pragma once
// The Replay names a saved Spray or Sniper draft still references: the "replay" member of every
// bot group (Spray, "bots") or path (Sniper, "paths") of every scenario. The clean-up of
// unreferenced Replay files deletes nothing on doubt, so a draft that does not have the shape the
// editor writes (an object with a non-empty "scenarios" array of non-empty objects, each holding
// the array of groups or paths, each element an object) is refused rather than read around.
//
// Pure; any thread; nothing throws but std::bad_alloc.

#include <string>
#include <string_view>
#include <vector>

namespace vorelix::dev {

inline constexpr std::string_view kDraftReplayDataInvalidText =
    "A saved draft has invalid Replay reference data.";
inline constexpr std::string_view kDraftReplayNameInvalidText =
    "A saved draft has an invalid Replay filename.";

// Appends to `names`, in document order, the string value of the first "replay" member of every
// element of every scenario's "bots" (`spray`) or "paths" array; an element without one adds
// nothing. False, with `names` as it was, on the JSON parser's sentence, on
// kDraftReplayDataInvalidText when the draft has not the shape above, or on
// kDraftReplayNameInvalidText when a "replay" member is not a string. `error` is cleared on
// success.
bool ReadDraftReplayReferences(std::string_view text, bool spray, std::vector<std::string>& names,
                               std::string& error);

}  // namespace vorelix::dev
