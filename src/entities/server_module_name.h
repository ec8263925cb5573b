#pragma once
// The one name test of the services that trust fixed slots of server.dll: the located library's
// file name is exactly "server.dll", ASCII letters compared folded to lower case.

#include <filesystem>

namespace vorelix::entities {

bool IsServerModuleName(const std::filesystem::path& path) noexcept;

}  // namespace vorelix::entities
