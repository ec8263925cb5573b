#include "ui/center_html_service.h"

namespace vorelix::ui {

CenterHtmlService::~CenterHtmlService() { ClearSlots(); }

bool CenterHtmlService::Prepare(const void*, void*, os::ThreadId, std::string& error) noexcept {
    Reset();
    error = "CenterHTML requires the GameEvent manager and game thread.";
    status_ = CenterHtmlStatus::kMissingManager;
    return false;
}

bool CenterHtmlService::Update(std::int32_t, std::string, std::string& error) noexcept {
    Fail(error, "CenterHTML update requires a ready game-thread map, valid slot, and bounded "
                "non-empty HTML.");
    return false;
}

bool CenterHtmlService::Send(std::int32_t, SlotEntry&, std::string& error) noexcept {
    Fail(error, "CenterHTML message is not deliverable.");
    return false;
}

void CenterHtmlService::ClearSlot(std::int32_t slot) noexcept {
    if (slot < 0 || slot >= kSlotCount) return;
    SlotEntry& entry = slots_[static_cast<std::size_t>(slot)];
    entry.active = false;
    entry.html.clear();
    entry.event = nullptr;
}

void CenterHtmlService::ClearSlots() noexcept {
    for (std::int32_t slot = 0; slot < kSlotCount; ++slot) ClearSlot(slot);
    counters_.activeSlots = 0;
}

void CenterHtmlService::RecountActiveSlots() noexcept {
    std::uint64_t active = 0;
    for (const SlotEntry& entry : slots_) active += entry.active ? 1 : 0;
    counters_.activeSlots = active;
}

void CenterHtmlService::Reset() noexcept {
    ClearSlots();
    manager_ = nullptr;
    listenerLookup_ = nullptr;
    gameThreadId_ = 0;
    mapGeneration_ = 0;
    mapGenerationCopy_ = 0;
    status_ = CenterHtmlStatus::kReady;
    resolution_ = {};
    counters_ = {};
}

void CenterHtmlService::RefreshActiveSlots() noexcept {}

bool CenterHtmlService::IsReady() const noexcept {
    return resolution_.prepared && resolution_.ready && manager_ != nullptr &&
           listenerLookup_ != nullptr && OnGameThread();
}

void CenterHtmlService::SetMapGeneration(std::uint64_t generation) noexcept {
    mapGeneration_ = generation;
    mapGenerationCopy_ = generation;
}

bool CenterHtmlService::OnGameThread() const noexcept {
    return gameThreadId_ != 0 && os::CurrentThreadId() == gameThreadId_;
}

void CenterHtmlService::Fail(std::string& error, const char* sentence) noexcept {
    ++counters_.failures;
    error = sentence;
}

}  // namespace vorelix::ui
