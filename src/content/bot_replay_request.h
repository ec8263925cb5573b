#pragma once
// The name rules of a replay request, shared by the replay file store and its tests: how a map
// or replay name given by a scenario file or a command is checked, cut and folded into a cache
// key. Pure functions; any thread.
//
// A component (the map, the replay name) is cut of white space at both ends and refused when
// nothing is left, when it holds ".." (2 bytes or more), a byte below 0x20 or one of
// " * / : < > ? \ |. Bytes of 0x80 and above pass. The refusals quote the text as given:
// print them console-safe.

#include <string>
#include <string_view>

namespace vorelix::training {

// `component` is "map" or "replay". On success `trimmed` holds the cut text; on failure
// `error` holds "<label> replay <component> cannot be empty." or "<label> replay <component>
// contains invalid path characters: <text>".
bool ValidateReplayNameComponent(std::string_view text, std::string_view label,
                                 std::string_view component, std::string& trimmed,
                                 std::string& error);

// `text` without a final ".json.gz" or else ".json" (ending compared in ASCII lower case); the
// rest keeps its letter case.
std::string_view StripReplayFileExtension(std::string_view text) noexcept;

// Appends `text` with 'A'..'Z' folded to 'a'..'z'.
void AppendLowercase(std::string& out, std::string_view text);

}  // namespace vorelix::training
