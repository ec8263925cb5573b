#include "events/game_event_service.h"

namespace vorelix::events {

GameEventService::~GameEventService() {
    Shutdown();
}

bool GameEventService::Install(const engine::EngineInterfaces&, void*, std::string& error) noexcept {
    Shutdown();
    return Fail(game_event_status::kHook, "S2BINLIB004 is unavailable for the FireEvent hook.",
                error);
}

bool GameEventService::Fail(GameEventServiceStatus status, std::string_view sentence,
                            std::string& error) noexcept {
    status_ = status;
    try {
        error.assign(sentence);
    } catch (...) {
    }
    return false;
}

void GameEventService::RemoveFireEventHook() noexcept {
    fireEventHook_.Remove();
}

void GameEventService::Shutdown() noexcept {
    RemoveFireEventHook();
    for (const auto& weak : subscriptions_) {
        if (const auto subscription = weak.lock()) {
            subscription->Disarm();
        }
    }
    subscriptions_.clear();
    manager_ = nullptr;
    status_ = game_event_status::kReady;
    auditedBuild_ = false;
    patternMatchCount_ = 0;
    managerResolved_ = false;
    hookInstalled_ = false;
}

}  // namespace vorelix::events
