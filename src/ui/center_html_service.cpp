/*
 * Sends HTML panels to single players as a game event fired straight at that player's own
 * listener. Prepare finds the server function that returns the listener by searching the module
 * for a byte pattern; Update then stores a slot's text and sends it, and RefreshActiveSlots sends
 * the active panels again. Both need a successful Prepare, a map generation other than 0 and the
 * game thread. Each slot owns the event object it reuses between sends, and ClearSlot gives it
 * back to the event manager.
 */
#include "ui/center_html_service.h"
#include "runtime/text_trim.h"

#include <optional>
#include <utility>
#include <vector>

#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/pe/byte_pattern.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/module_image.h"
#include "events/game_event_key.h"
#include "runtime/assign_error.h"
#include "sdk/game_abi.h"
#include "sdk/game_events.h"

namespace vorelix::ui {

namespace {

constexpr std::string_view kListenerDescriptor = "server.legacy_game_event_listener";
constexpr const char* kUpdateRefused =
    "CenterHTML update requires a ready game-thread map, valid slot, and bounded non-empty HTML.";
constexpr const char* kNotDeliverable = "CenterHTML message is not deliverable.";

using ListenerLookupFn = void*(VORELIX_GAME_CALL*)(std::int32_t slot);

}  // namespace

// Clearing frees the slots' events through the manager, so the manager must still be alive here
// unless Reset has already let go of it.
CenterHtmlService::~CenterHtmlService() {
    ClearSlots();
}

// The manager, lookup address and thread id are stored only after the last check, so a refusal
// leaves IsReady false. The resolution_ fields set on the way stay behind and show how far it got.
bool CenterHtmlService::Prepare(const void* server_address, void* manager,
                                os::ThreadId game_thread_id, std::string& error) noexcept {
    Reset();
    error.clear();
    if (manager == nullptr || game_thread_id == 0) {
        status_ = CenterHtmlStatus::kMissingManager;
        runtime::AssignError(error, "CenterHTML requires the GameEvent manager and game thread.");
        return false;
    }
    try {
        std::optional<engine::ModuleImage> image =
            engine::ModuleImage::FromAddress(server_address, error);
        if (!image) {
            status_ = CenterHtmlStatus::kServerModuleNotFound;
            return false;
        }
        if (!runtime::EqualsIgnoreCase(image->path.filename().string(), "server.dll")) {
            status_ = CenterHtmlStatus::kServerModuleNotFound;
            runtime::AssignError(error, "CenterHTML resolver received an unexpected module.");
            return false;
        }
        resolution_.serverModuleFound = true;
        const engine::CompatibilityDescriptor* descriptor =
            engine::FindCompatibilityDescriptor(kListenerDescriptor);
        if (descriptor != nullptr) {
            // A digest that cannot be computed is treated like a different one: the mark stays
            // false, the search goes on, and the error text is dropped so that a later success
            // returns none.
            const std::optional<std::string> digest =
                engine::CompatibilityHash::ComputeModuleDigest(image->path, error);
            resolution_.serverBuildAudited = digest && *digest == descriptor->digest;
            error.clear();  // another build only loses the audit mark
        }
        const std::optional<engine::BytePattern> pattern =
            descriptor != nullptr ? engine::BytePattern::Parse(descriptor->pattern) : std::nullopt;
        if (!pattern) {
            status_ = CenterHtmlStatus::kPatternInvalid;
            runtime::AssignError(error, "The built-in CenterHTML listener pattern is invalid.");
            return false;
        }
        resolution_.patternParsed = true;
        const std::vector<std::uint64_t> matches =
            engine::ModuleImage::FindPattern(*image, *pattern, 2);
        resolution_.patternMatches = matches.size();
        // With no match there is no address, and with two nothing tells which is the right
        // function; calling the wrong one would run unrelated code.
        if (matches.size() != 1) {
            status_ = CenterHtmlStatus::kPatternNotUnique;
            runtime::AssignError(error,
                                 "The CenterHTML listener pattern did not match exactly once.");
            return false;
        }
        // A match is an offset from the image base: base 0x180000000 and match 0x1200 give
        // 0x180001200.
        const std::uintptr_t target = image->base + matches.front();
        // Send will call this address as a function, so it has to lie in executable memory.
        if (!engine::ModuleImage::ContainsExecutable(*image, target)) {
            status_ = CenterHtmlStatus::kTargetNotExecutable;
            runtime::AssignError(error,
                                 "The resolved CenterHTML listener target is not executable.");
            return false;
        }
        manager_ = manager;
        listenerLookup_ = reinterpret_cast<void*>(target);
        gameThreadId_ = game_thread_id;
        status_ = CenterHtmlStatus::kReady;
        resolution_.prepared = true;
        resolution_.ready = true;
        return true;
    } catch (...) {
        // Reset comes first because it overwrites status_ as well as the partly filled
        // resolution_.
        Reset();
        status_ = CenterHtmlStatus::kTargetNotExecutable;
        runtime::AssignError(error, "CenterHTML resolver raised an exception.");
        return false;
    }
}

bool CenterHtmlService::Update(std::int32_t slot, std::string html, std::string& error) noexcept {
    error.clear();
    // An embedded zero is refused because the text is passed on as a C string, which would end
    // there.
    if (!IsReady() || mapGeneration_ == 0 || slot < 0 || slot >= kSlotCount || html.empty() ||
        html.size() > kMaxHtmlBytes || html.find('\0') != std::string::npos) {
        Fail(error, kUpdateRefused);
        return false;
    }
    SlotEntry& entry = slots_[static_cast<std::size_t>(slot)];
    // The same text on an active slot succeeds without a send or a counter change;
    // RefreshActiveSlots goes on sending it.
    if (entry.active && entry.html == html) {
        return true;
    }
    entry.html = std::move(html);
    entry.active = true;
    ++counters_.updatesAccepted;
    // A recount is right both for a slot that has just become active and for one whose text was
    // only replaced.
    RecountActiveSlots();
    // A failed first send leaves no active panel behind for the refresh to retry. ClearSlot does
    // not touch `error`, so the reason from Send reaches the caller.
    if (!Send(slot, entry, error)) {
        ClearSlot(slot);
        RecountActiveSlots();
        return false;
    }
    return true;
}

bool CenterHtmlService::Send(std::int32_t slot, SlotEntry& entry, std::string& error) noexcept {
    error.clear();
    if (!entry.active || entry.html.empty() || manager_ == nullptr || listenerLookup_ == nullptr) {
        Fail(error, kNotDeliverable);
        return false;
    }
    // Looked up for each send, so no listener pointer is kept from one send to the next.
    void* listener = reinterpret_cast<ListenerLookupFn>(listenerLookup_)(slot);
    if (listener == nullptr) {
        Fail(error, "CenterHTML could not resolve the per-player event listener.");
        return false;
    }
    // Created at the first send and kept in the entry; later sends overwrite the same three keys
    // until ClearSlot frees it.
    if (entry.event == nullptr) {
        entry.event =
            sdk::CallVirtual<void*>(manager_, sdk::game_event_manager_slot::kCreateEvent,
                                    kEventName, true, static_cast<std::int32_t*>(nullptr));
        if (entry.event == nullptr) {
            Fail(error, "CenterHTML could not create its client event.");
            return false;
        }
    }
    // Each key registered with tier0 before use, as the game's own keys are.
    const sdk::GameEventKeySymbol locToken = events::MakeGameEventKey("loc_token");
    const sdk::GameEventKeySymbol duration = events::MakeGameEventKey("duration");
    const sdk::GameEventKeySymbol userId = events::MakeGameEventKey("userid");
    sdk::CallVirtual<void>(entry.event, sdk::game_event_slot::kSetString, &locToken,
                           entry.html.c_str());
    sdk::CallVirtual<void>(entry.event, sdk::game_event_slot::kSetInt, &duration, std::int32_t{1});
    sdk::CallVirtual<void>(entry.event, sdk::game_event_slot::kSetInt, &userId, slot);
    // Fired on the listener rather than through the manager, so the event goes to this slot's
    // listener alone.
    sdk::CallVirtual<void>(listener, sdk::game_event_listener_slot::kFireGameEvent, entry.event);
    ++counters_.eventsSent;
    return true;
}

void CenterHtmlService::ClearSlot(std::int32_t slot) noexcept {
    if (slot < 0 || slot >= kSlotCount) {
        return;
    }
    SlotEntry& entry = slots_[static_cast<std::size_t>(slot)];
    if (entry.active) {
        ++counters_.panelsCleared;
        // The count stays exact without a recount: the frame reads it first.
        if (counters_.activeSlots > 0) {
            --counters_.activeSlots;
        }
    }
    entry.active = false;
    entry.html.clear();
    // The pointer is emptied before the free, so clearing a slot twice cannot free its event
    // twice.
    if (void* event = std::exchange(entry.event, nullptr);
        event != nullptr && manager_ != nullptr) {
        sdk::CallVirtual<void>(manager_, sdk::game_event_manager_slot::kFreeEvent, event);
    }
}

void CenterHtmlService::ClearSlots() noexcept {
    for (std::int32_t slot = 0; slot < kSlotCount; ++slot) {
        ClearSlot(slot);
    }
    counters_.activeSlots = 0;
}

void CenterHtmlService::RecountActiveSlots() noexcept {
    std::uint64_t active = 0;
    for (const SlotEntry& entry : slots_) {
        active += entry.active ? 1 : 0;
    }
    counters_.activeSlots = active;
}

void CenterHtmlService::Reset() noexcept {
    // Must run while manager_ is still set, since ClearSlot needs it to free the events.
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

// A send that fails here leaves its slot active, so the next refresh tries it again; the failure
// is counted but its text is discarded.
void CenterHtmlService::RefreshActiveSlots() noexcept {
    if (counters_.activeSlots == 0 || mapGeneration_ == 0 || !IsReady()) {
        return;
    }
    std::string discarded;
    for (std::int32_t slot = 0; slot < kSlotCount; ++slot) {
        SlotEntry& entry = slots_[static_cast<std::size_t>(slot)];
        if (entry.active) {
            Send(slot, entry, discarded);
        }
    }
}

// status_ takes no part, since Reset sets it to kReady before anything is prepared. A call from
// another thread gets the same answer as an unprepared service.
bool CenterHtmlService::IsReady() const noexcept {
    return resolution_.prepared && resolution_.ready && manager_ != nullptr &&
           listenerLookup_ != nullptr && OnGameThread();
}

// Setting 0 makes Update refuse and the refresh do nothing, but leaves the slots and their events
// in place.
void CenterHtmlService::SetMapGeneration(std::uint64_t generation) noexcept {
    mapGeneration_ = generation;
    mapGenerationCopy_ = generation;
}

bool CenterHtmlService::OnGameThread() const noexcept {
    return gameThreadId_ != 0 && os::CurrentThreadId() == gameThreadId_;
}

// Used by Update and Send; refusals in Prepare set their text directly and do not add to the
// failure count.
void CenterHtmlService::Fail(std::string& error, const char* sentence) noexcept {
    ++counters_.failures;
    runtime::AssignError(error, sentence);
}

}  // namespace vorelix::ui
