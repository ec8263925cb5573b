#include "sim/modules/test_module_boundary_command.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "content/scenario/training_boundary_shape.h"
#include "sim/modules/test_module_resources.h"
#include "sim/modules/test_module_words.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::sim::modules {
namespace {

using training::TrainingBoundaryEntry;
using training::TrainingBoundaryService;
using training::TrainingBoundaryStyle;
using training::TrainingPoint;

constexpr std::string_view kBoundaryUsage =
    "Usage: vorelix_test_boundary box OWNER X Y Z HALF [STYLE] | polygon OWNER X,Y,Z... "
    "[STYLE] | preview OWNER open|closed [highlight] X,Y,Z... | clear OWNER | releaseall, STYLE "
    "being INSET LOOKAHEAD PUSHBACK HEIGHT.";
// The style's four words after the place.
constexpr int kStyleWords = 4;

// "X,Y,Z" as a point.
bool ParsePoint(std::string_view word, TrainingPoint& point) noexcept {
    const std::size_t first = word.find(',');
    const std::size_t second = first == std::string_view::npos ? first : word.find(',', first + 1);
    return second != std::string_view::npos && ParseNumber(word.substr(0, first), point.x) &&
           ParseNumber(word.substr(first + 1, second - first - 1), point.y) &&
           ParseNumber(word.substr(second + 1), point.z);
}

// The points from argument `from` up to `end`, one word each.
bool ParsePoints(const sdk::CCommand& command, int from, int end,
                 std::vector<TrainingPoint>& points) {
    points.clear();
    for (int i = from; i < end; ++i) {
        TrainingPoint point;
        if (!ParsePoint(command.Arg(i), point)) {
            return false;
        }
        points.push_back(point);
    }
    return true;
}

// INSET LOOKAHEAD PUSHBACK HEIGHT from argument `from`.
bool ParseStyle(const sdk::CCommand& command, int from, TrainingBoundaryStyle& style) noexcept {
    return ParseNumber(std::string_view(command.Arg(from)), style.inset) &&
           ParseNumber(std::string_view(command.Arg(from + 1)), style.lookAheadTicks) &&
           ParseNumber(std::string_view(command.Arg(from + 2)), style.pushbackDistance) &&
           ParseNumber(std::string_view(command.Arg(from + 3)), style.heightTolerance);
}

std::string Counts(std::size_t beams, std::size_t blockers) {
    return "beams=" + std::to_string(beams) + " blockers=" + std::to_string(blockers);
}

// What the owner holds now.
std::string OwnerCounts(const TrainingBoundaryService& boundary, std::string_view owner) {
    const TrainingBoundaryEntry* entry = boundary.FindEntry(owner);
    return entry != nullptr ? Counts(entry->beams.size(), entry->blockers.size()) : Counts(0, 0);
}

bool RunBox(TestModuleResources& resources, TrainingBoundaryService& boundary,
            const sdk::CCommand& command, std::string& result, std::string& error) {
    TrainingPoint center;
    float half = 0.0F;
    TrainingBoundaryStyle style;
    const int argc = command.ArgC();
    const std::string_view owner = command.Arg(2);
    if ((argc != 7 && argc != 7 + kStyleWords) || !IsPlainToken(owner) ||
        !ParseNumber(std::string_view(command.Arg(3)), center.x) ||
        !ParseNumber(std::string_view(command.Arg(4)), center.y) ||
        !ParseNumber(std::string_view(command.Arg(5)), center.z) ||
        !ParseNumber(std::string_view(command.Arg(6)), half) ||
        (argc > 7 && !ParseStyle(command, 7, style))) {
        return Refuse(error, kBoundaryUsage);
    }
    resources.NoteBoundaryOwner(owner);
    if (!boundary.ActivateBox(owner, center, half, style, error)) {
        return false;
    }
    resources.FenceTrainingPlayer(owner);
    result = OwnerCounts(boundary, owner);
    return true;
}

bool RunPolygon(TestModuleResources& resources, TrainingBoundaryService& boundary,
                const sdk::CCommand& command, std::string& result, std::string& error) {
    const int argc = command.ArgC();
    const std::string_view owner = command.Arg(2);
    // The style is the last four words when the fourth from the end is no point.
    TrainingBoundaryStyle style;
    int end = argc;
    if (argc >= 4 + kStyleWords &&
        std::string_view(command.Arg(argc - kStyleWords)).find(',') == std::string_view::npos) {
        end = argc - kStyleWords;
        if (!ParseStyle(command, end, style)) {
            return Refuse(error, kBoundaryUsage);
        }
    }
    std::vector<TrainingPoint> points;
    if (argc < 4 || !IsPlainToken(owner) || !ParsePoints(command, 3, end, points)) {
        return Refuse(error, kBoundaryUsage);
    }
    resources.NoteBoundaryOwner(owner);
    if (!boundary.ActivatePolygon(owner, points, style, true, true, error)) {
        return false;
    }
    resources.FenceTrainingPlayer(owner);
    result = OwnerCounts(boundary, owner);
    return true;
}

bool RunPreview(TestModuleResources& resources, TrainingBoundaryService& boundary,
                const sdk::CCommand& command, std::string& result, std::string& error) {
    const int argc = command.ArgC();
    const std::string_view owner = command.Arg(2);
    const std::string_view shape = command.Arg(3);
    const bool highlight = std::string_view(command.Arg(4)) == "highlight";
    std::vector<TrainingPoint> points;
    if (argc < 5 + (highlight ? 1 : 0) || !IsPlainToken(owner) ||
        (shape != "open" && shape != "closed") ||
        !ParsePoints(command, highlight ? 5 : 4, argc, points)) {
        return Refuse(error, kBoundaryUsage);
    }
    resources.NoteBoundaryOwner(owner);
    if (!boundary.ActivateEditorPreview(owner, points, shape == "closed", error, highlight)) {
        return false;
    }
    result = OwnerCounts(boundary, owner);
    return true;
}

}  // namespace

bool RunBoundaryCommand(TestModuleResources& resources, const sdk::CCommand& command,
                        std::string& result, std::string& error) {
    const std::string_view sub = command.Arg(1);
    const bool clear = sub == "clear" && command.ArgC() == 3 && IsPlainToken(command.Arg(2));
    const bool releaseAll = sub == "releaseall" && command.ArgC() == 2;
    if (!clear && !releaseAll && sub != "box" && sub != "polygon" && sub != "preview") {
        return Refuse(error, kBoundaryUsage);
    }
    TrainingBoundaryService* boundary = resources.Boundary();
    if (boundary == nullptr) {
        return Refuse(error, "The boundary service is not bound.");
    }
    if (clear) {
        boundary->ClearOwner(command.Arg(2));
        resources.ForgetFallenFence();
        result = OwnerCounts(*boundary, command.Arg(2));
        return true;
    }
    if (releaseAll) {
        boundary->ReleaseAll();
        resources.ForgetFallenFence();
        std::size_t beams = 0;
        std::size_t blockers = 0;
        for (const TrainingBoundaryEntry& entry : boundary->Entries()) {
            beams += entry.beams.size();
            blockers += entry.blockers.size();
        }
        result = Counts(beams, blockers);
        return true;
    }
    if (sub == "box") {
        return RunBox(resources, *boundary, command, result, error);
    }
    return sub == "polygon" ? RunPolygon(resources, *boundary, command, result, error)
                            : RunPreview(resources, *boundary, command, result, error);
}

}  // namespace vorelix::sim::modules
