#pragma once
// The resource paths the manifest takes: trimmed, at most 260 characters, forward slashes, no
// leading slash, letters as given. A library of its own, so that a fuzzer can reach it
// without the game's audit.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorelix::engine {

inline constexpr std::size_t kMaxResourcePathLength = 260;

// The path as the manifest takes it, or empty when it is unusable: characters below '!' are
// dropped at both ends; a rest that is empty, longer than 260 characters, or holds a control
// character or ':' is refused; every '\' becomes '/' and the leading '/' go. Never throws
// (an allocation failure gives empty).
std::string NormalizeResourcePath(std::string_view path) noexcept;

}  // namespace vorelix::engine
