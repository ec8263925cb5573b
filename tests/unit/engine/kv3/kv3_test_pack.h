#pragma once
// The pack the KV3 hook's tests serve from, and the files the game's own loader finds: a KV3
// document, one the parser refuses and one whose stored digest is wrong (its read fails), all
// under the served folder.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_key.h"
#include "engine/kv3/kv3_memory_hook.h"
#include "unit/content/test_content_pack.h"

namespace vorelix::engine::kv3_test {

inline constexpr std::string_view kServedDocument =
    "<!-- kv3 encoding:text:version{e21c7f3c-8a33-41c5-9977-a76d3a32aa0d} -->\n"
    "{\n    name = \"idle\"\n    children = [ { type = \"wait\" } ]\n}\n";
inline constexpr std::string_view kGameDocument =
    "<!-- kv3 encoding:text:version{e21c7f3c-8a33-41c5-9977-a76d3a32aa0d} -->\n{ game = 1 }\n";

inline constexpr std::string_view kServedPath = "scripts/ai/_v/20/nades/trees/idle.kv3";
inline constexpr std::string_view kBrokenPath = "scripts/ai/_v/20/nades/trees/broken.kv3";
inline constexpr std::string_view kTamperedPath = "scripts/ai/_v/20/nades/trees/tampered.kv3";
// Below the game folder's game/csgo.
inline constexpr std::string_view kGamePath = "scripts/game_tree.kv3";

inline content::testing::TestPack BuildKv3TestPack() {
    using content::ContentKeyOfNormalisedPath;
    using content::testing::TestBytes;
    struct Row {
        std::uint64_t key;
        std::string_view content;
        bool tampered;  // its stored digest is wrong
    };
    std::array<Row, 3> rows = {{
        {ContentKeyOfNormalisedPath(kServedPath), kServedDocument, false},
        {ContentKeyOfNormalisedPath(kBrokenPath), "{ not kv3", false},
        {ContentKeyOfNormalisedPath(kTamperedPath), kServedDocument, true},
    }};
    // The pack's index is in key order.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    content::testing::TestPackSpec spec;
    for (const Row& row : rows) {
        spec.entries.push_back({.key = row.key, .content = TestBytes(row.content), .kind = 2});
        if (row.tampered) {
            spec.entries.back().digest = os::Sha256Digest{};
        }
    }
    return content::testing::BuildTestPack(spec);
}

inline Kv3ContentPack ViewOf(const content::testing::TestPack& pack) {
    return {.bytes = pack.bytes,
            .digest = pack.digest,
            .key_material = pack.keys.material,
            .key_mask = pack.keys.mask,
            .context = pack.keys.context};
}

inline void WriteGameFile(const std::filesystem::path& game_folder, std::string_view path,
                          std::string_view text) {
    const std::filesystem::path file = game_folder / "game" / "csgo" / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace vorelix::engine::kv3_test
