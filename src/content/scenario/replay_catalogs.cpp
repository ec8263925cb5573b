/*
 * Keeps two fixed tables of replays, one for spray and one for sniper, and exposes each through
 * its own accessor as a read-only span. Row builds the entries at compile time, and size checks
 * tie each table to the count its header states. Both accessors return views of static data, so
 * they can be called in any order and their results stay valid while the program runs. The tables
 * share only the entry type, so a replay listed in one is not found through the other.
 */
#include "content/scenario/replay_catalogs.h"

#include <array>

namespace vorelix::content {
namespace {

// Gives each initializer the type OfficialReplayEntry, which lets the std::array declarations
// below deduce both element type and length; bare braces would give that deduction nothing to work
// from.
constexpr OfficialReplayEntry Row(std::string_view map, std::string_view replay,
                                  std::string_view path) {
    // The fields are filled by position, so the argument order must match the struct. The path is
    // taken as given and not built from the other two, so a renamed replay has to be changed in
    // both places. The entry keeps views, not copies, so the arguments must outlive it; the string
    // literals passed below do.
    return OfficialReplayEntry{map, replay, path};
}

// The entry has no field for its kind, so apart from the spray folder in the path, the table a row
// sits in is what marks it as a spray replay.
constexpr std::array kSprayReplays = {
    Row("de_dust2", "adoor", "scripts/ai/_v/10/spray/de_dust2/replays/adoor.json.gz"),
    Row("de_mirage", "bot3_1792508201419",
        "scripts/ai/_v/10/spray/de_mirage/replays/bot3_1792508201419.json.gz"),
};

// Within a map the rows stand in byte order, where digits come before capitals and capitals before
// small letters: CTMID3 precedes CTMIDAWP, which precedes aramp1, and closeShort1 precedes
// closeshort2. Because lookups ignore letter case, two names under one map must differ by more
// than case, as those last two do by their digit. A name is spelled as in its path, so lowtunel3
// and lowtunnel both stay as they are.
constexpr std::array kSniperReplays = {
    Row("de_dust2", "CTMID1", "scripts/ai/_v/10/sniper/de_dust2/replays/CTMID1.json.gz"),
    Row("de_dust2", "CTMID2", "scripts/ai/_v/10/sniper/de_dust2/replays/CTMID2.json.gz"),
    Row("de_dust2", "CTMID3", "scripts/ai/_v/10/sniper/de_dust2/replays/CTMID3.json.gz"),
    Row("de_dust2", "CTMIDAWP", "scripts/ai/_v/10/sniper/de_dust2/replays/CTMIDAWP.json.gz"),
    Row("de_dust2", "aramp1", "scripts/ai/_v/10/sniper/de_dust2/replays/aramp1.json.gz"),
    Row("de_dust2", "aramp2", "scripts/ai/_v/10/sniper/de_dust2/replays/aramp2.json.gz"),
    Row("de_dust2", "aramp3", "scripts/ai/_v/10/sniper/de_dust2/replays/aramp3.json.gz"),
    Row("de_dust2", "aramp4", "scripts/ai/_v/10/sniper/de_dust2/replays/aramp4.json.gz"),
    Row("de_dust2", "ashort1", "scripts/ai/_v/10/sniper/de_dust2/replays/ashort1.json.gz"),
    Row("de_dust2", "barrels1", "scripts/ai/_v/10/sniper/de_dust2/replays/barrels1.json.gz"),
    Row("de_dust2", "barrels2", "scripts/ai/_v/10/sniper/de_dust2/replays/barrels2.json.gz"),
    Row("de_dust2", "barrels3", "scripts/ai/_v/10/sniper/de_dust2/replays/barrels3.json.gz"),
    Row("de_dust2", "closeShort1", "scripts/ai/_v/10/sniper/de_dust2/replays/closeShort1.json.gz"),
    Row("de_dust2", "closeshort2", "scripts/ai/_v/10/sniper/de_dust2/replays/closeshort2.json.gz"),
    Row("de_dust2", "longtoshort1",
        "scripts/ai/_v/10/sniper/de_dust2/replays/longtoshort1.json.gz"),
    Row("de_dust2", "longtoshort2",
        "scripts/ai/_v/10/sniper/de_dust2/replays/longtoshort2.json.gz"),
    Row("de_dust2", "lowtunel3", "scripts/ai/_v/10/sniper/de_dust2/replays/lowtunel3.json.gz"),
    Row("de_dust2", "lowtunnel", "scripts/ai/_v/10/sniper/de_dust2/replays/lowtunnel.json.gz"),
    Row("de_dust2", "lowtunnelpeek",
        "scripts/ai/_v/10/sniper/de_dust2/replays/lowtunnelpeek.json.gz"),
    Row("de_dust2", "path1_1792426063878",
        "scripts/ai/_v/10/sniper/de_dust2/replays/path1_1792426063878.json.gz"),
    Row("de_dust2", "path2_1792426079800",
        "scripts/ai/_v/10/sniper/de_dust2/replays/path2_1792426079800.json.gz"),
    Row("de_dust2", "path3_1792426101191",
        "scripts/ai/_v/10/sniper/de_dust2/replays/path3_1792426101191.json.gz"),
    Row("de_dust2", "topmidAWP", "scripts/ai/_v/10/sniper/de_dust2/replays/topmidAWP.json.gz"),
    Row("de_dust2", "uppertunnel1",
        "scripts/ai/_v/10/sniper/de_dust2/replays/uppertunnel1.json.gz"),
    Row("de_dust2", "uppertunnel2",
        "scripts/ai/_v/10/sniper/de_dust2/replays/uppertunnel2.json.gz"),
    Row("de_dust2", "uppertunnel4",
        "scripts/ai/_v/10/sniper/de_dust2/replays/uppertunnel4.json.gz"),
    Row("de_inferno", "path1_1792502543242",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path1_1792502543242.json.gz"),
    Row("de_inferno", "path1_1792502626774",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path1_1792502626774.json.gz"),
    Row("de_inferno", "path1_1792502733555",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path1_1792502733555.json.gz"),
    Row("de_inferno", "path1_1792502904305",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path1_1792502904305.json.gz"),
    Row("de_inferno", "path1_1792503082367",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path1_1792503082367.json.gz"),
    Row("de_inferno", "path1_1792503231227",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path1_1792503231227.json.gz"),
    Row("de_inferno", "path1_1792503459825",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path1_1792503459825.json.gz"),
    Row("de_inferno", "path1_1792503775067",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path1_1792503775067.json.gz"),
    Row("de_inferno", "path1_1792503940988",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path1_1792503940988.json.gz"),
    Row("de_inferno", "path2_1792502551118",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path2_1792502551118.json.gz"),
    Row("de_inferno", "path2_1792502632696",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path2_1792502632696.json.gz"),
    Row("de_inferno", "path2_1792502746133",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path2_1792502746133.json.gz"),
    Row("de_inferno", "path2_1792503099071",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path2_1792503099071.json.gz"),
    Row("de_inferno", "path2_1792503473575",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path2_1792503473575.json.gz"),
    Row("de_inferno", "path2_1792503808207",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path2_1792503808207.json.gz"),
    Row("de_inferno", "path3_1792503285465",
        "scripts/ai/_v/10/sniper/de_inferno/replays/path3_1792503285465.json.gz"),
    Row("de_mirage", "path1_1792426384971",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path1_1792426384971.json.gz"),
    Row("de_mirage", "path1_1792426662058",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path1_1792426662058.json.gz"),
    Row("de_mirage", "path1_1792427123045",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path1_1792427123045.json.gz"),
    Row("de_mirage", "path1_1792427299639",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path1_1792427299639.json.gz"),
    Row("de_mirage", "path1_1792500013353",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path1_1792500013353.json.gz"),
    Row("de_mirage", "path1_1792500166998",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path1_1792500166998.json.gz"),
    Row("de_mirage", "path1_1792500604590",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path1_1792500604590.json.gz"),
    Row("de_mirage", "path1_1792500837842",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path1_1792500837842.json.gz"),
    Row("de_mirage", "path1_1792501528702",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path1_1792501528702.json.gz"),
    Row("de_mirage", "path1_1792502280032",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path1_1792502280032.json.gz"),
    Row("de_mirage", "path2_1792426685392",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path2_1792426685392.json.gz"),
    Row("de_mirage", "path2_1792500029462",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path2_1792500029462.json.gz"),
    Row("de_mirage", "path2_1792500874201",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path2_1792500874201.json.gz"),
    Row("de_mirage", "path2_1792502297968",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path2_1792502297968.json.gz"),
    Row("de_mirage", "path3_1792502315665",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path3_1792502315665.json.gz"),
    Row("de_mirage", "path6_1792426802235",
        "scripts/ai/_v/10/sniper/de_mirage/replays/path6_1792426802235.json.gz"),
};

// A row added or lost by accident stops the build; the counts written beside the declarations in
// the header have to change with these numbers.
static_assert(kSprayReplays.size() == 2);
// The sum is 26 + 16 + 16 = 58. Moving a row from one map to another passes this check but makes
// the per-map counts in the header stale.
static_assert(kSniperReplays.size() == 58);

}  // namespace

// The span covers the static table directly, so nothing is copied and the caller may hold the
// result.
std::span<const OfficialReplayEntry> SprayReplayCatalog() noexcept {
    return kSprayReplays;
}

// Returns the rows of all three maps in one span, so a caller after one map has to compare the map
// field itself.
std::span<const OfficialReplayEntry> SniperReplayCatalog() noexcept {
    return kSniperReplays;
}

}  // namespace vorelix::content
