/*
 * Turns a map name into the list of spawn points stored for that map in a JSON document.
 * LoadNadesSpawnData matches the name against a fixed index, reads the document through the
 * store's content store, parses it, checks four visual fields, and then collects the entries of
 * side "ct" before those of side "t". A broken entry is skipped and counted, whereas a broken
 * document ends the load. The store carries counters and the last error from load to load, and a
 * JsonFieldReader tracks which field was refused. The store's content store must be set and open
 * before a load.
 */
#include "nades/tools/nades_spawn_data.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "content/content_key.h"
#include "json/json_field_reader.h"
#include "json/json_value.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

using json::JsonFieldReader;
using json::JsonType;
using json::JsonValue;

// Searched from the top, and the first match wins. Names stand here in the form
// NormalizeSpawnMapName produces: lower case, with no folder and no extension. The array is
// static, so the span NadesSpawnContentIndex returns stays valid for the whole run.
constexpr NadesSpawnContentRow kSpawnIndex[] = {
    {"de_ancient", "scripts/ai/_v/10/nades/spawns/de_ancient.json"},
    {"de_anubis", "scripts/ai/_v/10/nades/spawns/de_anubis.json"},
    {"de_cache", "scripts/ai/_v/10/nades/spawns/de_cache.json"},
    {"de_dust2", "scripts/ai/_v/10/nades/spawns/de_dust2.json"},
    {"de_inferno", "scripts/ai/_v/10/nades/spawns/de_inferno.json"},
    {"de_mirage", "scripts/ai/_v/10/nades/spawns/de_mirage.json"},
    {"de_nuke", "scripts/ai/_v/10/nades/spawns/de_nuke.json"},
    {"de_overpass", "scripts/ai/_v/10/nades/spawns/de_overpass.json"},
    {"de_train", "scripts/ai/_v/10/nades/spawns/de_train.json"},
    {"de_vertigo", "scripts/ai/_v/10/nades/spawns/de_vertigo.json"},
};

constexpr char kSpawnStoreFailed[] = "Nades spawn store failed.";
constexpr char kSpawnStoreNotReady[] = "Nades spawn ContentStore is not ready.";
constexpr char kNoSpawnData[] = "No embedded Nades spawn data exists for this map.";
constexpr char kNoValidSpawnPoints[] = "Nades spawn content contains no valid spawn points.";
constexpr char kSpawnLoadingFailed[] = "Nades spawn data loading failed.";
constexpr char kSpawnPartialLoad[] =
    "Nades spawn content had invalid entries; valid entries were loaded.";

// The order is tied to the `visual` array in LoadSpawnDataChecked: slots 0 and 1 are the yaws of
// ct and t, slots 2 and 3 their height offsets. Reordering the names here without changing the two
// calls there would swap values silently.
constexpr std::string_view kSpawnVisualFields[] = {"ctVisualYawDegrees", "tVisualYawDegrees",
                                                   "ctVisualZOffset", "tVisualZOffset"};

// Null for a member that is missing or null.
const JsonValue* SpawnMember(const JsonValue& object, std::string_view key) noexcept {
    const JsonValue* value = object.FindMember(key);
    return value != nullptr && value->type != JsonType::Null ? value : nullptr;
}

// A visual field: 0 when missing or null; false unless a number that stays finite as a float.
bool ReadSpawnVisualField(const JsonValue& root, std::string_view key, float& out) noexcept {
    const JsonValue* member = SpawnMember(root, key);
    if (member == nullptr) {
        out = 0.0F;
        return true;
    }
    // The bound is tested while the value is still a double: 1e39 is finite as a double but has no
    // finite float, so it is refused before the cast.
    if (member->type != JsonType::Number || !std::isfinite(member->number) ||
        std::fabs(member->number) > std::numeric_limits<float>::max()) {
        return false;
    }
    out = static_cast<float>(member->number);
    return true;
}

// Exactly three numbers with only white space around and between them.
bool ParseSpawnTriple(std::string_view text, std::array<float, 3>& out) noexcept {
    std::size_t position = 0;
    for (float& value : out) {
        // The same `position` runs through all three reads and the final one, so each call
        // continues where the last token ended. "1 2 3" passes, "1 2" fails at the third read, and
        // "1 2 3 4" fails because a fourth token is left. On failure `out` may already hold the
        // first values.
        const std::optional<std::string_view> token = NextSpawnToken(text, position);
        if (!token || !ParseSpawnFloat(*token, value)) {
            return false;
        }
    }
    return !NextSpawnToken(text, position).has_value();
}

// A missing or null priority is 0. Otherwise it must be a whole number that fits 32 signed bits:
// 3.0 is taken as 3, while 3.5 and 2147483648 are refused.
bool ReadSpawnPriority(const JsonValue& entry, std::int32_t& out) noexcept {
    const JsonValue* member = SpawnMember(entry, "priority");
    if (member == nullptr) {
        out = 0;
        return true;
    }
    const double value = member->number;
    // The range has to be checked before the cast, since converting a double that does not fit the
    // integer is undefined behaviour. Both limits are exact as doubles, so the comparisons lose
    // nothing.
    if (member->type != JsonType::Number || !std::isfinite(value) || std::trunc(value) != value ||
        value < -2147483648.0 || value > 2147483647.0) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

// "%.6f" with '.' as the mark whatever the locale.
void AppendSpawnFixed6(std::string& out, float value) {
    // Room for the longest result: the largest float has 39 digits before the mark, which with a
    // sign, the mark and six decimals makes 47 characters. That is why the conversion's error code
    // is not looked at.
    char buffer[64];
    const std::to_chars_result printed = std::to_chars(
        buffer, buffer + sizeof(buffer), static_cast<double>(value), std::chars_format::fixed, 6);
    out.append(buffer, printed.ptr);
}

std::string SpawnCommand(const std::array<float, 3>& origin, const std::array<float, 3>& angles) {
    std::string command = "setpos ";
    command.reserve(96);
    AppendSpawnFixed6(command, origin[0]);
    command.push_back(' ');
    AppendSpawnFixed6(command, origin[1]);
    command.push_back(' ');
    AppendSpawnFixed6(command, origin[2]);
    command.append(";setang ");
    AppendSpawnFixed6(command, angles[0]);
    command.push_back(' ');
    AppendSpawnFixed6(command, angles[1]);
    command.push_back(' ');
    AppendSpawnFixed6(command, angles[2]);
    return command;
}

// The text of member `key`, as ReadSpawnStringField; a member of another type is refused with
// its sentence at the member.
std::optional<std::string_view> ReadSpawnEntryText(const JsonValue& entry, std::string_view key,
                                                   bool& broken, JsonFieldReader& reader) {
    // ReadSpawnStringField returns none both for a missing member and for one of the wrong type.
    // The string starts empty here so that any text in it afterwards marks the second case, which
    // sets `broken`.
    std::string field_error;
    const std::optional<std::string_view> text = ReadSpawnStringField(entry, key, field_error);
    if (!field_error.empty()) {
        broken = true;
        reader.FailAt(key, field_error);
    }
    return text;
}

// The point of one entry, or none when it breaks a rule; the reader, standing at the entry, then
// holds the member that broke it. An entry's reasons are not reported, so only a member of the
// wrong type has a sentence.
std::optional<NadesSpawnPoint> ReadSpawnEntry(const JsonValue& entry, JsonFieldReader& reader) {
    if (entry.type != JsonType::Object) {
        reader.Fail({});
        return std::nullopt;
    }
    // Both texts are looked at before either is read, as the rules are listed.
    bool broken = false;
    // These are views into the parsed document, not copies, so they hold only while the JSON tree
    // lives.
    std::optional<std::string_view> texts[2];
    constexpr std::string_view kTripleKeys[2] = {"origin", "angles"};
    for (std::size_t i = 0; i < 2; ++i) {
        texts[i] = ReadSpawnEntryText(entry, kTripleKeys[i], broken, reader);
        if (broken) {
            return std::nullopt;
        }
        // Origin and angles are required, so a missing one refuses the entry. The priority and
        // hammerUniqueId read below may be absent.
        if (!texts[i]) {
            reader.FailAt(kTripleKeys[i], {});
            return std::nullopt;
        }
    }
    NadesSpawnPoint point;
    std::array<float, 3>* const triples[2] = {&point.origin, &point.angles};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!ParseSpawnTriple(*texts[i], *triples[i])) {
            reader.FailAt(kTripleKeys[i], {});
            return std::nullopt;
        }
    }
    if (!ReadSpawnPriority(entry, point.priority)) {
        reader.FailAt("priority", {});
        return std::nullopt;
    }
    // By now `broken` is still false, since every earlier failure has returned. A missing id
    // leaves the point's string empty, but one of another type, such as a number, refuses the
    // whole entry.
    const std::optional<std::string_view> hammer_id =
        ReadSpawnEntryText(entry, "hammerUniqueId", broken, reader);
    if (broken) {
        return std::nullopt;
    }
    if (hammer_id) {
        point.hammerUniqueId.assign(*hammer_id);
    }
    return point;
}

// The document as a whole is refused: the reader records the sentence at the root.
bool FailInvalidSpawnContent(NadesSpawnStore& store, std::string_view path,
                             std::string_view parse_error, std::string& error,
                             JsonFieldReader& reader) {
    // A document that cannot be used counts once in the same counter as single skipped entries.
    // The sentence reads "Nades spawn content is invalid: <path> (<reason>)."; the bracket is left
    // out when there is no parser message, as for a root that is not an object.
    ++store.invalidCount;
    std::string text = "Nades spawn content is invalid: ";
    text.append(path);
    if (!parse_error.empty()) {
        text.append(" (").append(parse_error).append(")");
    }
    text.push_back('.');
    reader.Fail(text);
    return store.Fail(text, error);
}

// The reader records the field of every refusal of the document: the root, a visual field, or
// the member of the last entry skipped.
bool LoadSpawnDataChecked(NadesSpawnStore& store, std::string_view map_name,
                          std::vector<NadesSpawnPoint>& points, std::string& error,
                          JsonFieldReader& reader) {
    // What describes a single load is reset here, so a failed load does not show the previous
    // map's point count or error. The attempt, failure and invalid counters keep adding up until
    // Reset.
    ++store.loadAttempts;
    store.loadedPoints = 0;
    store.lastContentStatus = content::ContentPackStatus::kNone;
    store.lastError.clear();
    store.mapName.assign(map_name);

    // The refusals up to the opening of the content leave the reader untouched. LoadNadesSpawnData
    // relies on that to report them as unavailable rather than malformed.
    if (store.contentStore == nullptr || !store.contentStore->IsOpen()) {
        return store.Fail(kSpawnStoreNotReady, error);
    }
    const NadesSpawnContentRow* row = nullptr;
    for (const NadesSpawnContentRow& candidate : kSpawnIndex) {
        if (SpawnMapNamesMatch(candidate.mapName, map_name)) {
            row = &candidate;
            break;
        }
    }
    if (row == nullptr) {
        return store.Fail(kNoSpawnData, error);
    }

    // The lease zero-fills the document's bytes when it goes, on every path out of here.
    content::ContentLease lease =
        store.contentStore->ReadEntry(content::MakeContentKey(row->contentPath).key);
    // An entry that opens but holds no bytes is treated like one that could not be opened, so the
    // parser never sees an empty text.
    if (!lease.Ok() || lease.Bytes().empty()) {
        ++store.openFailures;
        store.lastContentStatus = lease.Status();
        lease.Release();
        std::string text = "Nades spawn content could not be opened: ";
        text.append(row->contentPath).append(" (content error=");
        text.append(content::ContentPackStatusName(lease.Status())).append(").");
        return store.Fail(text, error);
    }
    JsonValue root;
    std::string parse_error;
    const bool parsed = JsonValue::Parse(lease.Text(), root, parse_error);
    // The bytes are given up as soon as parsing ends, on success and failure alike. The tree and
    // the parser message are used after this point, so neither may refer back into the lease.
    lease.Release();
    if (!parsed) {
        return FailInvalidSpawnContent(store, row->contentPath, parse_error, error, reader);
    }
    if (root.type != JsonType::Object) {
        return FailInvalidSpawnContent(store, row->contentPath, {}, error, reader);
    }

    float visual[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        // One bad visual field refuses the whole document, unlike a bad entry: its value would
        // apply to every point of its side.
        if (!ReadSpawnVisualField(root, kSpawnVisualFields[i], visual[i])) {
            ++store.invalidCount;
            std::string text = "Nades spawn JSON field '";
            text.append(kSpawnVisualFields[i]).append("' must be a finite number.");
            reader.FailAt(kSpawnVisualFields[i], text);
            return store.Fail(text, error);
        }
    }

    // The counter runs across loads, so only the difference tells whether this load skipped
    // anything. If it stood at 5 before and is 7 now, two entries were dropped.
    const std::uint64_t invalid_before = store.invalidCount;
    ParseNadesSpawnTeamEntries(root, "ct", visual[0], visual[2], points, store.invalidCount,
                               reader);
    ParseNadesSpawnTeamEntries(root, "t", visual[1], visual[3], points, store.invalidCount, reader);
    store.loadedPoints = points.size();
    // Set once both sides have been read, even when no point came out of them and the load is then
    // reported as failed.
    store.ready = true;
    if (points.empty()) {
        // Named by the last entry skipped, if any was.
        const std::string field = reader.Status().Field();
        reader.FailAt(field, kNoValidSpawnPoints);
        return store.Fail(kNoValidSpawnPoints, error);
    }
    if (store.invalidCount != invalid_before) {
        // A partial load is still a success: the function returns true and the caller's status is
        // OK. The store's last error is the place where the skipped entries are mentioned.
        store.lastError.assign(kSpawnPartialLoad);
    }
    return true;
}

}  // namespace

std::span<const NadesSpawnContentRow> NadesSpawnContentIndex() noexcept {
    return kSpawnIndex;
}

// Also drops the content store pointer, so a load after Reset is refused until a store is set
// again.
void NadesSpawnStore::Reset() noexcept {
    contentStore = nullptr;
    ready = false;
    indexedMaps = 0;
    loadAttempts = 0;
    failures = 0;
    openFailures = 0;
    invalidCount = 0;
    loadedPoints = 0;
    lastContentStatus = content::ContentPackStatus::kNone;
    mapName.clear();
    lastError.clear();
}

// Counts the failure and puts the same sentence in the caller's string and in the store. It always
// returns false, so callers can return its result. If copying the message runs out of memory, both
// strings get the short fixed sentence instead, and no exception leaves.
bool NadesSpawnStore::Fail(std::string_view message, std::string& error) noexcept {
    ++failures;
    try {
        std::string copy(message);  // first, in case `message` views the last error
        error = copy;
        lastError = std::move(copy);
    } catch (...) {
        runtime::AssignErrorView(error, kSpawnStoreFailed);
        runtime::AssignErrorView(lastError, kSpawnStoreFailed);
    }
    return false;
}

// Wraps the checked load so that nothing it throws gets out, and turns the result into a status.
// `points` is emptied first, so after a failure the caller never sees the points of an earlier
// map.
runtime::Status LoadNadesSpawnData(NadesSpawnStore& store, std::string_view map_name,
                                   std::vector<NadesSpawnPoint>& points) noexcept {
    points.clear();
    std::string error;
    JsonFieldReader reader;
    bool loaded = false;
    bool threw = false;
    try {
        loaded = LoadSpawnDataChecked(store, map_name, points, error, reader);
    } catch (...) {
        // Only allocations throw on these paths; a lease still held has zero-filled its bytes.
        points.clear();
        store.loadedPoints = 0;
        store.Fail(kSpawnLoadingFailed, error);
        threw = true;
    }
    // Must be tested before the reader: a partial load succeeds although the reader still holds
    // the last entry skipped, and would otherwise be reported as malformed.
    if (loaded) {
        return {};
    }
    // The store's sentence is the one told; a refusal of the document adds its field.
    runtime::StatusKind kind = runtime::StatusKind::kUnavailable;
    // The kind follows the stage that failed. An exception gives kInternal, a refusal recorded by
    // the reader gives kMalformed, and the rest (no store, unknown map, unreadable content) stays
    // kUnavailable.
    if (threw) {
        kind = runtime::StatusKind::kInternal;
    } else if (!reader.Status().IsOk()) {
        kind = runtime::StatusKind::kMalformed;
    }
    runtime::Status status(kind, error);
    // After an exception the reader may still name an entry skipped earlier, which has nothing to
    // do with the failure, so no field is added.
    if (!threw) {
        status.InField(reader.Status().Field());
    }
    return status;
}

// The same load for callers that want a flag and a text. The kind and field of the status are not
// passed on separately, and `error` is assigned on success as well.
bool LoadNadesSpawnData(NadesSpawnStore& store, std::string_view map_name,
                        std::vector<NadesSpawnPoint>& points, std::string& error) noexcept {
    const runtime::Status status = LoadNadesSpawnData(store, map_name, points);
    runtime::AssignErrorView(error, status.Message());
    return status.IsOk();
}

// Reduces a path to a bare map name by trimming white space, then cutting everything up to the
// last slash or backslash, then a trailing ".bsp", and lowering the ASCII letters last.
// "maps/De_Dust2.bsp" becomes "de_dust2". The result can be empty, for instance for "maps/".
std::string NormalizeSpawnMapName(std::string_view map_name) {
    std::string_view name = runtime::TrimWhitespace(map_name);
    if (const std::size_t separator = name.find_last_of("/\\");
        separator != std::string_view::npos) {
        name.remove_prefix(separator + 1);
    }
    constexpr std::string_view kExtension = ".bsp";
    if (name.size() >= kExtension.size() && name.ends_with(kExtension)) {
        name.remove_suffix(kExtension.size());
    }
    std::string normalized(name);
    for (char& c : normalized) {
        c = runtime::AsciiLower(c);
    }
    return normalized;
}

// Compares normalized names and lets the "de_" prefix be missing on either side, so a request for
// "mirage" finds "de_mirage".
bool SpawnMapNamesMatch(std::string_view index_map_name, std::string_view requested_map_name) {
    constexpr std::string_view kPrefix = "de_";
    const std::string a = NormalizeSpawnMapName(index_map_name);
    const std::string b = NormalizeSpawnMapName(requested_map_name);
    // Two empty names would compare equal below, so an empty request is turned away first and
    // matches no map.
    if (a.empty() || b.empty()) {
        return false;
    }
    if (a == b) {
        return true;
    }
    // A request with the prefix can only match an index name without it, as equality was ruled out
    // above. A request of just "de_" leaves an empty rest, which no index name equals.
    if (b.starts_with(kPrefix)) {
        return std::string_view(a) == std::string_view(b).substr(kPrefix.size());
    }
    // For "mirage" against "de_mirage" the lengths are 9 = 3 + 6 and both ends agree. The length
    // test is what makes this exact: without it "de_" plus any text ending in the request would
    // match.
    return a.size() == kPrefix.size() + b.size() && a.starts_with(kPrefix) && a.ends_with(b);
}

// Appends the valid entries of one side to `points` without clearing it, which lets the loader
// call it once for each side with the same vector.
void ParseNadesSpawnTeamEntries(const JsonValue& root, std::string_view side_key, float visual_yaw,
                                float visual_z_offset, std::vector<NadesSpawnPoint>& points,
                                std::uint64_t& invalid_count, JsonFieldReader& reader) {
    const JsonValue* entries = root.FindMember(side_key);
    // A side that is missing or not an array gives no points and is not counted as invalid.
    if (entries == nullptr || entries->type != JsonType::Array) {
        return;
    }
    // The steps are kept in named variables so that the reader stands at this side, and at each
    // entry in turn, while ReadSpawnEntry records refusals relative to that place.
    const JsonFieldReader::Step at_side = reader.Member(side_key);
    for (std::size_t i = 0; i < entries->items.size(); ++i) {
        const JsonFieldReader::Step at_entry = reader.Item(i);
        std::optional<NadesSpawnPoint> point = ReadSpawnEntry(entries->items[i], reader);
        if (!point) {
            ++invalid_count;
            continue;
        }
        point->side.assign(side_key);
        // Id and label come from the entry's place in the JSON array, not from the number of
        // points kept, so a skipped entry leaves a gap instead of renumbering the rest. If the
        // second ct entry is broken, the ids are "ct:0" and "ct:2", with labels "1" and "3".
        point->id = point->side + ":" + std::to_string(i);
        point->label = std::to_string(i + 1);
        point->command = SpawnCommand(point->origin, point->angles);
        // Only the height is shifted, and only for display. With z = 64 and an offset of -10 the
        // visual origin lies at 54, while the command above still uses 64.
        point->visualOrigin = {point->origin[0], point->origin[1],
                               point->origin[2] + visual_z_offset};
        point->visualYaw = visual_yaw;
        points.push_back(std::move(*point));
    }
}

// For callers without a reader of their own: skipped entries are still counted, but where they
// broke is lost with the local reader.
void ParseNadesSpawnTeamEntries(const JsonValue& root, std::string_view side_key, float visual_yaw,
                                float visual_z_offset, std::vector<NadesSpawnPoint>& points,
                                std::uint64_t& invalid_count) {
    JsonFieldReader reader;
    ParseNadesSpawnTeamEntries(root, side_key, visual_yaw, visual_z_offset, points, invalid_count,
                               reader);
}

// None has two meanings here. For a missing or null member `error` is left untouched, and for a
// wrong type it is filled, so the caller has to pass an empty string to tell them apart. The view
// returned points into the JSON value.
std::optional<std::string_view> ReadSpawnStringField(const JsonValue& entry, std::string_view key,
                                                     std::string& error) {
    const JsonValue* member = SpawnMember(entry, key);
    if (member == nullptr) {
        return std::nullopt;
    }
    if (member->type != JsonType::String) {
        error = "Nades spawn JSON field '" + std::string(key) + "' must be a string.";
        return std::nullopt;
    }
    return member->AsString();
}

// Steps over white space and returns the next run of other characters, leaving `position` just
// behind it. In " 1 2" from 0 it returns "1" and leaves 2; the next call returns "2", and the one
// after that none.
std::optional<std::string_view> NextSpawnToken(std::string_view text,
                                               std::size_t& position) noexcept {
    while (position < text.size() && runtime::IsTrimmedSpace(text[position])) {
        ++position;
    }
    if (position >= text.size()) {
        return std::nullopt;
    }
    const std::size_t begin = position;
    while (position < text.size() && !runtime::IsTrimmedSpace(text[position])) {
        ++position;
    }
    return text.substr(begin, position - begin);
}

bool ParseSpawnFloat(std::string_view token, float& out) noexcept {
    if (token.empty()) {
        return false;
    }
    // Parsing goes into a local, so `out` keeps its old value when the token is refused.
    float value = 0.0F;
    const char* end = token.data() + token.size();
    const std::from_chars_result parsed =
        std::from_chars(token.data(), end, value, std::chars_format::general);
    // The whole token must be used up: "12abc" parses as 12 but stops early and is refused.
    // std::from_chars accepts "inf" and "nan", so finiteness is tested separately.
    if (parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

}  // namespace vorelix::nades
