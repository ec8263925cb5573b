// The debug mode's export of the last analysed throw to the desktop application: the request,
// its answer and the timer that gives up on it after 15 s. The sample stays in the session
// whatever the outcome, so the player can export again.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/envelope_names.h"
#include "json/json_writer.h"
#include "nades/analysis/debug_sample_document.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_messages.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/throws/nades_debug_mode.h"
#include "nades/tools/debug_export_messages.h"
#include "players/player_service.h"
#include "runtime/module_resource_scope.h"

namespace vorelix::nades {
namespace {

// A chat text of the export in both languages.
struct ExportText {
    std::string_view english;
    std::string_view chinese;
};

constexpr ExportText kExportActionTooLong{
    "[Nades debug] The action description exceeds 256 UTF-8 bytes; shorten it and retry.",
    "[Nades debug] 实际手法说明超过256个UTF-8字节，请缩短后重试。"};
constexpr ExportText kExportNotDebugPlayer{
    "[Nades debug] Enable this mode as its current player and complete a throw first.",
    "[Nades debug] 请以当前调试玩家开启模式并完成一次投掷。"};
constexpr ExportText kExportThrowBusy{
    "[Nades debug] This throw is still being sampled or analysed; export after its result "
    "appears.",
    "[Nades debug] 本次投掷仍在采样或计算，请稍等结果显示后再导出。"};
constexpr ExportText kExportNoRecord{
    "[Nades debug] No completed throw sample is available; throw once first.",
    "[Nades debug] 没有已完成的投掷样本，请先投掷一次。"};
constexpr ExportText kExportPending{
    "[Nades debug] A sample export is already being saved; "
    "please wait.",
    "[Nades debug] 样本正在保存，请稍等。"};
constexpr ExportText kExportNoBridge{
    "[Nades debug] The desktop app bridge is unavailable; the sample is retained for retry.",
    "[Nades debug] 桌面应用连接不可用，样本仍保留，可连接后重试导出。"};
constexpr ExportText kExportSerializeFailed{"[Nades debug] Sample export failed; retry: ",
                                            "[Nades debug] 样本导出失败，可重试："};
constexpr ExportText kExportSendFailed{"[Nades debug] Save failed; sample retained for retry: ",
                                       "[Nades debug] 样本保存失败，已保留样本，可重试："};
constexpr ExportText kExportStarted{"[Nades debug] Exporting the latest throw diagnostic sample...",
                                    "[Nades debug] 正在导出最近投掷的诊断样本……"};
constexpr ExportText kExportRequestFailed{
    "[Nades debug] Export request failed; the sample is retained for retry.",
    "[Nades debug] 导出请求失败，样本仍保留，可重试。"};
constexpr ExportText kExportSaved{"[Nades debug] Exported: ", "[Nades debug] 已导出："};
constexpr ExportText kExportAnswerFailed{"[Nades debug] Save failed; sample retained for retry: ",
                                         "[Nades debug] 保存失败，样本已保留，可重试："};
constexpr std::string_view kExportAnswerInvalid = "invalid or unsuccessful desktop response";
constexpr ExportText kExportTimedOut{
    "[Nades debug] Sample save timed out; the sample is retained. Run export again.",
    "[Nades debug] 样本保存超时，已保留样本，可再次执行 export。"};

// The views point into constants that live as long as the program and nothing is allocated, so
// this can also be called from the catch block of ExportNadeDebugThrow.
std::string_view PickExportText(const ExportText& text, bool chinese) noexcept {
    return chinese ? text.chinese : text.english;
}

// The text must already be valid UTF-8: SendDebugExport checks the map and the action before
// either one gets here, and this helper checks nothing itself.
void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    json::AppendJsonEscaped(out, text);
    out.push_back('"');
}

}  // namespace

// ---- The request ----------------------------------------------------------------------------

void NadesDebugMode::RefuseExport(const players::PlayerRef& player, bool chinese) {
    // Changes no state. RefuseDebugCommand uses it too, so a refused export reads the same whether
    // it is turned away before or inside ExportNadeDebugThrow.
    Send(player, PickExportText(kExportNotDebugPlayer, chinese));
}

void NadesDebugMode::ExportNadeDebugThrow(const players::PlayerRef& player,
                                          std::string_view action) {
    const bool chinese = Chinese();
    // The limit counts bytes, not characters: at three bytes each, 86 Chinese characters make 258
    // bytes and exceed the 256 named in the reply. The test stands before the guard, which can
    // discard the session, so an overlong text costs the player nothing.
    if (action.size() > kMaxActionBytes) {
        Send(player, PickExportText(kExportActionTooLong, chinese));
        return;
    }
    // The guard comes last because it has side effects. Once it returns true, session_ holds a
    // session for this player, and the unchecked session_-> accesses below rely on that.
    if (!enabled_ || !player_.has_value() || !(*player_ == player) ||
        !ActivateDebugInteractionPoint(player)) {
        RefuseExport(player, chinese);
        return;
    }
    // While a throw is still pending, lastRecord cannot hold its result yet, so exporting now
    // could send an older throw under the new action text.
    if (host_.IsLiveThrowPending()) {
        Send(player, PickExportText(kExportThrowBusy, chinese));
        return;
    }
    // Also reached when the guard has just made a new session, for example after the player's pawn
    // changed: the record went away with the old session.
    if (!session_->lastRecord.has_value()) {
        Send(player, PickExportText(kExportNoRecord, chinese));
        return;
    }
    // There is one slot for a pending export. A second request would overwrite the first id, and
    // the answer to the first would then match nothing.
    if (session_->pendingExport.has_value()) {
        Send(player, PickExportText(kExportPending, chinese));
        return;
    }
    if (!host_.HasBridgeMessageSender()) {
        Send(player, PickExportText(kExportNoBridge, chinese));
        return;
    }
    // The strings and the document built inside may throw. The handler frees the slot, because an
    // entry left behind without a timer would block later exports, and lastRecord is not touched.
    try {
        SendDebugExport(player, action, chinese);
    } catch (...) {
        if (session_.has_value()) {
            session_->pendingExport.reset();
        }
        Send(player, PickExportText(kExportRequestFailed, chinese));
    }
}

void NadesDebugMode::SendDebugExport(const players::PlayerRef& player, std::string_view action,
                                     bool chinese) {
    // Outside text reaches the desktop only as valid UTF-8.
    const std::string& map = ctx_.status.mapName;
    if (!IsValidUtf8(action) || !IsValidUtf8(map)) {
        Send(player, std::string(PickExportText(kExportSerializeFailed, chinese)) +
                         std::string(kDiagnosticInvalidUtf8));
        return;
    }
    // The caller has checked that lastRecord is set. The reference points into session_, so it
    // must not be used after anything that may reset the session; here it is read only while the
    // input is filled, before the send.
    const NadesThrowDebugRecord& record = *session_->lastRecord;
    NadesDebugSampleInput input;
    input.map = map;
    input.expectedMode = std::string(action);
    input.creationTime = record.creationTime;
    input.samples = record.samples;
    input.throwEvent = MakeThrowEventRecord(record.event);
    input.analysisOptions = record.options;
    input.analysis = record.analysis;
    input.pointSelection = record.interaction;
    std::string document;
    std::string error;
    if (!SerializeNadesDebugSample(input, document, error)) {
        Send(player, std::string(PickExportText(kExportSerializeFailed, chinese)) + error);
        return;
    }

    // With session 7, epoch 3 and counter 12 the id is the prefix followed by "7-3-12". The
    // counter lives in the module context and goes up for each request, so a retry within one
    // session gets a new id and a late answer to the earlier request cannot match it.
    const std::uint64_t epoch = session_->epoch;
    const std::uint64_t counter = ++ctx_.requestCounter;
    std::string request_id(kExportRequestPrefix);
    request_id.append(std::to_string(ctx_.status.sessionId));
    request_id.push_back('-');
    request_id.append(std::to_string(epoch));
    request_id.push_back('-');
    request_id.append(std::to_string(counter));

    std::string payload;
    // The fixed keys, quotes and braces take 72 bytes when the action is present, so 128 leaves 56
    // for escaped characters. More escapes than that only make the string grow again.
    payload.reserve(document.size() + request_id.size() + map.size() + action.size() + 128);
    payload.append("{\"requestId\":");
    AppendQuoted(payload, request_id);
    payload.append(",\"module\":\"nades\",\"map\":");
    AppendQuoted(payload, map);
    // A plain export without an action leaves the key out of the envelope instead of sending an
    // empty string.
    if (!action.empty()) {
        payload.append(",\"expectedMode\":");
        AppendQuoted(payload, action);
    }
    payload.append(",\"document\":");
    // The document goes in unquoted and becomes a nested JSON value, so the serializer has to
    // deliver one complete value or the whole payload is broken.
    payload.append(document);
    payload.push_back('}');

    // Stored before the send, so that an answer handled before SendBridgeMessage returns already
    // finds its request. The map generation, session id and epoch are kept to recognise later that
    // the situation has changed.
    session_->pendingExport = PendingDebugExport{request_id, player, ctx_.status.mapGeneration,
                                                 ctx_.status.sessionId, epoch};
    error.clear();
    if (!host_.SendBridgeMessage(bridge::envelope_name::kNadesDebugExportRequest, payload, error)) {
        // The id is compared again so that only this request's own entry is removed, even if the
        // session was replaced during the send.
        if (session_.has_value() && session_->pendingExport.has_value() &&
            session_->pendingExport->requestId == request_id) {
            session_->pendingExport.reset();
        }
        Send(player, std::string(PickExportText(kExportSendFailed, chinese)) + error);
        return;
    }
    // The task owns a copy of the id and does not point into the session. It is not cancelled when
    // an answer arrives: it still runs, finds no matching export and ends silently. It captures
    // this, so the mode must outlive the queued task.
    const std::uint64_t timer = ctx_.scope.WallTasks().ScheduleQueued(
        kExportTimeoutNs, [this, id = request_id, epoch] { ExportNadeDebugThrowTask(id, epoch); });
    if (timer == 0) {
        // Without its timer an unanswered export would refuse every later one for good.
        if (session_.has_value() && session_->pendingExport.has_value() &&
            session_->pendingExport->requestId == request_id) {
            session_->pendingExport.reset();
        }
        Send(player, PickExportText(kExportRequestFailed, chinese));
        return;
    }
    Send(player, PickExportText(kExportStarted, chinese));
}

// ---- The answer and the timer ---------------------------------------------------------------

std::optional<players::PlayerRef> NadesDebugMode::CurrentPendingExportPlayer(
    std::string_view request_id, std::uint64_t epoch) {
    // The answer and the timer both pass through here, so whichever comes first ends the export
    // and the other gets nullopt. A result means that the pending export still belongs to this id,
    // epoch, map, training session and player.
    players::PlayerService* players = ctx_.bindings.players;
    if (!enabled_ || !session_.has_value() || !session_->pendingExport.has_value() ||
        players == nullptr) {
        return std::nullopt;
    }
    const PendingDebugExport& pending = *session_->pendingExport;
    // ClearActiveInteraction raises the epoch, so a request made in epoch 3 no longer fits a
    // session that was rebuilt in epoch 4, even for the same player on the same map.
    if (pending.requestId != request_id || pending.epoch != epoch || session_->epoch != epoch ||
        pending.mapGeneration != ctx_.status.mapGeneration ||
        pending.trainingSessionId != ctx_.status.sessionId ||
        !(pending.player == session_->player)) {
        return std::nullopt;
    }
    std::string error;
    // Copied, because the guard below may reset the session and leave the pending reference
    // dangling.
    const players::PlayerRef player = pending.player;
    if (!players->ResolvePlayerObject(players::IdentityOf(player), error).has_value()) {
        return std::nullopt;
    }
    // The guard may make a new session: the export must still be the one asked about.
    if (!ActivateDebugInteractionPoint(player) || session_->epoch != epoch ||
        !session_->pendingExport.has_value() || session_->pendingExport->requestId != request_id) {
        return std::nullopt;
    }
    return player;
}

void NadesDebugMode::HandleDebugExportResponse(std::string_view payload) {
    try {
        DebugExportResponse answer;
        // A refused answer (not one object, no text request id) is no export's: it is ignored.
        if (!ReadDebugExportResponse(payload, answer).IsOk() || !session_.has_value() ||
            !session_->pendingExport.has_value()) {
            return;
        }
        // The answer is matched by its request id alone, so the epoch is taken from the pending
        // entry. The comparison with the session's own epoch still applies.
        const std::optional<players::PlayerRef> player =
            CurrentPendingExportPlayer(answer.requestId, session_->pendingExport->epoch);
        if (!player.has_value()) {
            return;
        }
        // Frees the slot before the reply, so the player can export again at once. lastRecord
        // stays, which is what makes a retry after a failure possible.
        session_->pendingExport.reset();
        const bool chinese = Chinese();
        if (answer.Saved()) {
            Send(*player, std::string(PickExportText(kExportSaved, chinese))
                              .append(DeskSentence(answer.path)));
            return;
        }
        // The desktop's words are cut: the line that ends the export is always printed.
        std::string line(PickExportText(kExportAnswerFailed, chinese));
        line.append(DeskSentence(answer.FailureText(kExportAnswerInvalid)));
        Send(*player, line);
    } catch (...) {
        // Without memory for the answer it is dropped; the timer still ends the export.
    }
}

// Runs once the timeout has passed. The request_id view refers to the string held by the queued
// task, so it must not be kept beyond this call.
void NadesDebugMode::ExportNadeDebugThrowTask(std::string_view request_id, std::uint64_t epoch) {
    const std::optional<players::PlayerRef> player = CurrentPendingExportPlayer(request_id, epoch);
    if (!player.has_value()) {
        return;
    }
    // Drops only the request. An answer that arrives after this point finds nothing pending and is
    // ignored.
    session_->pendingExport.reset();
    Send(*player, PickExportText(kExportTimedOut, Chinese()));
}

}  // namespace vorelix::nades
