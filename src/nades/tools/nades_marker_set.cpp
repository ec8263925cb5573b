/*
 * Shows clusters of grenade lineups in the world as owned entities: a trigger for each cluster,
 * plus a grenade model with small models beside it, or a world text where the model could not be
 * placed. Prepare stores the services and resolves the Schema tables the writes depend on, so it
 * must run before a build. Each entity is created, resolved, spawned, written, teleported and
 * notified, and only then is its token committed to one of four lists, which hold it until Clear.
 * All steps share stats_ and lastError_; a placed marker empties lastError_, so a failure's
 * sentence has to be taken before the next success.
 */
#include "nades/tools/nades_marker_set.h"

#include <algorithm>
#include <new>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/pending_entity.h"
#include "nades/tools/grenade_catalogue.h"
#include "nades/tools/nades_lineup_data.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"

namespace vorelix::nades {

namespace {

constexpr std::string_view kMarkerSchemaSystemUnavailable =
    "Nades marker SchemaSystem is unavailable.";
// Stands in when a resolution fails with an empty error. The grenade and trigger sentences below
// also serve the marker steps that find their table unresolved.
constexpr std::string_view kTextFieldsUnavailable = "Nades marker Schema fields are unavailable.";
constexpr std::string_view kGrenadeFieldsUnavailable =
    "Nades grenade marker Schema fields are unavailable.";
constexpr std::string_view kTriggerFieldsUnavailable =
    "Nades trigger marker Schema fields are unavailable.";

constexpr std::string_view kClusterServicesNotReady =
    "Nades cluster markers require ready entity and Teleport services.";
constexpr std::string_view kClusterFieldsUnavailable =
    "Nades marker Schema fields are unavailable for grenade and text.";
// Also the answer for a cluster without lineups, because ClusterMarkerPending covers both cases.
constexpr std::string_view kClusterInteractionPending =
    "Nades interaction ground validation is pending; this entrance has not been spawned.";
constexpr std::string_view kNoSetModel = "CBaseModelEntity::SetModel is unavailable.";
constexpr std::string_view kGrenadeInvalidCoordinate =
    "Nades grenade marker contains an invalid coordinate.";
constexpr std::string_view kMiniInvalidCoordinate =
    "Nades mini grenade marker contains an invalid coordinate.";
constexpr std::string_view kMiniCreationFailed = "Nades mini grenade marker creation failed.";
constexpr std::string_view kGrenadeCreationFailed = "Nades grenade marker creation failed.";
// This and the next one start with a semicolon because BuildClusterMarker appends them to the
// grenade model's own sentence.
constexpr std::string_view kFallbackFieldsUnavailable =
    "; fallback text marker Schema fields are unavailable.";
constexpr std::string_view kFallbackFailed = "; fallback text marker failed: ";
constexpr std::string_view kClusterCreationFailed = "Nades cluster marker creation failed.";
constexpr std::string_view kNoClusterCreated = "Nades cluster markers could not be created.";
constexpr std::string_view kClusterAllocationFailed = "Nades cluster marker allocation failed.";
constexpr std::string_view kTriggerInvalidCoordinate =
    "Nades trigger marker contains an invalid coordinate.";
constexpr std::string_view kTriggerEntityUnavailable =
    "Nades trigger marker entity is unavailable.";
constexpr std::string_view kGrenadeEntityUnavailable =
    "Nades grenade marker entity is unavailable.";
constexpr std::string_view kTextInvalidCoordinate =
    "Nades cluster marker contains an invalid coordinate.";
constexpr std::string_view kTextEntityUnavailable = "Nades cluster marker entity is unavailable.";

constexpr std::string_view kTriggerDesigner = "trigger_multiple";
constexpr std::string_view kPropDesigner = "prop_dynamic";
constexpr std::string_view kWorldTextDesigner = "point_worldtext";
// CreateGrenadeModelMarker compares the catalogue's path with this one exactly, to avoid trying
// the same model twice.
constexpr std::string_view kIncendiaryModel =
    "weapons/models/grenade/incendiary/weapon_incendiarygrenade.vmdl";
constexpr std::string_view kFlashbangClass = "weapon_flashbang";

// Heights above the anchor.
constexpr double kTriggerLift = -64.0;
// With an anchor at z = 100 the trigger goes to 36, the model to 56, the small models to 70 and
// the text to 174.
constexpr double kGrenadeLift = -44.0;
constexpr double kMiniLift = -30.0;
constexpr double kTextLift = 74.0;

constexpr float kFlashbangScale = 3.675F;
constexpr float kGrenadeScale = 3.975F;
constexpr float kMiniScale = 0.64F;
// Distance along x between neighbouring small models of one spot.
constexpr float kMiniSpacing = 5.0F;

constexpr std::array<float, 3> kMarkerZero = {0.0F, 0.0F, 0.0F};
// In the engine's pitch, yaw, roll order, so models are turned a quarter about the vertical axis.
constexpr std::array<float, 3> kModelAngles = {0.0F, 90.0F, 0.0F};

// Where a cluster's markers stand: its centre, or its first lineup's origin when the centre is
// exactly (0, 0, 0).
std::array<double, 3> ClusterMarkerAnchor(const NadesCluster& cluster) noexcept {
    // The comparison is exact: a centre of (0, 0, 0.001) counts as set. A zero centre without
    // lineups falls through and is returned as it is.
    const NadesVector3& center = cluster.center;
    if (center.x == 0.0 && center.y == 0.0 && center.z == 0.0 && !cluster.items.empty()) {
        const NadesVector3& origin = cluster.items.front().origin;
        return {origin.x, origin.y, origin.z};
    }
    return {center.x, center.y, center.z};
}

// The lift is added in double precision and the sum is narrowed to float once.
std::array<float, 3> ClusterMarkerPoint(const std::array<double, 3>& anchor, double lift) noexcept {
    return {static_cast<float>(anchor[0]), static_cast<float>(anchor[1]),
            static_cast<float>(anchor[2] + lift)};
}

// Tested after the narrowing to float, so the values checked are the ones Teleport receives.
bool UsableMarkerPoint(const std::array<float, 3>& point) noexcept {
    return IsFiniteWorldPosition(point[0], point[1], point[2]);
}

// A cluster without lineups, or with one whose ground point waits for its check, gets nothing.
bool ClusterMarkerPending(const NadesCluster& cluster) noexcept {
    // The empty case needs its own test, since any_of over no items gives false.
    return cluster.items.empty() ||
           std::any_of(cluster.items.begin(), cluster.items.end(), [](const NadesItem& item) {
               // A lineup without an interaction never blocks its cluster; one with an interaction
               // blocks it until interactionReady is set.
               return item.interaction.has_value() && !item.interactionReady;
           });
}

bool SameMarkerClassIgnoringCase(std::string_view a, std::string_view b) noexcept {
    // Folds ASCII letters only, independent of the locale: 'F' (70) becomes 'f' (102), and bytes
    // outside A to Z stay as they are.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // The sizes must be compared first: this form of std::equal reads as many characters of `b` as
    // `a` has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&fold](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

// Prints one line for a whole batch. The counts are whatever the caller passes:
// CreateClusterMarkers gives clusters as requested and failed but entities as created, so
// requested=3 created=7 failed=1 is a consistent line.
void LogNadesMarkerBatchWarning(std::string_view kind, std::string_view map_name,
                                std::uint64_t session_id, std::size_t requested,
                                std::size_t created, std::size_t failed,
                                const std::string& last_error) noexcept {
    // The map name came from outside (the desktop's start request): shown in its console-safe
    // form, or left out when even that cannot be made.
    std::string map;
    // The function is noexcept, so an allocation failure let out of here would end the process.
    try {
        map = runtime::ConsoleSafeText(map_name);
    } catch (const std::bad_alloc&) {
        map.clear();
    }
    // `kind` is a view without a guaranteed zero byte, hence the printed length. An empty last
    // error is shown as "none".
    runtime::Log::Printf(
        "[VORELIX] nades %.*s batch warning map=%s session=%llu requested=%zu created=%zu "
        "failed=%zu lastError=%s\n",
        static_cast<int>(kind.size()), kind.data(), map.c_str(),
        static_cast<unsigned long long>(session_id), requested, created, failed,
        last_error.empty() ? "none" : last_error.c_str());
}

// Keeps the three services as plain pointers without owning them. Reset must therefore run while
// the lifecycle service still exists, because Clear removes the entities through it.
void NadesMarkerSet::Prepare(void* schema_system, entities::EntityLifecycleService* lifecycle,
                             entities::EntitySystem* entity_system,
                             entities::EntityTeleportService* teleport) noexcept {
    // Comes before the new pointers are stored, so entities of an earlier session are removed
    // through the service that created them.
    Reset();
    lifecycle_ = lifecycle;
    entities_ = entity_system;
    teleport_ = teleport;
    // Set even when the Schema system is missing. The services then count as ready, and a build is
    // refused by its own check of the resolved tables instead.
    prepared_ = true;
    if (schema_system == nullptr) {
        SetLastError(kMarkerSchemaSystemUnavailable);
        return;
    }
    // Each table's outcome replaces the last error, so a later success empties an earlier
    // failure's sentence.
    std::string error;
    // The resolution call is the first argument, so it has already run and filled `error` by the
    // time this body reads it through the reference.
    const auto record = [this, &error](bool resolved, bool& flag, std::string_view fallback) {
        flag = resolved;
        SetLastError(resolved ? std::string_view() : error.empty() ? fallback : error);
    };
    record(fields_.ResolveTextFields(schema_system, error), textFieldsResolved_,
           kTextFieldsUnavailable);
    record(fields_.ResolveGrenadeFields(schema_system, error), grenadeFieldsResolved_,
           kGrenadeFieldsUnavailable);
    // Being last, this outcome is the one lastError_ keeps. If the grenade table failed and this
    // one resolves, lastError_ ends empty and only grenadeFieldsResolved_ still tells of the
    // failure.
    record(fields_.ResolveTriggerFields(schema_system, error), triggerFieldsResolved_,
           kTriggerFieldsUnavailable);
}

// Returns the set to its state before Prepare. Clear has to come first, as it needs lifecycle_ to
// remove the entities.
void NadesMarkerSet::Reset() noexcept {
    Clear();
    fields_.Unresolve();
    lifecycle_ = nullptr;
    entities_ = nullptr;
    teleport_ = nullptr;
    prepared_ = false;
    textFieldsResolved_ = false;
    grenadeFieldsResolved_ = false;
    triggerFieldsResolved_ = false;
    // Follows Clear, so the removals just counted are wiped together with the other totals.
    stats_ = NadesMarkerStats{};
    lastError_.clear();
}

// Removes every marker but keeps the services and resolved fields, so another build can follow
// without a new Prepare.
void NadesMarkerSet::Clear() noexcept {
    // Taken before the lists are emptied. Every held token counts as removed below, whatever its
    // removal call answered.
    const std::uint64_t held =
        triggers_.size() + grenadeModels_.size() + miniGrenades_.size() + textMarkers_.size();
    // When the service is missing or not ready, the explicit removals are skipped and the tokens'
    // destruction is all that remains.
    if (lifecycle_ != nullptr && lifecycle_->IsReady()) {
        // One entity's removal error must not stop the others, so the texts are dropped.
        std::string ignored;
        for (NadesMarkerTriggerEntry& entry : triggers_) {
            lifecycle_->RemoveOwned(entry.token, ignored);
        }
        // The triggers need their own loop because their entries pair the token with a cluster
        // index; these three lists hold bare tokens.
        for (std::vector<entities::EntityToken>* list :
             {&grenadeModels_, &miniGrenades_, &textMarkers_}) {
            for (entities::EntityToken& token : *list) {
                lifecycle_->RemoveOwned(token, ignored);
            }
        }
    }
    // A token still holding its entity asks for its removal as it goes.
    triggers_.clear();
    grenadeModels_.clear();
    miniGrenades_.clear();
    textMarkers_.clear();
    UpdateCounts();
    // A running total over builds, unlike the held counts, which UpdateCounts has just brought to
    // zero.
    stats_.entitiesRemoved += held;
}

// Asked once for a batch and again by each create method. The Schema tables are not part of it and
// have their own flags. The pointers are tested before the calls made through them.
bool NadesMarkerSet::ClusterServicesReady() const noexcept {
    return prepared_ && lifecycle_ != nullptr && entities_ != nullptr && teleport_ != nullptr &&
           lifecycle_->IsReady() && teleport_->IsReady();
}

// Ends a build before or instead of showing anything. stats_.failures goes up by one for the whole
// build, while the log line reports all requested clusters as failed and none created.
bool NadesMarkerSet::RefuseClusterBuild(std::string_view text, std::size_t requested,
                                        std::string_view map_name, std::uint64_t session_id,
                                        std::string& error) noexcept {
    ++stats_.failures;
    runtime::AssignErrorView(error, text);
    SetLastError(text);
    LogNadesMarkerBatchWarning("marker", map_name, session_id, requested, 0, requested, lastError_);
    return false;
}

// Remembers the failure and prints it while the batch is still under its line limit. The counters
// in batchLines_ are reset by CreateClusterMarkers, so the limit holds per build.
void NadesMarkerSet::LogBatchFailure(std::string_view what, std::size_t index,
                                     std::string_view text) noexcept {
    // Stored before the limit is looked at, so the batch's closing warning can name the last
    // failure even when its line was withheld.
    try {
        batchLines_.lastFailure.assign(text);
    } catch (const std::bad_alloc&) {
        batchLines_.lastFailure.clear();
    }
    // `printed` stops at the limit and `withheld` counts on: two failures beyond the limit leave
    // withheld at 2.
    if (batchLines_.printed == kShownFailureLines) {
        ++batchLines_.withheld;
        return;
    }
    ++batchLines_.printed;
    // Prints from the argument, not the stored copy, so the line is complete even when the copy
    // could not be allocated.
    runtime::Log::Printf("[VORELIX] nades %.*s index=%zu error=%.*s\n",
                         static_cast<int>(what.size()), what.data(), index,
                         static_cast<int>(text.size()), text.data());
}

// Replaces the markers shown so far with one set per cluster. True means that at least one cluster
// is shown or that none was requested; partial failures appear in the log and the counters, not in
// `error`.
bool NadesMarkerSet::CreateClusterMarkers(std::span<const NadesCluster> clusters,
                                          std::string_view locale, std::string_view map_name,
                                          std::uint64_t session_id, std::string& error) noexcept {
    error.clear();
    // Precedes all checks, so a refused build also leaves no markers of the previous one.
    Clear();
    ++stats_.buildsStarted;
    batchLines_.printed = 0;
    batchLines_.withheld = 0;
    batchLines_.lastFailure.clear();
    const std::size_t requested = clusters.size();
    // An empty request succeeds even without ready services; its only effect is that the old
    // markers are gone.
    if (requested == 0) {
        return true;
    }
    if (!ClusterServicesReady()) {
        return RefuseClusterBuild(kClusterServicesNotReady, requested, map_name, session_id, error);
    }
    // Either table is enough, since a spot can be shown by its model or by its text. The trigger
    // table is not asked for, because a missing trigger does not fail a cluster.
    if (!grenadeFieldsResolved_ && !textFieldsResolved_) {
        return RefuseClusterBuild(kClusterFieldsUnavailable, requested, map_name, session_id,
                                  error);
    }
    std::size_t created = 0;
    std::size_t failed = 0;
    // The first failed cluster's text; the caller sees it only when no cluster is shown.
    std::string batch_error;
    try {
        // A cluster adds at most one entry to the model, text and trigger lists, so with this room
        // their appends do not allocate while an entity is waiting to be stored. Small models can
        // outnumber the clusters, and BuildMiniGrenades reserves for them again.
        grenadeModels_.reserve(requested);
        miniGrenades_.reserve(requested);
        textMarkers_.reserve(requested);
        triggers_.reserve(requested);
        std::string cluster_error;
        for (std::size_t i = 0; i < requested; ++i) {
            cluster_error.clear();
            if (BuildClusterMarker(clusters[i], i, locale, cluster_error)) {
                ++created;
                continue;
            }
            // A view into cluster_error, valid only until the next round clears that string.
            const std::string_view text =
                cluster_error.empty() ? kClusterCreationFailed : std::string_view(cluster_error);
            // The old value is compared, so only the first failure's text is kept for the caller.
            if (failed++ == 0) {
                batch_error.assign(text);
            }
            LogBatchFailure("marker failed", i, text);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory gives up the whole build, including clusters already shown, so the
        // caller never gets false with markers left standing.
        Clear();
        return RefuseClusterBuild(kClusterAllocationFailed, requested, map_name, session_id, error);
    }
    UpdateCounts();
    // One shown spot makes the build a success: `error` stays empty and sentences left by failed
    // clusters are dropped from lastError_.
    if (created > 0) {
        lastError_.clear();
    } else {
        runtime::AssignErrorView(
            error, batch_error.empty() ? kNoClusterCreated : std::string_view(batch_error));
        SetLastError(error);
    }
    if (batchLines_.withheld > 0) {
        runtime::Log::Printf("[VORELIX] nades marker batch: %zu more failure lines not shown\n",
                             batchLines_.withheld);
    }
    if (failed > 0) {
        // A build that showed some spots has no error of its own: its last failure is named.
        LogNadesMarkerBatchWarning("marker", map_name, session_id, requested,
                                   static_cast<std::size_t>(stats_.entitiesHeld), failed,
                                   lastError_.empty() ? batchLines_.lastFailure : lastError_);
    }
    return created > 0;
}

// Shows one cluster: trigger first, then the model, then the text if there is no model. True when
// the model or the text stands. An allocation failure is let through to CreateClusterMarkers,
// which then clears the batch.
bool NadesMarkerSet::BuildClusterMarker(const NadesCluster& cluster, std::size_t index,
                                        std::string_view locale, std::string& cluster_error) {
    if (ClusterMarkerPending(cluster)) {
        cluster_error.assign(kClusterInteractionPending);
        return false;
    }
    const std::array<double, 3> anchor = ClusterMarkerAnchor(cluster);

    // The trigger tells when a player stands on the spot; its failure alone hides nothing.
    std::string trigger_error;
    std::optional<entities::EntityToken> trigger = CreateTriggerMarker(
        kTriggerOwner, {anchor[0], anchor[1], anchor[2] + kTriggerLift}, trigger_error);
    if (trigger.has_value()) {
        // The index is the cluster's position in the span given to the build, which ties the
        // trigger back to its cluster.
        triggers_.push_back({index, std::move(*trigger)});
        ++stats_.entitiesCreated;
        ++stats_.triggersCreated;
        UpdateCounts();
        lastError_.clear();
    } else if (!trigger_error.empty()) {
        SetLastError(trigger_error);
        LogBatchFailure("marker trigger failed", index, trigger_error);
    }

    const std::string grenade_class = GetClusterMarkerGrenadeClass(cluster);
    const std::array<float, 3> model = ClusterMarkerPoint(anchor, kGrenadeLift);
    std::string grenade_error;
    bool has_model = false;
    // The first three branches catch what would fail anyway, before any entity is made. Each
    // failing branch counts once and goes on to the text fallback rather than returning.
    if (!grenadeFieldsResolved_) {
        grenade_error.assign(lastError_.empty() ? kGrenadeFieldsUnavailable
                                                : std::string_view(lastError_));
        ++stats_.grenadeFailures;
    } else if (!lifecycle_->Binding().setModelBound) {
        grenade_error.assign(kNoSetModel);
        ++stats_.grenadeFailures;
    } else if (!UsableMarkerPoint(model)) {
        grenade_error.assign(kGrenadeInvalidCoordinate);
        ++stats_.grenadeFailures;
    } else {
        // The class is compared exactly, including case; any other spelling gets the general
        // scale.
        const float scale = grenade_class == kFlashbangClass ? kFlashbangScale : kGrenadeScale;
        has_model = AddGrenadeMarker(kGrenadeOwner, grenade_class, model[0], model[1], model[2],
                                     scale, grenadeModels_, grenade_error);
        if (!has_model) {
            ++stats_.grenadeFailures;
        }
    }

    if (has_model) {
        // A single lineup is already told by its main model. Two lineups of the same class still
        // pass this test and get one small model.
        if (cluster.items.size() > 1) {
            BuildMiniGrenades(cluster, index, model[0], model[1],
                              static_cast<float>(anchor[2] + kMiniLift));
        }
        // The small models have no say in the result: the spot is shown even when all of them
        // failed.
        return true;
    }

    // Without its model the spot is shown by its text.
    std::string text_error;
    // When the table is unresolved the call is skipped and text_error stays empty, which is why
    // the flag is tested again below to choose the sentence.
    if (textFieldsResolved_ && BuildClusterTextMarker(cluster, locale, text_error)) {
        ++stats_.textFallbacks;
        return true;
    }
    // Builds one sentence from both attempts, for example "CBaseModelEntity::SetModel is
    // unavailable.; fallback text marker failed: " followed by the text's error.
    cluster_error.assign(grenade_error.empty() ? kGrenadeCreationFailed
                                               : std::string_view(grenade_error));
    if (!textFieldsResolved_) {
        cluster_error.append(kFallbackFieldsUnavailable);
    } else if (!text_error.empty()) {
        cluster_error.append(kFallbackFailed);
        cluster_error.append(text_error);
    }
    ++stats_.failures;
    SetLastError(cluster_error);
    return false;
}

// Places a row of small models along x, centred on the main model. Failures are counted and logged
// but not returned. The caller guarantees more than one lineup, so at least one class is found.
void NadesMarkerSet::BuildMiniGrenades(const NadesCluster& cluster, std::size_t index, float x,
                                       float y, float z) {
    // One small model per grenade class the spot offers, in lineup order.
    std::vector<std::string> classes;
    classes.reserve(cluster.items.size());
    for (const NadesItem& item : cluster.items) {
        std::string grenade_class = NormalizeMarkerGrenadeClass(item.type);
        // Classes differing only in letter case count as one, and the first spelling met is kept.
        const bool known =
            std::any_of(classes.begin(), classes.end(), [&grenade_class](const std::string& kept) {
                return SameMarkerClassIgnoringCase(kept, grenade_class);
            });
        if (!known) {
            classes.push_back(std::move(grenade_class));
        }
    }
    // The append of each mini must not allocate: AddGrenadeMarker cannot report it.
    miniGrenades_.reserve(miniGrenades_.size() + classes.size());

    const std::size_t count = classes.size();
    // Centres the row: three classes give a middle of 1 and x offsets of -5, 0 and 5; two give 0.5
    // and offsets of -2.5 and 2.5. `count` is at least 1, so the subtraction does not wrap.
    const float middle = static_cast<float>(count - 1) * 0.5F;
    bool mini_failed = false;
    std::string mini_text;
    std::string attempt_error;
    for (std::size_t k = 0; k < count; ++k) {
        const std::array<float, 3> point = {x + (static_cast<float>(k) - middle) * kMiniSpacing, y,
                                            z};
        // One bad position skips only its own model; the rest of the row is still tried.
        if (!UsableMarkerPoint(point)) {
            ++stats_.grenadeFailures;
            mini_failed = true;
            mini_text.assign(kMiniInvalidCoordinate);
            continue;
        }
        if (AddGrenadeMarker(kMiniGrenadeOwner, classes[k], point[0], point[1], point[2],
                             kMiniScale, miniGrenades_, attempt_error)) {
            continue;
        }
        ++stats_.grenadeFailures;
        mini_failed = true;
        // A later creation failure does not replace the text already held.
        if (mini_text.empty()) {
            mini_text.assign(attempt_error.empty() ? kMiniCreationFailed
                                                   : std::string_view(attempt_error));
        }
    }
    UpdateCounts();
    // One line for the whole row, so a single spot cannot use up the batch's limit of printed
    // failures.
    if (mini_failed && !mini_text.empty()) {
        LogBatchFailure("marker mini failed", index, mini_text);
    }
}

// Creates, fills, spawns and places one trigger and returns the token that holds it. The caller
// has to keep the token. Every failure counts in triggerFailures and leaves its sentence in
// `error`.
std::optional<entities::EntityToken> NadesMarkerSet::CreateTriggerMarker(
    std::string_view owner, const std::array<double, 3>& position, std::string& error) noexcept {
    error.clear();
    // An empty text means that the callee has already written its sentence into `error`, which
    // must then stay untouched.
    const auto fail = [this, &error](std::string_view text) {
        ++stats_.triggerFailures;
        if (!text.empty()) {
            runtime::AssignErrorView(error, text);
        }
        return std::nullopt;
    };
    if (!triggerFieldsResolved_) {
        return fail(lastError_.empty() ? kTriggerFieldsUnavailable : std::string_view(lastError_));
    }
    if (!ClusterServicesReady()) {
        return fail(kClusterServicesNotReady);
    }
    const std::array<float, 3> point = {static_cast<float>(position[0]),
                                        static_cast<float>(position[1]),
                                        static_cast<float>(position[2])};
    if (!UsableMarkerPoint(point)) {
        return fail(kTriggerInvalidCoordinate);
    }
    std::optional<entities::EntityToken> created =
        lifecycle_->CreateOwned(owner, kTriggerDesigner, error);
    if (!created.has_value()) {
        return fail({});
    }
    // Takes the token over until Commit gives it back; the failing returns below do no clean-up of
    // their own.
    entities::PendingEntity pending(*lifecycle_, std::move(*created));
    void* entity = entities_->Resolve(pending.Handle());
    if (entity == nullptr) {
        return fail(kTriggerEntityUnavailable);
    }
    // The trigger's fields are written before it spawns, and it is moved into place afterwards.
    // The chain stops at the first failing step, so `error` holds that step's sentence.
    if (!WriteTriggerMarkerFields(entity, error) ||
        !lifecycle_->DispatchSpawn(pending.Token(), error) ||
        !teleport_->Teleport(entity, point.data(), kMarkerZero.data(), kMarkerZero.data(), error)) {
        return fail({});
    }
    ++stats_.triggersPlaced;
    // A failed notification is only counted; the trigger is already placed and stays.
    if (!NotifyTriggerMarkerFields(entity)) {
        ++stats_.triggerNotificationFailures;
    }
    return pending.Commit();
}

// Writes the fields in one chain that stops at the first refusal. The order matters: `collision`
// and `attribute` are null until their address calls succeed, and the writes after each call use
// them as their base.
bool NadesMarkerSet::WriteTriggerMarkerFields(void* entity, std::string& error) const noexcept {
    using Field = NadesTriggerMarkerField;
    const NadesMarkerFields& f = fields_;
    void* collision = nullptr;
    void* attribute = nullptr;
    // The explicit types are part of the rule: a write is refused unless the value's size equals
    // the row's. A plain 7 would be four bytes and fail on a one-byte row. The capsule runs from
    // (0, 0, 0) to (0, 0, 26) with radius 8, so it reaches from 8 below the trigger's origin to 34
    // above it.
    return f.WriteTrigger(Field::kSpawnFlags, entity, std::uint32_t{1}, error) &&
           f.WriteTrigger(Field::kDisabled, entity, std::uint8_t{0}, error) &&
           f.TriggerInlineFieldAddress(Field::kCollision, entity, collision, error) &&
           f.WriteTrigger(Field::kSolidType, collision, std::uint8_t{7}, error) &&
           f.WriteTrigger(Field::kSolidFlags, collision, std::uint8_t{0}, error) &&
           f.WriteTrigger(Field::kCollisionGroup, collision, std::uint8_t{2}, error) &&
           f.WriteTrigger(Field::kEnablePhysics, collision, std::uint8_t{1}, error) &&
           f.WriteTrigger(Field::kTriggerBloat, collision, std::uint8_t{0}, error) &&
           f.WriteTrigger(Field::kSurroundType, collision, std::uint8_t{0}, error) &&
           f.WriteTrigger(Field::kCapsuleCenter1, collision, std::array<float, 3>{0.0F, 0.0F, 0.0F},
                          error) &&
           f.WriteTrigger(Field::kCapsuleCenter2, collision,
                          std::array<float, 3>{0.0F, 0.0F, 26.0F}, error) &&
           f.WriteTrigger(Field::kCapsuleRadius, collision, 8.0F, error) &&
           f.TriggerInlineFieldAddress(Field::kCollisionAttribute, collision, attribute, error) &&
           f.WriteTrigger(Field::kAttributeGroup, attribute, std::uint8_t{2}, error) &&
           f.WriteTrigger(Field::kCollisionFunctionMask, attribute, std::uint8_t{39}, error);
}

// Makes the notifications for the written fields and returns true only if all of them succeeded.
// Called after the teleport, since the writes themselves do not notify.
bool NadesMarkerSet::NotifyTriggerMarkerFields(void* entity) const noexcept {
    using Field = NadesTriggerMarkerField;
    bool all = fields_.NotifyTriggerField(Field::kSpawnFlags, entity);
    all = fields_.NotifyTriggerField(Field::kDisabled, entity) && all;
    void* collision = nullptr;
    std::string ignored;
    // Without the collision object's address none of its fields can be notified, so the result is
    // false whatever the first two gave.
    if (!fields_.TriggerInlineFieldAddress(Field::kCollision, entity, collision, ignored)) {
        return false;
    }
    // The call stands before `&& all`, so every field is still notified after one has failed. The
    // two rows written through the collision attribute are not in this list.
    for (const Field field :
         {Field::kSolidType, Field::kSolidFlags, Field::kCollisionGroup, Field::kEnablePhysics,
          Field::kTriggerBloat, Field::kSurroundType, Field::kCapsuleCenter1,
          Field::kCapsuleCenter2, Field::kCapsuleRadius}) {
        all = fields_.NotifyTriggerField(field, collision) && all;
    }
    return all;
}

// Creates one grenade prop and returns its token. Unlike CreateTriggerMarker it touches no
// counters; AddGrenadeMarker and the callers above it do that.
std::optional<entities::EntityToken> NadesMarkerSet::CreateGrenadeModelMarker(
    std::string_view owner, std::string_view grenade_class, float x, float y, float z, float scale,
    std::string& error) noexcept {
    error.clear();
    if (!ClusterServicesReady()) {
        runtime::AssignErrorView(error, kClusterServicesNotReady);
        return std::nullopt;
    }
    std::optional<entities::EntityToken> created =
        lifecycle_->CreateOwned(owner, kPropDesigner, error);
    if (!created.has_value()) {
        return std::nullopt;
    }
    entities::PendingEntity pending(*lifecycle_, std::move(*created));
    void* entity = entities_->Resolve(pending.Handle());
    if (entity == nullptr) {
        runtime::AssignErrorView(error, kGrenadeEntityUnavailable);
        return std::nullopt;
    }
    // The prop spawns before its model and fields are set, the reverse of the trigger and the
    // text, whose fields go in before the spawn.
    if (!lifecycle_->DispatchSpawn(pending.Token(), error)) {
        return std::nullopt;
    }
    // A class without a model of its own is shown as the incendiary grenade.
    const std::string_view model = GetGrenadeWorldModel(grenade_class);
    // The second SetModel runs only when the first failed with a different model; a failure on the
    // incendiary itself ends here.
    if (!lifecycle_->SetModel(entity, model, error) &&
        (model == kIncendiaryModel || !lifecycle_->SetModel(entity, kIncendiaryModel, error))) {
        return std::nullopt;
    }
    // BuildClusterMarker tests this before it comes here; any other call is stopped at this point.
    if (!grenadeFieldsResolved_) {
        runtime::AssignErrorView(error, kGrenadeFieldsUnavailable);
        return std::nullopt;
    }
    // Teleport takes a pointer to three floats, so the coordinates have to stand together in
    // memory.
    const std::array<float, 3> point = {x, y, z};
    if (!WriteGrenadeModelFields(entity, grenade_class, scale, error) ||
        !teleport_->Teleport(entity, point.data(), kModelAngles.data(), kMarkerZero.data(),
                             error)) {
        return std::nullopt;
    }
    NotifyGrenadeModelFields(entity);
    return pending.Commit();
}

// Writes what makes a prop hang in place without gravity or collision; only the values in `look`
// vary. The collision writes use the address found in the middle of the chain, so they must stay
// after it.
bool NadesMarkerSet::WriteFloatingPropFields(void* entity, const PropLook& look,
                                             std::string& error) const noexcept {
    using Field = NadesGrenadeMarkerField;
    const NadesMarkerFields& f = fields_;
    void* collision = nullptr;
    return f.WriteGrenade(Field::kMoveType, entity, std::uint8_t{0}, error) &&
           f.WriteGrenade(Field::kGravityScale, entity, 0.0F, error) &&
           f.WriteGrenade(Field::kCreateNonSolid, entity, std::uint8_t{1}, error) &&
           f.WriteGrenade(Field::kUseHitboxesForRenderBox, entity, std::uint8_t{0}, error) &&
           f.WriteGrenade(Field::kStartDisabled, entity, std::uint8_t{0}, error) &&
           f.WriteGrenade(Field::kRenderMode, entity, look.renderMode, error) &&
           f.WriteGrenade(Field::kRenderFx, entity, look.renderFx, error) &&
           f.WriteGrenade(Field::kRenderColor, entity, look.color, error) &&
           f.WriteGrenade(Field::kFadeMinDist, entity, look.fadeMinDist, error) &&
           f.GrenadeInlineFieldAddress(Field::kCollision, entity, collision, error) &&
           f.WriteGrenade(Field::kSolidType, collision, std::uint8_t{0}, error) &&
           f.WriteGrenade(Field::kEnablePhysics, collision, std::uint8_t{0}, error) &&
           f.WriteGrenade(Field::kCollisionGroup, collision, std::uint8_t{2}, error);
}

// Notifies the three collision rows written above, on the inline collision object that holds them
// rather than on the entity. Does nothing if that address cannot be had.
void NadesMarkerSet::NotifyFloatingPropCollision(void* entity) const noexcept {
    using Field = NadesGrenadeMarkerField;
    std::string ignored;
    void* collision = nullptr;
    if (fields_.GrenadeInlineFieldAddress(Field::kCollision, entity, collision, ignored)) {
        for (const Field field :
             {Field::kSolidType, Field::kEnablePhysics, Field::kCollisionGroup}) {
            fields_.NotifyGrenadeField(field, collision);
        }
    }
}

// Adds glow and scale to the floating prop. The scale write follows the body component to its
// scene node and fails with an empty sentence when either is null, which is why callers supply a
// text of their own when `error` comes back empty.
bool NadesMarkerSet::WriteGrenadeModelFields(void* entity, std::string_view grenade_class,
                                             float scale, std::string& error) const noexcept {
    using Field = NadesGrenadeMarkerField;
    const NadesMarkerFields& f = fields_;
    void* glow = nullptr;
    const PropLook look{
        .renderMode = 0, .renderFx = 2, .color = {255, 255, 255, 255}, .fadeMinDist = 100.0F};
    // The glow object lies inside the entity, so its address must be found before the six writes
    // that use it as their base.
    return WriteFloatingPropFields(entity, look, error) &&
           f.GrenadeInlineFieldAddress(Field::kGlow, entity, glow, error) &&
           f.WriteGrenade(Field::kGlowRange, glow, std::int32_t{5000}, error) &&
           f.WriteGrenade(Field::kGlowTeam, glow, std::int32_t{-1}, error) &&
           f.WriteGrenade(Field::kGlowType, glow, std::int32_t{3}, error) &&
           f.WriteGrenade(Field::kGlowRangeMin, glow, std::int32_t{3}, error) &&
           f.WriteGrenade(Field::kGlowColorOverride, glow, GetGrenadeMarkerColor(grenade_class),
                          error) &&
           f.WriteGrenade(Field::kEligibleForScreenHighlight, glow, std::uint8_t{1}, error) &&
           f.WriteModelScale(entity, scale, error);
}

// Sends the notifications once the model is in place. The outcomes are not reported, so a field
// that could not be notified does not undo the marker.
void NadesMarkerSet::NotifyGrenadeModelFields(void* entity) const noexcept {
    using Field = NadesGrenadeMarkerField;
    // Two rows written on the entity, kCreateNonSolid and kStartDisabled, are not notified here.
    for (const Field field :
         {Field::kMoveType, Field::kGravityScale, Field::kUseHitboxesForRenderBox,
          Field::kRenderMode, Field::kRenderFx, Field::kRenderColor, Field::kFadeMinDist}) {
        fields_.NotifyGrenadeField(field, entity);
    }
    NotifyFloatingPropCollision(entity);
    std::string ignored;
    void* glow = nullptr;
    // The glow rows are notified on the glow object, the instance that holds them.
    if (fields_.GrenadeInlineFieldAddress(Field::kGlow, entity, glow, ignored)) {
        for (const Field field :
             {Field::kGlowRange, Field::kGlowTeam, Field::kGlowType, Field::kGlowRangeMin,
              Field::kGlowColorOverride, Field::kEligibleForScreenHighlight}) {
            fields_.NotifyGrenadeField(field, glow);
        }
    }
    fields_.NotifyModelScale(entity);
    // The component pointer itself is not written by these methods; its row is notified on the
    // entity after the scale on the node behind it.
    fields_.NotifyGrenadeField(Field::kBodyComponent, entity);
}

// Creates a grenade model and stores its token in `list`, which is either the main or the small
// models' list. Failures are returned without being counted; the callers raise grenadeFailures
// themselves.
bool NadesMarkerSet::AddGrenadeMarker(std::string_view owner, std::string_view grenade_class,
                                      float x, float y, float z, float scale,
                                      std::vector<entities::EntityToken>& list,
                                      std::string& error) noexcept {
    std::optional<entities::EntityToken> token =
        CreateGrenadeModelMarker(owner, grenade_class, x, y, z, scale, error);
    if (!token.has_value()) {
        return false;
    }
    try {
        // Both callers in the build reserve room beforehand, so this append normally does not
        // allocate.
        list.push_back(std::move(*token));
    } catch (const std::bad_alloc&) {
        // The token still holds the entity: it goes with the token.
        if (lifecycle_ != nullptr) {
            lifecycle_->DiscardOwned(*token);
        }
        runtime::AssignErrorView(error, kClusterAllocationFailed);
        return false;
    }
    // Small models count as grenade models created too; only the held counts tell the two lists
    // apart.
    ++stats_.entitiesCreated;
    ++stats_.grenadeModelsCreated;
    UpdateCounts();
    lastError_.clear();
    return true;
}

// The form for callers that cannot take an exception. The batch calls BuildClusterTextMarker
// directly instead, so that running out of memory reaches its own handler and clears everything.
bool NadesMarkerSet::CreateClusterTextMarker(const NadesCluster& cluster, std::string_view locale,
                                             std::string& error) noexcept {
    try {
        return BuildClusterTextMarker(cluster, locale, error);
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, kClusterAllocationFailed);
        return false;
    }
}

// Shows a cluster by its label in a world text. It finds the anchor itself, so it works without
// BuildClusterMarker having run. May throw std::bad_alloc.
bool NadesMarkerSet::BuildClusterTextMarker(const NadesCluster& cluster, std::string_view locale,
                                            std::string& error) {
    error.clear();
    if (!ClusterServicesReady()) {
        error.assign(kClusterServicesNotReady);
        return false;
    }
    const std::array<float, 3> point = ClusterMarkerPoint(ClusterMarkerAnchor(cluster), kTextLift);
    if (!UsableMarkerPoint(point)) {
        error.assign(kTextInvalidCoordinate);
        return false;
    }
    // Everything that allocates comes before the entity, so a failure leaves nothing behind.
    const std::string label = GetClusterLabel(cluster, locale);
    const std::string grenade_class = GetClusterMarkerGrenadeClass(cluster);
    // Room for the one append at the end, which must not allocate once the entity exists. In a
    // batch the space is already there and this changes nothing.
    textMarkers_.reserve(textMarkers_.size() + 1);
    std::optional<entities::EntityToken> created =
        lifecycle_->CreateOwned(kTextOwner, kWorldTextDesigner, error);
    if (!created.has_value()) {
        return false;
    }
    entities::PendingEntity pending(*lifecycle_, std::move(*created));
    void* entity = entities_->Resolve(pending.Handle());
    if (entity == nullptr) {
        runtime::AssignErrorView(error, kTextEntityUnavailable);
        return false;
    }
    // Text and look are written before the spawn, then the entity is moved; the first failing step
    // leaves its sentence in `error`.
    if (!WriteClusterTextFields(entity, label, grenade_class, error) ||
        !lifecycle_->DispatchSpawn(pending.Token(), error) ||
        !teleport_->Teleport(entity, point.data(), kMarkerZero.data(), kMarkerZero.data(), error)) {
        return false;
    }
    fields_.NotifyTextFieldsChanged(entity);
    // Last of the steps that matter to ownership: from here the list holds the entity.
    textMarkers_.push_back(pending.Commit());
    ++stats_.entitiesCreated;
    ++stats_.textEntitiesCreated;
    UpdateCounts();
    lastError_.clear();
    return true;
}

// Writes the label and the fixed look in one chain that stops at the first refusal. The label goes
// into a 512-byte array that always ends in a zero byte, so at most 511 bytes of it are shown.
// Only the colour depends on the grenade class.
bool NadesMarkerSet::WriteClusterTextFields(void* entity, std::string_view label,
                                            std::string_view grenade_class,
                                            std::string& error) const noexcept {
    using Field = NadesTextMarkerField;
    const NadesMarkerFields& f = fields_;
    return f.WriteTextStringField(Field::kMessageText, entity, label, error) &&
           f.WriteText(Field::kEnabled, entity, std::uint8_t{1}, error) &&
           f.WriteText(Field::kFullbright, entity, std::uint8_t{1}, error) &&
           f.WriteText(Field::kDrawBackground, entity, std::uint8_t{0}, error) &&
           f.WriteText(Field::kWorldUnitsPerPx, entity, 0.2F, error) &&
           f.WriteText(Field::kFontSize, entity, 38.0F, error) &&
           f.WriteText(Field::kDepthOffset, entity, 0.0F, error) &&
           f.WriteText(Field::kBorderWidth, entity, 0.0F, error) &&
           f.WriteText(Field::kBorderHeight, entity, 0.0F, error) &&
           f.WriteText(Field::kWorldToUv, entity, 0.0F, error) &&
           f.WriteText(Field::kJustifyHorizontal, entity, std::int32_t{1}, error) &&
           f.WriteText(Field::kJustifyVertical, entity, std::int32_t{1}, error) &&
           f.WriteText(Field::kReorientMode, entity, std::int32_t{1}, error) &&
           f.WriteText(Field::kColor, entity, GetGrenadeMarkerColor(grenade_class), error);
}

// Takes the held counts from the lists' sizes instead of counting up and down, so they match
// whenever this runs. It has to be called after each change to a list.
void NadesMarkerSet::UpdateCounts() noexcept {
    stats_.grenadeModelsHeld = grenadeModels_.size();
    stats_.miniGrenadesHeld = miniGrenades_.size();
    stats_.textMarkersHeld = textMarkers_.size();
    stats_.triggersHeld = triggers_.size();
    stats_.entitiesHeld = stats_.grenadeModelsHeld + stats_.miniGrenadesHeld +
                          stats_.textMarkersHeld + stats_.triggersHeld;
}

// Callers are noexcept, so a text that cannot be stored leaves lastError_ empty, which readers
// take as no error or replace with a fallback.
void NadesMarkerSet::SetLastError(std::string_view text) noexcept {
    try {
        lastError_.assign(text);
    } catch (const std::bad_alloc&) {
        lastError_.clear();
    }
}

// Lets a failure from outside the marker steps show in the same counters and last error. No marker
// is touched, and the next marker placed empties the sentence again.
void NadesMarkerSet::CountResourceRegistrationFailure(std::string_view text) noexcept {
    ++stats_.failures;
    SetLastError(text);
}

}  // namespace vorelix::nades
