#pragma once
// The developer's chat line naming the path a round is about to use, shown once per session,
// scenario and path while developer diagnostics are on:
//   [Sniper Dev] path=<id> (<name>) mode=<mode> movement=<movement> trace=<bool> <n>/<count>
// each value in green (byte 0x04) and followed by the default colour (0x01); the path's id and
// name (scene file texts) lose the characters that could break or reorder a chat line
// (runtime::ConsoleSafePlainText). A point path reads
// movement "point" here (the step lines say "points"). A line above 160 bytes is cut to 157
// bytes, never inside a UTF-8 character, and ends in "...".
//
// Pure; any thread. Throws only std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorelix::content {
struct SniperPath;
}  // namespace vorelix::content

namespace vorelix::sniper {

inline constexpr std::size_t kSniperDevPathLineMaxBytes = 160;

// `path_index` is the path's 0-based index in its scenario of `path_count` paths.
std::string FormatSniperDevPathLine(const content::SniperPath& path, std::uint64_t path_index,
                                    std::uint64_t path_count);

// The key of the last announced line: session id, ':', scenario id, ':', path id.
std::string SniperDevPathLineKey(std::uint64_t session_id, std::string_view scenario_id,
                                 std::string_view path_id);

}  // namespace vorelix::sniper
