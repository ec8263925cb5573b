// The module's help, status and data-source commands: the two help lines, the status lines read
// from a status snapshot, and the switch of the lineup data source with its rollback when the
// data cannot be asked for again. Each answers the player in chat; every line has a key and an
// English fallback, filled in the locale the chat handler passes.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "nades/core/nades_module.h"
#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/nades_text.h"
#include "runtime/assign_error.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kHelpLine1Key = "nades.help.line1";
constexpr std::string_view kHelpLine1Text =
    "[Nades] .nades opens the menu; .nades map <map> switches map; .m toggles official/my data.";
constexpr std::string_view kHelpLine2Key = "nades.help.line2";
constexpr std::string_view kHelpLine2Text =
    "[Nades] .nades reload reloads current data; .nades stop stops training; "
    ".boundstart/.boundend/.boundback/.boundclear capture activity bounds; "
    ".linestart/.lineback/.lineend capture Prefire guide points.";

constexpr std::string_view kStatusLineKey = "nades.status.line";
constexpr std::string_view kStatusLineText = "[Nades] Status: {0} | Map={1} | Source={2}";
constexpr std::string_view kDataLineKey = "nades.status.dataLine";
constexpr std::string_view kDataLineText = "[Nades] Data: {0} | Clusters={1} | Markers={2}";
constexpr std::string_view kInteractionLineKey = "nades.status.interactionLine";
constexpr std::string_view kInteractionLineText =
    "[Nades] Interaction: cluster={0} item={1} name={2} movement={3} proximityChecks={4}";
constexpr std::string_view kPlayerLineKey = "nades.status.playerLine";
constexpr std::string_view kPlayerLineText = "[Nades] Current training player: {0}";

constexpr std::string_view kNoMapKey = "nades.sourceToggle.noMap";
constexpr std::string_view kNoMapText = "[Nades] There is no active map data to update.";
constexpr std::string_view kToggleRequestedKey = "nades.sourceToggle.requested";
constexpr std::string_view kToggleRequestedText = "[Nades] Switching to {0}; updating nade data.";
constexpr std::string_view kToggleReason = "source-toggle";
// The toggle's own allocations failed before anything changed.
constexpr std::string_view kToggleFailedText = "Nades source toggle failed.";

// The status word's key and English text.
struct NadesStatusWord {
    std::string_view key;
    std::string_view text;
};

NadesStatusWord StatusWordOf(const NadesModuleStatus& status) noexcept {
    // A request awaiting its answer wins over every other state.
    if (status.awaitingResponse) {
        return {"nades.status.pendingMap", "pending map"};
    }
    if (status.active) {
        return status.dataLoaded ? NadesStatusWord{"nades.status.running", "running"}
                                 : NadesStatusWord{"nades.status.loadingData", "loading data"};
    }
    return {"nades.status.idle", "idle"};
}

// A data source's word and the key of its display name.
struct NadesDataSourceName {
    std::string_view word;
    std::string_view key;
};

// The source after `normalized`: official, mine, pro, then official again.
NadesDataSourceName NextDataSourceAfter(std::string_view normalized) noexcept {
    if (normalized == "official") {
        return {"mine", "nades.source.mine"};
    }
    if (normalized == "mine") {
        return {"pro", "nades.source.pro"};
    }
    return {"official", "nades.source.official"};
}

// What the toggle changes, kept to be put back when the new source cannot be asked for.
struct NadesSourceToggleBackup {
    // The source as it was normalised, once for the session payload and once for the status.
    std::string source;
    std::string statusSource;
    std::string targetId;
    std::optional<std::string> payloadTargetId;
    std::string pendingTargetId;
    std::string pendingFocusIndex;
    std::optional<bool> bookmarkFilter;
    std::optional<bool> payloadBookmarked;
};

}  // namespace

void NadesModule::PrintHelp(const players::PlayerRef& player, std::string_view locale) noexcept {
    CheckGameThread();
    i18n::Localizer* localizer = ctx_.bindings.localizer;
    static_cast<void>(SendChatMessage(
        player.slot, TranslateOrFallback(localizer, locale, kHelpLine1Key, kHelpLine1Text)));
    static_cast<void>(SendChatMessage(
        player.slot, TranslateOrFallback(localizer, locale, kHelpLine2Key, kHelpLine2Text)));
}

void NadesModule::PrintStatus(const players::PlayerRef& player, std::string_view locale) noexcept {
    CheckGameThread();
    i18n::Localizer* localizer = ctx_.bindings.localizer;
    try {
        const NadesModuleStatus snapshot = BuildStatusSnapshot();

        const NadesStatusWord word = StatusWordOf(snapshot);
        const std::string word_text = TranslateOrFallback(localizer, locale, word.key, word.text);
        const std::string map = GetMapDisplayName(snapshot.mapName);
        const std::array<std::string_view, 3> status_arguments = {word_text, map, snapshot.source};
        static_cast<void>(SendChatMessage(
            player.slot,
            FormatLocalized(localizer, locale, kStatusLineKey, status_arguments, kStatusLineText)));

        if (snapshot.active) {
            const std::string ready =
                snapshot.dataLoaded
                    ? TranslateOrFallback(localizer, locale, "nades.status.dataReady", "ready")
                    : TranslateOrFallback(localizer, locale, "nades.status.dataNotReady",
                                          "not ready");
            const std::string clusters = std::to_string(snapshot.clusterCount);
            const std::string markers = std::to_string(snapshot.markerEntities);
            const std::array<std::string_view, 3> data_arguments = {ready, clusters, markers};
            static_cast<void>(SendChatMessage(
                player.slot,
                FormatLocalized(localizer, locale, kDataLineKey, data_arguments, kDataLineText)));

            const std::string cluster = std::to_string(snapshot.activeClusterIndex);
            const std::string item = std::to_string(snapshot.selectedItemIndex);
            const std::string_view name = snapshot.selectedLineupName.empty()
                                              ? std::string_view("none")
                                              : std::string_view(snapshot.selectedLineupName);
            const std::string_view movement = snapshot.inputBound ? "bound" : "unbound";
            const std::string checks = std::to_string(snapshot.proximityRefreshCount);
            const std::array<std::string_view, 5> interaction_arguments = {cluster, item, name,
                                                                           movement, checks};
            static_cast<void>(SendChatMessage(
                player.slot, FormatLocalized(localizer, locale, kInteractionLineKey,
                                             interaction_arguments, kInteractionLineText)));
        }

        if (!snapshot.trainingPlayerName.empty()) {
            const std::array<std::string_view, 1> player_arguments = {snapshot.trainingPlayerName};
            static_cast<void>(
                SendChatMessage(player.slot, FormatLocalized(localizer, locale, kPlayerLineKey,
                                                             player_arguments, kPlayerLineText)));
        }
    } catch (...) {
        // Out of memory while copying the record or building a line: the lines not yet sent are
        // dropped.
    }
}

void NadesModule::ToggleDataSource(const players::PlayerRef& player, std::string_view locale,
                                   std::string& error) noexcept {
    CheckGameThread();
    error.clear();
    i18n::Localizer* localizer = ctx_.bindings.localizer;
    NadesModuleStatus& status = ctx_.status;
    NadesSession& session = ctx_.session;
    training::StartTrainingPayload& payload = session.payload;
    if (status.mapName.empty()) {
        static_cast<void>(SendChatMessage(
            player.slot, TranslateOrFallback(localizer, locale, kNoMapKey, kNoMapText)));
        return;
    }

    // Everything that allocates comes before the first change.
    NadesSourceToggleBackup backup;
    std::string payload_source;
    std::string status_source;
    std::string reply;
    try {
        backup.source = NormalizeDataSource(DataSourceOrOfficial(payload.source));
        backup.statusSource = backup.source;
        backup.targetId = status.targetId;
        backup.payloadTargetId = payload.targetId;
        backup.pendingTargetId = session.pendingTargetId;
        backup.pendingFocusIndex = session.pendingFocusIndex;
        backup.bookmarkFilter = session.bookmarkFilter;
        backup.payloadBookmarked = payload.bookmarked;

        const NadesDataSourceName next = NextDataSourceAfter(backup.source);
        payload_source = std::string(next.word);
        status_source = std::string(next.word);
        const std::string shown = TranslateOrFallback(localizer, locale, next.key, next.word);
        const std::array<std::string_view, 1> arguments = {shown};
        reply = FormatLocalized(localizer, locale, kToggleRequestedKey, arguments,
                                kToggleRequestedText);
    } catch (...) {
        runtime::AssignErrorView(error, kToggleFailedText);
        runtime::AssignErrorView(status.lastError, kToggleFailedText);
        static_cast<void>(SendChatMessage(player.slot, error));
        return;
    }

    // The new source without the old one's target, focus and bookmark filter: a target of one
    // source means nothing in another, and the professional set opens unfiltered.
    payload.source = std::move(payload_source);
    status.source.swap(status_source);
    status.targetId.clear();
    payload.targetId.reset();
    session.pendingTargetId.clear();
    session.pendingFocusIndex.clear();
    session.bookmarkFilter = false;
    payload.bookmarked = false;

    if (RefreshDataSource(kToggleReason, error)) {
        static_cast<void>(SendChatMessage(player.slot, reply));
        return;
    }

    // Refused: the source (as it was normalised) and everything dropped with it come back.
    payload.source = std::move(backup.source);
    status.source.swap(backup.statusSource);
    status.targetId.swap(backup.targetId);
    payload.targetId.swap(backup.payloadTargetId);
    session.pendingTargetId.swap(backup.pendingTargetId);
    session.pendingFocusIndex.swap(backup.pendingFocusIndex);
    session.bookmarkFilter = backup.bookmarkFilter;
    payload.bookmarked = backup.payloadBookmarked;
    runtime::AssignErrorIfEmpty(error, kToggleFailedText);
    static_cast<void>(SendChatMessage(player.slot, error));
    runtime::AssignErrorView(status.lastError, error);
}

}  // namespace vorelix::nades
