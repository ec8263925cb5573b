// PreAimModule: the scene around the training player: the guide line of moving dots along the
// practice's guide points (built one dot a tick, moved every second tick, torn down with the
// guide generation) and the map's structural clean-up passes (collected 250 ms after the player
// is ready, removed one entity a tick, once per map generation).

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "os/clock.h"
#include "preaim/pre_aim_map_breakables_log.h"
#include "preaim/pre_aim_module.h"
#include "runtime/training_developer_diagnostics.h"

namespace vorelix::preaim {
namespace {

constexpr std::string_view kGuideDotAllocationText = "Prefire guide dot allocation failed.";
constexpr std::string_view kGuideBuildRejectedText =
    "Prefire guide line scheduler rejected the build task.";
constexpr std::string_view kGuideDotCreationText = "Prefire guide dot creation failed.";
constexpr std::string_view kGuideMotionRejectedText =
    "Prefire guide motion scheduler rejected the task.";

constexpr std::string_view kMapBreakablesDegradedEvent = "map-breakables-degraded";
constexpr std::string_view kMapBreakablesNotScheduledText =
    "Prefire map structural cleanup could not be scheduled.";
constexpr std::string_view kMapBreakablesBatchNotScheduledText =
    "Prefire map structural cleanup batch could not be scheduled.";
// From the player's setup to the collection.
constexpr std::int64_t kMapBreakablesDelayNs = 250'000'000;

// Indexed by the step number that TraceGuideStep receives, so the order must match the observer's
// numbering: step 1 is reported as "resolve-entity", and a step of 6 or more falls back to
// "unknown".
constexpr std::array<std::string_view, 6> kGuideStepNames = {
    "create-entity", "resolve-entity", "configure", "dispatch-spawn", "teleport", "notify-fields"};

// What a dot's creation tells its step observer.
struct PreAimGuideStepContext {
    // Set to the module that is creating the dot. The context is a local of CreateNextGuideDot
    // handed over as a raw pointer, so it may be read only while that creation block is running.
    PreAimModule* module = nullptr;
    players::PlayerIdentity owner;
    std::uint64_t dot = 0;
};

// Seconds since `start` as the distance the dots have travelled.
double GuidePhaseSince(std::int64_t start) noexcept {
    // Converts nanoseconds to seconds before applying the speed: 500'000'000 ns is 0.5 s, which
    // gives half of kGuideDotSpeed as the distance.
    const double seconds = static_cast<double>(os::SteadyNowNs() - start) / 1'000'000'000.0;
    return seconds * kGuideDotSpeed;
}

}  // namespace

// Plans the whole line but creates no entity itself. The old line goes first, then the route and
// one seed per dot are prepared, and the tick scheduler creates the dots one by one through
// CreateNextGuideDot. A return on the way leaves the player without a guide line, since the old
// one is already gone.
void PreAimModule::BuildGuideLine() noexcept {
    // 1, 2.
    CleanupGuideLine(true);
    const content::PreAimPractice* practice = SelectedPractice();
    if (!state_.sessionActive || practice == nullptr) {
        return;
    }
    try {
        // 3.
        std::vector<training::Vec3> points;
        points.reserve(practice->guide_points.size());
        for (const training::TrainingPoint& point : practice->guide_points) {
            points.push_back({point.x, point.y, point.z});
        }
        GuideRouteTable table = BuildGuideRouteTable(points);
        // The table is still a local here, so a rejected route never reaches guide_, which stays
        // as the clean-up left it.
        if (!table.ok) {
            LogSceneWarning(kGuideLineDegradedEvent, kGuideRouteInvalidCoordinatesText);
            return;
        }
        // 4.
        guide_.route = std::move(table);
        // 5.
        const std::uint64_t count = GuideDotCount(guide_.route);
        // A route that yields no dots is not an error: nothing is scheduled and no warning is
        // logged.
        if (count == 0) {
            return;
        }
        guide_.dotCount = count;
        guide_.dotSeeds.reserve(count);
        // Samples each dot at phase 0, its place before the line starts moving. One failed sample
        // drops the whole line, so dotSeeds ends up holding exactly dotCount entries.
        // CreateNextGuideDot samples the route again at the current phase and uses the seeds' size
        // to know how many dots are due.
        for (std::uint64_t i = 0; i < count; ++i) {
            training::Vec3 direction{};
            const std::optional<training::Vec3> point =
                SampleGuideRoute(guide_.route, i, count, 0.0, &direction);
            if (!point) {
                CleanupGuideLine(true);
                LogSceneWarning(kGuideLineDegradedEvent, kGuideRouteNotSampledText);
                return;
            }
            guide_.dotSeeds.push_back(GuideDotSegment(*point, direction));
        }
        guide_.creationCursor = 0;
        // Uses the generation as raised by the clean-up at the top, so callbacks queued for the
        // previous line no longer match.
        ScheduleGuideLineBuild(guide_.guideGeneration);
    } catch (const std::bad_alloc&) {
        // 6.
        CleanupGuideLine(true);
        LogSceneWarning(kGuideLineDegradedEvent, kGuideDotAllocationText);
    }
}

// The generation is raised before anything else, so a build or motion callback that still runs
// afterwards sees a mismatch and returns. Passing false drops the line's state and tasks without
// asking the scene to remove the dots.
void PreAimModule::CleanupGuideLine(bool remove_entities) noexcept {
    // 1 to 3.
    guide_.RaiseGeneration();
    // Id 0 means that no task is queued, so repeated clean-ups cancel nothing twice.
    for (std::uint64_t* task : {&guide_.buildTask, &guide_.motionTask}) {
        if (*task != 0) {
            scope_.TickTasks().Cancel(*task);
            *task = 0;
        }
    }
    guide_.ClearLine();
    // 4.
    if (remove_entities) {
        // The failure count is read before the removal because LastError may still hold the text
        // of an earlier problem. Going from 3 to 4 logs a warning; staying at 3 logs nothing,
        // whatever the text says.
        const std::uint64_t failures = sceneEntities_.Counters().guideFailures;
        sceneEntities_.RemoveGuides();
        if (sceneEntities_.Counters().guideFailures > failures &&
            !sceneEntities_.LastError().empty()) {
            LogSceneWarning(kGuideLineCleanupFailedEvent, sceneEntities_.LastError());
        }
    }
}

// Queues the creation of one dot. It does nothing when the session is over, when every seed has
// been used or when the caller's generation is out of date, so it can be called after each dot
// without further checks.
void PreAimModule::ScheduleGuideLineBuild(std::uint64_t generation) noexcept {
    if (!state_.sessionActive || guide_.dotSeeds.empty() ||
        guide_.creationCursor >= guide_.dotSeeds.size() || generation != guide_.guideGeneration) {
        return;
    }
    // At most one build task may be outstanding, because buildTask holds a single id and
    // overwriting it would leave the older task beyond the reach of CleanupGuideLine.
    if (guide_.buildTask != 0) {
        scope_.TickTasks().Cancel(guide_.buildTask);
        guide_.buildTask = 0;
    }
    // Zero stands for failure, so running out of memory and a refusal by the scheduler end in the
    // same branch below.
    std::uint64_t id = 0;
    try {
        id = scope_.TickTasks().ScheduleAfterTicksQueued(
            0, [this, generation] { CreateNextGuideDot(generation); });
    } catch (const std::bad_alloc&) {
        id = 0;
    }
    if (id == 0) {
        LogSceneWarning(kGuideLineDegradedEvent, kGuideBuildRejectedText);
        // Dots created by earlier ticks are removed as well, so a refused task does not leave half
        // a line standing.
        CleanupGuideLine(true);
        return;
    }
    guide_.buildTask = id;
}

// Creates the dot at creationCursor and then queues itself for the next one. The first dot also
// starts the motion, so the line is already moving while the remaining dots are being added.
void PreAimModule::CreateNextGuideDot(std::uint64_t generation) noexcept {
    // 1.
    guide_.buildTask = 0;
    // The line this call was queued for has been torn down or replaced, so the cursor and seeds
    // now in guide_ are not its own.
    if (generation != guide_.guideGeneration) {
        return;
    }
    // 2.
    if (!state_.sessionActive) {
        CleanupGuideLine(true);
        return;
    }
    if (guide_.creationCursor >= guide_.dotSeeds.size()) {
        CleanupGuideLine(false);
        return;
    }
    // 3.
    players::PlayerIdentity owner =
        trainingPlayer_.has_value() ? trainingPlayer_->identity : players::PlayerIdentity{};
    // 4.
    const std::uint64_t i = guide_.creationCursor;
    const std::int64_t started = os::SteadyNowNs();
    // The first dot is placed at phase 0 because motionStart is not set yet. Later dots are
    // sampled at the distance the moving ones have already covered: a dot created 0.25 s after the
    // start is shifted by a quarter of kGuideDotSpeed, which keeps it in step with them.
    const double phase = guide_.createdDots == 0 ? 0.0 : GuidePhaseSince(guide_.motionStart);
    training::Vec3 direction{};
    const std::optional<training::Vec3> point =
        SampleGuideRoute(guide_.route, i, guide_.dotCount, phase, &direction);
    // 5.
    std::string error;
    // Stays false with an empty error when the route gives no point, and the warning below then
    // uses its fixed text.
    bool created = false;
    if (point) {
        PreAimGuideStepContext context{this, owner, i};
        const training::GuideStepObserver observer{&PreAimModule::TraceGuideStep, &context};
        created = sceneEntities_.CreateGuideSegment(GuideDotSegment(*point, direction), error,
                                                    &observer, true);
    }
    // 6.
    TraceDuration(created ? "scene-guide-segment" : "scene-guide-segment-failed",
                  os::SteadyNowNs() - started, owner, i, "particle", !created);
    // 7.
    if (!created) {
        LogSceneWarning(kGuideLineDegradedEvent,
                        error.empty() ? kGuideDotCreationText : std::string_view(error));
        CleanupGuideLine(true);
        return;
    }
    // 8.
    ++guide_.creationCursor;
    ++guide_.createdDots;
    // Motion begins after the first dot only. The session and generation are tested again because
    // the scene was called since the checks at the top. motionStart must be set before the task
    // exists, as both MoveGuideLine and the next dot measure their phase from it.
    if (guide_.createdDots == 1 && state_.sessionActive && generation == guide_.guideGeneration &&
        !guide_.route.segments.empty()) {
        guide_.motionStart = os::SteadyNowNs();
        if (!StartGuideMotion(generation)) {
            LogSceneWarning(kGuideLineDegradedEvent, kGuideMotionRejectedText);
            CleanupGuideLine(true);
            return;
        }
    }
    // 9.
    if (guide_.creationCursor < guide_.dotSeeds.size()) {
        ScheduleGuideLineBuild(generation);
    } else {
        // The seeds are needed only while dots are being created; the motion works from the route
        // and dotCount. With three seeds the cursor values 1 and 2 queue another dot, and 3 ends
        // here.
        guide_.dotSeeds.clear();
        guide_.creationCursor = 0;
    }
}

// Stores the id even when it is 0, which leaves motionTask in its "no task" state. The caller logs
// the failure and removes the line.
bool PreAimModule::StartGuideMotion(std::uint64_t generation) noexcept {
    std::uint64_t id = 0;
    try {
        // This is a repeating task, so MoveGuideLine never queues itself again; it runs until
        // CleanupGuideLine cancels it.
        id = scope_.TickTasks().ScheduleEveryTicks(
            kGuideMotionTicks, [this, generation] { MoveGuideLine(generation); });
    } catch (const std::bad_alloc&) {
        id = 0;
    }
    guide_.motionTask = id;
    return id != 0;
}

// Works out the phase from motionStart on each run instead of adding a fixed step, so a late tick
// causes no lasting drift. The negated comparison on the route's total turns away NaN as well as
// zero and negative lengths.
void PreAimModule::MoveGuideLine(std::uint64_t generation) noexcept {
    // 1.
    if (!state_.sessionActive || generation != guide_.guideGeneration || guide_.dotCount == 0 ||
        !(guide_.route.total > 0.0)) {
        return;
    }
    // 2, 3.
    std::string error;
    const GuideDotMotionServices services{
        .scene = &sceneEntities_,
        .entitySystem = bindings_.entitySystem,
        .teleport = bindings_.entityTeleport,
    };
    if (!MoveGuideDots(guide_, GuidePhaseSince(guide_.motionStart), services, error)) {
        // 4.
        LogSceneWarning(kGuideLineDegradedEvent, error);
        // Cancels the repeating task that is calling this method, so a failing line is reported
        // once and not on every run.
        CleanupGuideLine(true);
    }
}

void PreAimModule::TraceGuideStep(void* user_data, std::uint8_t step, std::uint64_t duration_ns,
                                  std::uint8_t success) noexcept {
    auto* context = static_cast<PreAimGuideStepContext*>(user_data);
    if (context == nullptr || context->module == nullptr) {
        return;
    }
    const std::string_view reason =
        step < kGuideStepNames.size() ? kGuideStepNames[step] : "unknown";
    // The duration arrives unsigned but is traced as a signed value. Capping it at the largest
    // signed number keeps an oversized value from turning negative in the cast.
    constexpr auto kLongest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    players::PlayerIdentity owner = context->owner;
    context->module->TraceDuration(success != 0 ? "scene-guide-step" : "scene-guide-step-failed",
                                   static_cast<std::int64_t>(std::min(duration_ns, kLongest)),
                                   owner, context->dot, reason, success == 0);
}

// May be called repeatedly for the same map: a generation that is already pending or cleaned is
// skipped, and generation 0 counts as no map. A failed pass only clears the pending mark, so a
// later call can try again.
void PreAimModule::ScheduleMapBreakablePasses() noexcept {
    // 1.
    const std::uint64_t generation = state_.mapGeneration;
    if (!state_.sessionActive || !state_.playerReady || generation == 0 ||
        generation == cleanedGeneration_ || generation == pendingGeneration_ ||
        !trainingPlayer_.has_value()) {
        return;
    }
    const players::PlayerIdentity player = trainingPlayer_->identity;
    if (!players::IsPlayerSlot(player.slot) || player.sessionId == 0) {
        return;
    }
    // 2.
    pendingGeneration_ = generation;
    // 3.
    const std::uint64_t session = state_.sessionId;
    std::uint64_t id = 0;
    try {
        // The callback carries copies of the session, generation and player as they are now. After
        // the delay they are compared with the live state, so a pass for a map or player that has
        // since changed stops before touching an entity.
        id = scope_.WallTasks().ScheduleQueued(
            kMapBreakablesDelayNs, [this, session, generation, player] {
                CollectMapBreakableCandidates(session, generation, player);
            });
    } catch (const std::bad_alloc&) {
        id = 0;
    }
    // 4.
    if (id == 0) {
        ReleasePendingMapGeneration(generation);
        LogSceneWarning(kMapBreakablesDegradedEvent, kMapBreakablesNotScheduledText);
    }
}

// Asked before the collection and again before each removal step, because the session can change
// between ticks. The player is compared by slot and session id together, so another player who
// takes over the same slot does not match.
bool PreAimModule::MapBreakablePassCurrent(std::uint64_t session_id, std::uint64_t generation,
                                           const players::PlayerIdentity& player) const noexcept {
    return state_.sessionActive && state_.playerReady && session_id == state_.sessionId &&
           generation == state_.mapGeneration && trainingPlayer_.has_value() &&
           players::PlayerRef{trainingPlayer_->identity.slot,
                              trainingPlayer_->identity.sessionId} ==
               players::PlayerRef{player.slot, player.sessionId} &&
           generation != cleanedGeneration_;
}

// Clears the mark only if it still belongs to the caller. A late pass for generation 4 must not
// release generation 5, or a second pass for 5 could be queued beside the first.
void PreAimModule::ReleasePendingMapGeneration(std::uint64_t generation) noexcept {
    if (pendingGeneration_ == generation) {
        pendingGeneration_ = 0;
    }
}

void PreAimModule::CollectMapBreakableCandidates(std::uint64_t session_id, std::uint64_t generation,
                                                 players::PlayerIdentity player) noexcept {
    // 1.
    if (!MapBreakablePassCurrent(session_id, generation, player)) {
        ReleasePendingMapGeneration(generation);
        return;
    }
    // 2, 3.
    const bool traced = bindings_.diagnostics != nullptr && bindings_.diagnostics->enabled;
    const std::int64_t started = traced ? os::SteadyNowNs() : 0;
    std::vector<entities::EntityHandle> candidates;
    std::string error;
    const bool collected =
        sceneEntities_.CollectMapStructuralCleanup(state_.mapName, candidates, error);
    // 4.
    if (traced) {
        // Read before the list is moved into the drain below.
        const std::uint64_t count = candidates.size();
        players::PlayerIdentity owner = player;
        TraceDuration("map-breakables-collect", os::SteadyNowNs() - started, owner, kNoTarget,
                      FormatMapBreakablesLog(state_.mapName, count, 0, count, collected, error),
                      !collected);
    }
    // 5.
    if (collected) {
        // The first removal runs within this same call. The generation stays pending until the
        // drain finishes or fails, and an empty list also goes through the drain, which then marks
        // the map as cleaned.
        DrainMapBreakableCandidates(session_id, generation, player, std::move(candidates), 0);
        return;
    }
    // 6.
    ReleasePendingMapGeneration(generation);
    LogSceneWarning(kMapBreakablesDegradedEvent, error);
}

// Removes the candidate at start and passes the list, with the next index, to a later tick. The
// list is owned by whichever call is current and moves from one to the next without being copied.
void PreAimModule::DrainMapBreakableCandidates(std::uint64_t session_id, std::uint64_t generation,
                                               players::PlayerIdentity player,
                                               std::vector<entities::EntityHandle> candidates,
                                               std::uint64_t start) noexcept {
    // 1.
    if (!MapBreakablePassCurrent(session_id, generation, player)) {
        ReleasePendingMapGeneration(generation);
        return;
    }
    // 2, 3.
    const bool traced = bindings_.diagnostics != nullptr && bindings_.diagnostics->enabled;
    const std::int64_t step_started = os::SteadyNowNs();
    const std::uint64_t count = candidates.size();
    // Limits the step to one entity and to the end of the list. With 3 candidates, start 2 gives
    // end 3 and finishes the pass; with none, end is 0, the loop is skipped and the generation
    // counts as cleaned.
    const std::uint64_t end = std::min(start + 1, count);
    players::PlayerIdentity owner = player;
    bool failed = false;
    std::string first_error;
    for (std::uint64_t index = start; index < end; ++index) {
        std::string error;
        const std::int64_t removal_started = os::SteadyNowNs();
        const bool removed = sceneEntities_.RemoveMapEntity(candidates[index], error);
        if (traced) {
            TraceDuration(
                "map-breakables-candidate", os::SteadyNowNs() - removal_started, owner, kNoTarget,
                FormatMapBreakablesLog(state_.mapName, count, index, index + 1, removed, error),
                !removed);
        }
        if (!removed) {
            failed = true;
            // Keeps the first error that has a text. The string is moved only here, after the
            // trace above has read it.
            if (first_error.empty() && !error.empty()) {
                first_error = std::move(error);
            }
        }
    }
    // 4.
    if (traced) {
        TraceDuration(
            "map-breakables-batch", os::SteadyNowNs() - step_started, owner, kNoTarget,
            FormatMapBreakablesLog(state_.mapName, count, start, end, !failed, first_error),
            failed);
    }
    // 5.
    if (failed) {
        // One failure ends the pass: the remaining candidates stay in the map and the generation
        // is not marked cleaned, so a later pass collects a new list.
        ReleasePendingMapGeneration(generation);
        LogSceneWarning(kMapBreakablesDegradedEvent, first_error);
        return;
    }
    // 6.
    if (end < count) {
        std::uint64_t id = 0;
        try {
            // The lambda is mutable because it moves the list out again when it runs. It captures
            // this call's end, which becomes the next call's start.
            id = scope_.TickTasks().ScheduleAfterTicksQueued(
                0, [this, session_id, generation, player, rest = std::move(candidates),
                    end]() mutable {
                    DrainMapBreakableCandidates(session_id, generation, player, std::move(rest),
                                                end);
                });
        } catch (const std::bad_alloc&) {
            id = 0;
        }
        if (id == 0) {
            ReleasePendingMapGeneration(generation);
            LogSceneWarning(kMapBreakablesDegradedEvent, kMapBreakablesBatchNotScheduledText);
        }
        return;
    }
    // 7.
    cleanedGeneration_ = generation;
    ReleasePendingMapGeneration(generation);
}

}  // namespace vorelix::preaim
