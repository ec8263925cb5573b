#pragma once
// The one grammar behind JsonValue::Parse and JsonDocument::Parse (json_value.h states it), for
// those two alone.

#include <string_view>

namespace vorelix::json {

struct JsonValue;
class JsonArena;
class JsonSharedArena;

// The sentence both readers give when memory runs out.
inline constexpr const char* kJsonAllocationFailed = "JSON parser allocation failed.";

// Parses all of `text` into `out`, which must be Null. Every list and long text is built in
// `arena` in its arena-held form, marked as `owner`'s when that arena is a shared one (which must
// not be sealed yet). Null on success, else the refusal's sentence, with `out` holding whatever
// was complete. Throws when memory runs out (std::bad_alloc, or std::length_error past a list's
// or text's limit).
const char* ParseJsonTree(std::string_view text, JsonValue& out, JsonArena& arena,
                          JsonSharedArena* owner = nullptr);

}  // namespace vorelix::json
