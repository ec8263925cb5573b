#pragma once
// CenterHtmlService: an HTML panel in the centre of one player's screen. A panel is the game
// event "show_survival_respawn_status" with the HTML as its "loc_token", handed straight to the
// player's own event listener (found through the game's listener look-up in server.dll, bound
// by exact byte pattern). The service keeps one panel per slot; the game frame re-sends every
// active panel on every frame (RefreshActiveSlots) so that it stays on screen, while Update
// sends only when the HTML changed. Each slot's event object is created once, on its first
// send, and freed when the slot is cleared.
//
// Life cycle: reset -> prepared and ready (Prepare) -> Reset. The plug-in core stores the map
// generation: ClearSlots then the new generation at level init, ClearSlots then 0 at level
// shutdown. Nothing is sent while the generation is 0.
//
// Game thread only (Update and the frame refresh check the caller against the thread given to
// Prepare); no locks. Operations that take an error text clear it first and, on failure, write
// one sentence; nothing here throws.

#include <array>
#include <cstdint>
#include <string>

#include "os/thread.h"

namespace vorelix::ui {

// Prepare's outcome.
enum class CenterHtmlStatus : std::uint8_t {
    kReady = 0,
    kServerModuleNotFound = 1,  // not located, or the address is not inside "server.dll"
    kPatternInvalid = 4,        // the built-in listener pattern does not parse
    kPatternNotUnique = 5,      // the listener pattern did not match exactly once
    kTargetNotExecutable = 6,   // the match is not executable code, or resolution failed
    kMissingManager = 7,        // no GameEvent manager or no game thread id
};

struct CenterHtmlCounters {
    std::uint64_t activeSlots = 0;
    std::uint64_t updatesAccepted = 0;
    std::uint64_t eventsSent = 0;
    std::uint64_t panelsCleared = 0;  // slots that ClearSlot found active
    std::uint64_t failures = 0;
};

// How Prepare got where it is.
struct CenterHtmlResolution {
    bool prepared = false;
    bool serverModuleFound = false;
    bool serverBuildAudited = false;  // the digest is the audited one (not required)
    bool patternParsed = false;
    std::uint64_t patternMatches = 0;
    bool ready = false;
};

class CenterHtmlService {
  public:
    static constexpr std::int32_t kSlotCount = 64;
    static constexpr std::size_t kMaxHtmlBytes = 8192;
    static constexpr const char* kEventName = "show_survival_respawn_status";

    // One panel: the HTML shown, the cached game event (null until the first send), whether
    // the frame keeps it up.
    struct SlotEntry {
        std::string html;
        void* event = nullptr;
        bool active = false;
    };

    CenterHtmlService() noexcept = default;
    // Frees every cached event through the manager.
    ~CenterHtmlService();
    CenterHtmlService(const CenterHtmlService&) = delete;
    CenterHtmlService& operator=(const CenterHtmlService&) = delete;

    // Resets, then binds the listener look-up in the server library that contains
    // `server_address` (the first virtual function of "Source2Server001"), with `manager` (the
    // game's event manager) and the game thread. The build digest need not be the audited one;
    // the pattern must match exactly once, in executable code. False with the status and one
    // sentence on failure.
    bool Prepare(const void* server_address, void* manager, os::ThreadId game_thread_id,
                 std::string& error) noexcept;

    // Shows `html` in `slot`'s panel. Needs IsReady, a non-zero map generation, a slot 0..63
    // and 1..8192 bytes without NUL. The same HTML as the active panel's is not sent again (the
    // frame keeps it up); otherwise it is stored and sent at once, and a failed send clears the
    // slot.
    bool Update(std::int32_t slot, std::string html, std::string& error) noexcept;

    // Hands `entry`'s panel to `slot`'s listener, creating the slot's event on first use.
    bool Send(std::int32_t slot, SlotEntry& entry, std::string& error) noexcept;

    // Deactivates the slot (the active count drops when it was active) and frees its cached
    // event. Slots outside 0..63 are ignored.
    void ClearSlot(std::int32_t slot) noexcept;
    // ClearSlot for all 64 slots; the active count drops to 0.
    void ClearSlots() noexcept;
    void RecountActiveSlots() noexcept;
    // ClearSlots, then every binding, flag, status and counter cleared; the map generation too.
    void Reset() noexcept;

    // The frame rule: when a slot is active and the service is ready on its game thread with a
    // non-zero map generation, Send every active slot in ascending order; errors are dropped.
    void RefreshActiveSlots() noexcept;

    // Prepared, ready, bound to a manager and a look-up, and called on the game thread.
    bool IsReady() const noexcept;
    void SetMapGeneration(std::uint64_t generation) noexcept;
    std::uint64_t MapGeneration() const noexcept { return mapGeneration_; }

    CenterHtmlStatus Status() const noexcept { return status_; }
    const CenterHtmlResolution& Resolution() const noexcept { return resolution_; }
    const CenterHtmlCounters& Counters() const noexcept { return counters_; }
    // `slot` must be 0..63.
    const SlotEntry& Slot(std::int32_t slot) const noexcept {
        return slots_[static_cast<std::size_t>(slot)];
    }
    void* ListenerLookup() const noexcept { return listenerLookup_; }

  private:
    bool OnGameThread() const noexcept;
    void Fail(std::string& error, const char* sentence) noexcept;

    void* manager_ = nullptr;
    void* listenerLookup_ = nullptr;
    os::ThreadId gameThreadId_ = 0;
    std::uint64_t mapGeneration_ = 0;
    std::uint64_t mapGenerationCopy_ = 0;
    std::array<SlotEntry, kSlotCount> slots_{};
    CenterHtmlStatus status_ = CenterHtmlStatus::kReady;
    CenterHtmlResolution resolution_;
    CenterHtmlCounters counters_;
};

}  // namespace vorelix::ui
