#include "plugin/notices/no_map_data_notice.h"

#include <limits>

#include "training/session/start_training_payload.h"

namespace vorelix::plugin::notices {

std::uint64_t NextNoticeSequence(std::uint64_t sequence) noexcept {
    return sequence == std::numeric_limits<std::uint64_t>::max() ? 1 : sequence + 1;
}

NoMapDataNotice MakeNoMapDataNotice(const training::StartTrainingPayload& request,
                                    const MapLifecycleRecord& map, std::uint64_t sequence) {
    NoMapDataNotice notice;
    notice.moduleKey = request.module;
    notice.map = !request.map.empty() ? request.map : (map.active ? map.mapName : std::string());
    notice.locale = request.locale.empty() ? std::string("en") : request.locale;
    notice.mapGeneration = map.active ? map.generation : 0;
    notice.sequence = sequence;
    return notice;
}

NoticeShowStep DecideNoticeShow(const std::optional<NoMapDataNotice>& pending,
                                const MapLifecycleRecord& map, bool has_target) noexcept {
    if (!pending) {
        return NoticeShowStep::kNothingPending;
    }
    if (!map.active || pending->mapGeneration != map.generation) {
        return NoticeShowStep::kDrop;
    }
    return has_target ? NoticeShowStep::kShow : NoticeShowStep::kKeep;
}

bool NoticeTaskStillDue(const std::optional<NoMapDataNotice>& pending,
                        std::uint64_t captured_sequence, std::uint64_t captured_session,
                        std::uint64_t slot_session) noexcept {
    return pending && pending->sequence == captured_sequence && captured_session != 0 &&
           captured_session == slot_session;
}

}  // namespace vorelix::plugin::notices
