#pragma once
// The test every KV3 load of the game goes through: whether the file name lies in the folder
// the content pack serves, "scripts/ai/_v/".
//
// Compared character by character: ASCII capitals fold to lower case, "\" counts as "/", and a
// separator that follows a separator is skipped. It fails at the first character that
// differs, at the end of the name, at a ":", and for a null name. Stops at the first
// difference (the game's own loads mostly differ within a few characters). Any thread.

namespace vorelix::engine {

bool IsKv3ServedPath(const char* file_name) noexcept;

}  // namespace vorelix::engine
