#pragma once
// The official Prefire scenes: 79 rows {map, scene, path} compiled into the plug-in, grouped by
// map, maps and scenes each in alphabetical order. The path is always
// "scripts/ai/_v/10/preaim/" + map + "/" + scene + ".txt", the entry's content path in the pack.
// Constant data; any thread.

#include <span>
#include <string_view>

namespace vorelix::content {

struct PrefireSceneCatalogRow {
    std::string_view map;
    std::string_view scene;
    std::string_view path;
};

std::span<const PrefireSceneCatalogRow> PrefireSceneCatalog() noexcept;

}  // namespace vorelix::content
