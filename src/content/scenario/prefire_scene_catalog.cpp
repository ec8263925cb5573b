/*
 * Holds a fixed table of scenes, each row pairing a map and a scene name with the content path of
 * a text file, and hands it out as a read-only view. The table is built at compile time and sits
 * in the unnamed namespace, so PrefireSceneCatalog is the way other code reaches it. Nothing is
 * loaded, allocated or changed at run time, and no call has to come before another. A size check
 * stops the build when the table and its expected row count drift apart.
 */
#include "content/scenario/prefire_scene_catalog.h"

#include <array>

namespace vorelix::content {

namespace {

// The element type is spelled out because std::to_array cannot deduce it from nested braces; the
// length comes from the list. A scene name alone is not a key: a_main stands under both de_ancient
// and de_anubis, so a lookup needs the map too. The columns are separate literals and nothing
// derives the path, so a rename must change scene and path together; palace_to_jungel, for one, is
// spelled alike in both. A new row goes at its sorted place, where an underscore comes before
// small letters: t_ramp precedes tapmid_along.
constexpr std::array kRows = std::to_array<PrefireSceneCatalogRow>({
    {"de_ancient", "a_main", "scripts/ai/_v/10/preaim/de_ancient/a_main.txt"},
    {"de_ancient", "a_retake", "scripts/ai/_v/10/preaim/de_ancient/a_retake.txt"},
    {"de_ancient", "b_house_to_b", "scripts/ai/_v/10/preaim/de_ancient/b_house_to_b.txt"},
    {"de_ancient", "b_ramp_to_b", "scripts/ai/_v/10/preaim/de_ancient/b_ramp_to_b.txt"},
    {"de_ancient", "mid_to_a", "scripts/ai/_v/10/preaim/de_ancient/mid_to_a.txt"},
    {"de_anubis", "a_main", "scripts/ai/_v/10/preaim/de_anubis/a_main.txt"},
    {"de_anubis", "aggressive_a", "scripts/ai/_v/10/preaim/de_anubis/aggressive_a.txt"},
    {"de_anubis", "aggressive_b", "scripts/ai/_v/10/preaim/de_anubis/aggressive_b.txt"},
    {"de_anubis", "b_main", "scripts/ai/_v/10/preaim/de_anubis/b_main.txt"},
    {"de_anubis", "mid_to_a", "scripts/ai/_v/10/preaim/de_anubis/mid_to_a.txt"},
    {"de_anubis", "mid_to_b", "scripts/ai/_v/10/preaim/de_anubis/mid_to_b.txt"},
    {"de_anubis", "water_to_b", "scripts/ai/_v/10/preaim/de_anubis/water_to_b.txt"},
    {"de_dust2", "a_long", "scripts/ai/_v/10/preaim/de_dust2/a_long.txt"},
    {"de_dust2", "a_short", "scripts/ai/_v/10/preaim/de_dust2/a_short.txt"},
    {"de_dust2", "catwalk", "scripts/ai/_v/10/preaim/de_dust2/catwalk.txt"},
    {"de_dust2", "ct_push_lower", "scripts/ai/_v/10/preaim/de_dust2/ct_push_lower.txt"},
    {"de_dust2", "ct_push_mid", "scripts/ai/_v/10/preaim/de_dust2/ct_push_mid.txt"},
    {"de_dust2", "hole", "scripts/ai/_v/10/preaim/de_dust2/hole.txt"},
    {"de_dust2", "long_doors", "scripts/ai/_v/10/preaim/de_dust2/long_doors.txt"},
    {"de_dust2", "mid_to_b", "scripts/ai/_v/10/preaim/de_dust2/mid_to_b.txt"},
    {"de_dust2", "t_push_mid", "scripts/ai/_v/10/preaim/de_dust2/t_push_mid.txt"},
    {"de_dust2", "t_push_tunnel", "scripts/ai/_v/10/preaim/de_dust2/t_push_tunnel.txt"},
    {"de_dust2", "tunnel_to_b", "scripts/ai/_v/10/preaim/de_dust2/tunnel_to_b.txt"},
    {"de_inferno", "a_backalley", "scripts/ai/_v/10/preaim/de_inferno/a_backalley.txt"},
    {"de_inferno", "a_balcony", "scripts/ai/_v/10/preaim/de_inferno/a_balcony.txt"},
    {"de_inferno", "back_alley", "scripts/ai/_v/10/preaim/de_inferno/back_alley.txt"},
    {"de_inferno", "balcony", "scripts/ai/_v/10/preaim/de_inferno/balcony.txt"},
    {"de_inferno", "banana_coffins", "scripts/ai/_v/10/preaim/de_inferno/banana_coffins.txt"},
    {"de_inferno", "bombsite_b", "scripts/ai/_v/10/preaim/de_inferno/bombsite_b.txt"},
    {"de_inferno", "ct_library", "scripts/ai/_v/10/preaim/de_inferno/ct_library.txt"},
    {"de_inferno", "ct_spawn", "scripts/ai/_v/10/preaim/de_inferno/ct_spawn.txt"},
    {"de_inferno", "ct_spawn_2", "scripts/ai/_v/10/preaim/de_inferno/ct_spawn_2.txt"},
    {"de_inferno", "ct_spawn_3", "scripts/ai/_v/10/preaim/de_inferno/ct_spawn_3.txt"},
    {"de_inferno", "ct_topmid", "scripts/ai/_v/10/preaim/de_inferno/ct_topmid.txt"},
    {"de_inferno", "lower_mid", "scripts/ai/_v/10/preaim/de_inferno/lower_mid.txt"},
    {"de_inferno", "ruins", "scripts/ai/_v/10/preaim/de_inferno/ruins.txt"},
    {"de_inferno", "scene", "scripts/ai/_v/10/preaim/de_inferno/scene.txt"},
    {"de_inferno", "t_ramp", "scripts/ai/_v/10/preaim/de_inferno/t_ramp.txt"},
    {"de_inferno", "tapmid_along", "scripts/ai/_v/10/preaim/de_inferno/tapmid_along.txt"},
    {"de_inferno", "topof_mid", "scripts/ai/_v/10/preaim/de_inferno/topof_mid.txt"},
    {"de_inferno", "tramp_banana", "scripts/ai/_v/10/preaim/de_inferno/tramp_banana.txt"},
    {"de_mirage", "a_palace", "scripts/ai/_v/10/preaim/de_mirage/a_palace.txt"},
    {"de_mirage", "a_ramp", "scripts/ai/_v/10/preaim/de_mirage/a_ramp.txt"},
    {"de_mirage", "b_apts", "scripts/ai/_v/10/preaim/de_mirage/b_apts.txt"},
    {"de_mirage", "b_retake", "scripts/ai/_v/10/preaim/de_mirage/b_retake.txt"},
    {"de_mirage", "ct_push_palace", "scripts/ai/_v/10/preaim/de_mirage/ct_push_palace.txt"},
    {"de_mirage", "house_to_under", "scripts/ai/_v/10/preaim/de_mirage/house_to_under.txt"},
    {"de_mirage", "mid_retake", "scripts/ai/_v/10/preaim/de_mirage/mid_retake.txt"},
    {"de_mirage", "mid_to_b", "scripts/ai/_v/10/preaim/de_mirage/mid_to_b.txt"},
    {"de_mirage", "palace_to_a", "scripts/ai/_v/10/preaim/de_mirage/palace_to_a.txt"},
    {"de_mirage", "palace_to_jungel", "scripts/ai/_v/10/preaim/de_mirage/palace_to_jungel.txt"},
    {"de_mirage", "sandwich_to_jungle", "scripts/ai/_v/10/preaim/de_mirage/sandwich_to_jungle.txt"},
    {"de_mirage", "short_to_b", "scripts/ai/_v/10/preaim/de_mirage/short_to_b.txt"},
    {"de_mirage", "under_to_jungle", "scripts/ai/_v/10/preaim/de_mirage/under_to_jungle.txt"},
    {"de_nuke", "hut_to_a", "scripts/ai/_v/10/preaim/de_nuke/hut_to_a.txt"},
    {"de_nuke", "j_hall_to_upper", "scripts/ai/_v/10/preaim/de_nuke/j_hall_to_upper.txt"},
    {"de_nuke", "mini_to_a", "scripts/ai/_v/10/preaim/de_nuke/mini_to_a.txt"},
    {"de_nuke", "radio_to_ramp", "scripts/ai/_v/10/preaim/de_nuke/radio_to_ramp.txt"},
    {"de_nuke", "ramp_to_b", "scripts/ai/_v/10/preaim/de_nuke/ramp_to_b.txt"},
    {"de_nuke", "secret_to_b", "scripts/ai/_v/10/preaim/de_nuke/secret_to_b.txt"},
    {"de_nuke", "silo_to_mini", "scripts/ai/_v/10/preaim/de_nuke/silo_to_mini.txt"},
    {"de_nuke", "t_outside_to_secret", "scripts/ai/_v/10/preaim/de_nuke/t_outside_to_secret.txt"},
    {"de_nuke", "t_side_entrance_of_lobby",
     "scripts/ai/_v/10/preaim/de_nuke/t_side_entrance_of_lobby.txt"},
    {"de_overpass", "a_long", "scripts/ai/_v/10/preaim/de_overpass/a_long.txt"},
    {"de_overpass", "a_short", "scripts/ai/_v/10/preaim/de_overpass/a_short.txt"},
    {"de_overpass", "b_long", "scripts/ai/_v/10/preaim/de_overpass/b_long.txt"},
    {"de_overpass", "b_short", "scripts/ai/_v/10/preaim/de_overpass/b_short.txt"},
    {"de_overpass", "retake_b", "scripts/ai/_v/10/preaim/de_overpass/retake_b.txt"},
    {"de_overpass", "under_to_b", "scripts/ai/_v/10/preaim/de_overpass/under_to_b.txt"},
    {"de_overpass", "under_to_mid", "scripts/ai/_v/10/preaim/de_overpass/under_to_mid.txt"},
    {"de_train", "a_main_to_a_site", "scripts/ai/_v/10/preaim/de_train/a_main_to_a_site.txt"},
    {"de_train", "ivy_to_a", "scripts/ai/_v/10/preaim/de_train/ivy_to_a.txt"},
    {"de_train", "ladder_to_a", "scripts/ai/_v/10/preaim/de_train/ladder_to_a.txt"},
    {"de_train", "retake_b", "scripts/ai/_v/10/preaim/de_train/retake_b.txt"},
    {"de_vertigo", "a_ramp", "scripts/ai/_v/10/preaim/de_vertigo/a_ramp.txt"},
    {"de_vertigo", "a_short", "scripts/ai/_v/10/preaim/de_vertigo/a_short.txt"},
    {"de_vertigo", "b_ramp", "scripts/ai/_v/10/preaim/de_vertigo/b_ramp.txt"},
    {"de_vertigo", "b_retake", "scripts/ai/_v/10/preaim/de_vertigo/b_retake.txt"},
    {"de_vertigo", "mid_to_ct", "scripts/ai/_v/10/preaim/de_vertigo/mid_to_ct.txt"},
});

// The maps contribute 5 (de_ancient), 7 (de_anubis), 11 (de_dust2), 18 (de_inferno), 13
// (de_mirage), 9 (de_nuke), 7 (de_overpass), 4 (de_train) and 5 (de_vertigo) rows, which add up to
// 79. Adding or dropping a row fails the build here until the number is changed with it, and the
// count stated in the header has to follow. Only the number of rows is checked, not their order or
// the spelling of a path.
static_assert(kRows.size() == 79);

}  // namespace

// Returns the rows of all maps in table order. A caller that wants one map compares the map column
// itself; the rows of a map stand next to each other.
std::span<const PrefireSceneCatalogRow> PrefireSceneCatalog() noexcept {
    // The array converts to a span over its own storage, so no row is copied. The table has static
    // storage and its views point at string literals, so a caller may keep the span, or a view
    // taken from it, for the whole run.
    return kRows;
}

}  // namespace vorelix::content
