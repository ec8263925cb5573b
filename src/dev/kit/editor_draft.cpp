/*
 * Answers questions about a scene draft and condenses it into a text that can be compared. Spray
 * rules come from the mode table, looked up by the draft's mode id; groups and paths are found by
 * id, and the same lookups serve to pick the next free id. DraftFingerprint writes the draft's
 * fields in a fixed order, with lengths and separators that keep neighbouring fields apart.
 * Nothing here changes a draft, though the non-const lookups hand out pointers through which a
 * caller can.
 */
#include "dev/kit/editor_draft.h"

#include <limits>
#include <locale>
#include <sstream>
#include <utility>

#include "runtime/text_trim.h"
#include "spray/shared/spray_mode_table.h"

namespace vorelix::dev {
namespace {

constexpr std::string_view kEditorDraftPrefireWord = "prefire";
constexpr std::string_view kEditorDraftSprayWord = "spray";
constexpr std::string_view kEditorDraftSniperWord = "sniper";

// The draft keeps its mode as a plain byte; the dataset, hold-position and group-limit questions
// below all go through this row.
const spray::SprayModeDefinition& EditorDraftSprayRow(std::uint8_t modeId) noexcept {
    return spray::FindSprayModeById(static_cast<spray::SprayMode>(modeId));
}

// "<prefix><n>" for the smallest n from 1 that `used` does not report.
template <typename Used>
std::string EditorDraftFreeId(std::string_view prefix, std::size_t taken, Used used) {
    // With `taken` ids in use, one of the numbers 1 .. taken + 1 is free.
    for (std::size_t number = 1; number <= taken + 1; ++number) {
        // With "path1" and "path3" in use, taken is 2 and the numbers 1 to 3 are tried: 1 is used,
        // 2 is free, so "path2" is returned. Gaps left by deleted items are thus filled first.
        std::string id(prefix);
        id += std::to_string(number);
        if (!used(id)) {
            return id;
        }
    }
    return std::string(prefix) + std::to_string(taken + 1);
}

// The fingerprint's pieces: a text as its length, ":" and the text; a number and "|"; a point as
// x, ",", y, ",", z, "|".
void EditorDraftPutText(std::ostringstream& out, std::string_view text) {
    // The length makes escaping needless: "ab" and "c" give "2:ab1:c", while "a" and "bc" give
    // "1:a2:bc", even if a text itself holds ':' or '|'.
    out << text.size() << ':' << text;
}
template <typename Number>
void EditorDraftPutNumber(std::ostringstream& out, Number number) {
    // The bar keeps 1 and 23 apart from 12 and 3.
    out << number << '|';
}
void EditorDraftPutPoint(std::ostringstream& out, const ScenePoint& point) {
    out << point.x << ',' << point.y << ',' << point.z << '|';
}
void EditorDraftPutPoints(std::ostringstream& out, const std::vector<ScenePoint>& points) {
    // The count goes first so that points cannot pass from one list to the next unnoticed when two
    // lists are written in a row.
    EditorDraftPutNumber(out, points.size());
    for (const ScenePoint& point : points) {
        EditorDraftPutPoint(out, point);
    }
}

// The first item of a group or path list whose id equals `id` exactly; null when none.
template <class Item>
const Item* FindEditorDraftItem(const std::vector<Item>& items, std::string_view id) noexcept {
    // Compares case and all, unlike the scene type words. The pointer is into the vector, so
    // adding or removing items can invalidate it.
    for (const Item& item : items) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace

EditorSceneType ParseSceneType(std::string_view word) noexcept {
    if (runtime::EqualsIgnoreCase(word, kEditorDraftPrefireWord)) {
        return EditorSceneType::kPrefire;
    }
    if (runtime::EqualsIgnoreCase(word, kEditorDraftSprayWord)) {
        return EditorSceneType::kSpray;
    }
    if (runtime::EqualsIgnoreCase(word, kEditorDraftSniperWord)) {
        return EditorSceneType::kSniper;
    }
    return EditorSceneType::kNone;
}

std::string_view SceneTypeName(EditorSceneType type) noexcept {
    switch (type) {
        case EditorSceneType::kPrefire:
            return kEditorDraftPrefireWord;
        case EditorSceneType::kSpray:
            return kEditorDraftSprayWord;
        case EditorSceneType::kSniper:
            return kEditorDraftSniperWord;
        case EditorSceneType::kNone:
            break;
    }
    // Reached for kNone and for a value outside the enumerators; both give an empty name.
    return {};
}

std::string_view SceneTypeModuleName(EditorSceneType type) noexcept {
    switch (type) {
        case EditorSceneType::kPrefire:
            return "PreAim";
        case EditorSceneType::kSpray:
            return "SprayControl";
        case EditorSceneType::kSniper:
            return "SniperTraining";
        case EditorSceneType::kNone:
            break;
    }
    return {};
}

std::string_view DraftSprayDatasetName(const DraftState& draft) noexcept {
    // The mode id counts only in a spray scene; elsewhere it is ignored, whatever it holds.
    if (draft.sceneType != EditorSceneType::kSpray) {
        return {};
    }
    return SprayDatasetNameOfMode(draft.sprayModeId);
}

bool IsDraftSprayStaticMode(const DraftState& draft) noexcept {
    return draft.sceneType == EditorSceneType::kSpray &&
           EditorDraftSprayRow(draft.sprayModeId).holdPosition;
}

std::string_view SprayDatasetNameOfMode(std::uint8_t modeId) noexcept {
    return spray::SprayDatasetName(EditorDraftSprayRow(modeId).dataset);
}

bool SprayGroupLimitAllows(const DraftState& draft) noexcept {
    // Asks whether one more group may be added, so the count must still be below the limit; a
    // transfer dataset has none. The scene type is not checked here.
    return EditorDraftSprayRow(draft.sprayModeId).dataset == spray::SprayDataset::kTransfer ||
           draft.sprayBots.size() < kSprayLimitedGroupCount;
}

bool SprayGroupsComplete(const DraftState& draft) noexcept {
    const bool staticPeek = IsDraftSprayStaticMode(draft);
    for (const DraftSprayBot& bot : draft.sprayBots) {
        // A replay stands in for both positions. Without one a group needs its peek position, and
        // its hide position too unless the mode holds position. A draft with no groups counts as
        // complete.
        if (!bot.replay.empty()) {
            continue;
        }
        if (bot.peekPosition.empty() || (!staticPeek && bot.hidePosition.empty())) {
            return false;
        }
    }
    return true;
}

const DraftSprayBot* FindDraftBot(const DraftState& draft, std::string_view id) noexcept {
    return FindEditorDraftItem(draft.sprayBots, id);
}

DraftSprayBot* FindDraftBot(DraftState& draft, std::string_view id) noexcept {
    // std::as_const selects the const overload; without it this function would call itself
    // forever. Casting const away is allowed because the caller's draft is not const.
    return const_cast<DraftSprayBot*>(FindDraftBot(std::as_const(draft), id));
}

const DraftSniperPath* FindDraftPath(const DraftState& draft, std::string_view id) noexcept {
    return FindEditorDraftItem(draft.sniperPaths, id);
}

DraftSniperPath* FindDraftPath(DraftState& draft, std::string_view id) noexcept {
    return const_cast<DraftSniperPath*>(FindDraftPath(std::as_const(draft), id));
}

std::string NextFreePathId(const DraftState& draft) {
    return EditorDraftFreeId("path", draft.sniperPaths.size(), [&draft](std::string_view id) {
        return FindDraftPath(draft, id) != nullptr;
    });
}

std::string NextFreeBotId(const DraftState& draft) {
    return EditorDraftFreeId("bot", draft.sprayBots.size(), [&draft](std::string_view id) {
        return FindDraftBot(draft, id) != nullptr;
    });
}

std::optional<std::uint64_t> ParseEditorNumber(std::string_view text) noexcept {
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Refuses a digit that would pass the 64-bit maximum before the multiplication can wrap.
        if (value > (kLargest - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    // Zero is a valid result here, and leading zeros are dropped: "007" is 7.
    return value;
}

std::optional<std::size_t> FindTargetNumber(std::span<const std::uint64_t> targetIds,
                                            std::string_view text) noexcept {
    // Compares numbers, not text, so "007" finds the id 7. The result is the position in the span,
    // not the id, and the first match wins.
    const std::optional<std::uint64_t> number = ParseEditorNumber(text);
    if (!number) {
        return std::nullopt;
    }
    for (std::size_t position = 0; position < targetIds.size(); ++position) {
        if (targetIds[position] == *number) {
            return position;
        }
    }
    return std::nullopt;
}

std::string DraftFingerprint(const DraftState& draft) {
    std::ostringstream out;
    // A new stream takes the global locale, which may group digits or use a decimal comma; the
    // classic one keeps equal drafts equal in text.
    out.imbue(std::locale::classic());
    // Nine significant digits tell any two different floats apart. The default six would print
    // 1000.001 and 1000.002 both as 1000.
    out.precision(9);

    // The cast makes the stream print digits, whatever type lies under the enum.
    EditorDraftPutNumber(out, static_cast<unsigned>(draft.sceneType));

    EditorDraftPutText(out, draft.map);
    // Writes the dataset's name, not the mode id, so modes that share a dataset give the same text
    // here; outside a spray scene it is empty.
    EditorDraftPutText(out, DraftSprayDatasetName(draft));
    EditorDraftPutText(out, draft.playerSpawn);
    EditorDraftPutText(out, draft.playerSecondaryWeapon);
    out << '|';

    // An unset model is written as 4294967295, which keeps it apart from a model numbered 0.
    const std::uint32_t botModel = draft.botModel ? static_cast<std::uint32_t>(*draft.botModel)
                                                  : std::numeric_limits<std::uint32_t>::max();
    EditorDraftPutNumber(out, botModel);
    EditorDraftPutNumber(out, draft.prefireBotCount);
    EditorDraftPutNumber(out, draft.prefireSpawnRatio);

    EditorDraftPutNumber(out, draft.prefireTargets.size());
    for (const std::string& target : draft.prefireTargets) {
        EditorDraftPutText(out, target);
    }

    // Groups are written in list order, so the same groups in another order give another
    // fingerprint.
    EditorDraftPutNumber(out, draft.sprayBots.size());
    for (const DraftSprayBot& bot : draft.sprayBots) {
        EditorDraftPutText(out, bot.id);
        EditorDraftPutText(out, bot.hidePosition);
        EditorDraftPutText(out, bot.peekPosition);
        EditorDraftPutText(out, bot.replay);
        EditorDraftPutText(out, bot.weapon);
        EditorDraftPutNumber(out, bot.crouching ? 1 : 0);
    }

    EditorDraftPutNumber(out, draft.sniperPaths.size());
    for (const DraftSniperPath& path : draft.sniperPaths) {
        EditorDraftPutText(out, path.id);
        EditorDraftPutText(out, path.name);
        EditorDraftPutText(out, path.weapon);
        EditorDraftPutPoints(out, path.boundary);
        EditorDraftPutText(out, path.mode);
        EditorDraftPutText(out, path.movement);
        EditorDraftPutText(out, path.replay);
        // The flags need no separator as each is exactly one character: a traced path, not
        // crouching, with its end captured and 2 points, writes "1012|".
        out << (path.trace ? '1' : '0') << (path.crouching ? '1' : '0')
            << (path.endCaptured ? '1' : '0');
        EditorDraftPutNumber(out, path.points.size());
        for (const std::string& point : path.points) {
            EditorDraftPutText(out, point);
        }
    }

    // These are the draft's own lists, apart from each path's boundary above.
    EditorDraftPutPoints(out, draft.boundary);
    EditorDraftPutPoints(out, draft.guideLine);
    return out.str();
}

}  // namespace vorelix::dev
