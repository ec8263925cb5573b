#pragma once
// The live throw capture's window as the other parts of the module see it (the coordinate
// capture matches its candidate against the pending throw): the newest samples of the training
// pawn, the throw being captured and the last finished one. LiveThrowCapture
// (throws/live_throw_capture.h) owns the window; the module lends it read-only through
// NadesFeatureHost::LiveThrowWindow. Game thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "nades/analysis/throw_debug_record.h"
#include "nades/analysis/throw_sample.h"
#include "players/player_identity.h"

namespace vorelix::nades {

// The last attempt of a pending throw's projectile search: 0 at the throw event, then one a
// tick.
inline constexpr int kLiveThrowLastResolveAttempt = 3;

// The newest samples of a window, oldest first: appending at the newest end drops the oldest
// once 800 are held; the oldest can be dropped one by one. The slots are reused, so that a
// steady stream of commands copies into storage it already owns.
class NadesThrowSampleHistory {
  public:
    static constexpr std::size_t kCapacity = 800;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // 0 is the oldest.
    const NadesThrowSample& operator[](std::size_t index) const noexcept {
        return slots_[Wrap(head_ + index)];
    }
    const NadesThrowSample& front() const noexcept { return (*this)[0]; }
    const NadesThrowSample& back() const noexcept { return (*this)[size_ - 1]; }

    // May throw std::bad_alloc; the history then still holds what it held, though the slot being
    // written may have lost its sub-tick moves when it was the oldest of a full history.
    void push_back(const NadesThrowSample& sample);
    void pop_front() noexcept;
    void clear() noexcept {
        head_ = 0;
        size_ = 0;
    }

  private:
    // A position below twice the slot count brought into the slots, without a division (each
    // command makes several of these).
    std::size_t Wrap(std::size_t position) const noexcept {
        return position >= slots_.size() ? position - slots_.size() : position;
    }

    std::vector<NadesThrowSample> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

// The throw being captured: the history at its event followed by the tail's samples.
struct NadesPendingThrow {
    std::uint64_t throwSequence = 0;
    NadesThrowEvent event;
    std::vector<NadesThrowSample> samples;
    std::optional<NadesNearThrowPose> nearPose;
    std::optional<double> previousCreationTime;
    std::optional<double> nextCreationTime;
    std::optional<std::uint64_t> debugEpoch;
    bool tailClosed = false;
    bool finishQueued = false;
};

// The window of one training pawn: what it was opened for, the throws it took, its samples, the
// throw being captured and the last finished one.
struct NadesLiveThrowWindow {
    players::PlayerIdentity player;
    std::uint32_t pawnHandle = 0;
    std::uint64_t mapGeneration = 0;
    std::uint64_t sessionId = 0;
    std::uint64_t generation = 0;
    std::uint64_t throwCounter = 0;
    NadesThrowSampleHistory history;
    std::optional<NadesPendingThrow> pending;
    std::optional<NadesThrowDebugRecord> lastResult;
    std::optional<double> lastCreationTime;
};

}  // namespace vorelix::nades
