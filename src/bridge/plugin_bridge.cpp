/*
 * Manages the life of the link's worker thread and the bounded queues between it and the game
 * thread. Send serialises a message, queues it and wakes the worker; PushInbound parses received
 * text and queues the result for TakeInbound. Handled envelopes return through ReleaseInbound, so
 * that FreeReleasedInbound can free their memory away from the game thread. The queues and their
 * byte totals change together under queueMutex_, the status has statusMutex_, and the two locks
 * are taken one after the other, never nested.
 */
#include "bridge/plugin_bridge.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "bridge/envelope.h"

namespace vorelix::bridge {
namespace {

// The default for the startThread seam. std::thread throws std::system_error when no thread can be
// created, which Start catches.
std::thread StartStdThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

}  // namespace

std::string_view BridgeStateName(BridgeState state) noexcept {
    switch (state) {
        case BridgeState::kStopped:
            return "stopped";
        case BridgeState::kConnecting:
            return "connecting";
        case BridgeState::kConnected:
            return "connected";
        case BridgeState::kRetryWait:
            return "retry-wait";
        case BridgeState::kConfigInvalid:
            return "config-invalid";
    }
    // Reached only by a value outside the enumeration. With no default case above, compilers can
    // warn when a new state lacks a name.
    return "invalid";
}

PluginBridge::PluginBridge() : PluginBridge(PluginBridgeSeams{}) {}

PluginBridge::PluginBridge(PluginBridgeSeams seams) : seams_(std::move(seams)) {
    if (!seams_.startThread) {
        seams_.startThread = StartStdThread;
    }
    // A zero or negative cadence counts as not set.
    if (seams_.cadence <= std::chrono::milliseconds::zero()) {
        seams_.cadence = std::chrono::milliseconds(kCadenceMs);
    }
}

PluginBridge::~PluginBridge() {
    // Nothing else uses a bridge that is being destroyed: whichever thread does it may stop it.
    gameThread_.Unbind();
    // The worker has to be joined before the members go: destroying a std::thread that is still
    // joinable ends the process.
    Stop();
}

void PluginBridge::SetState(BridgeState state, std::string_view stage,
                            std::uint32_t windows_error) {
    UpdateStatus([&](BridgeStatus& s) {
        s.state = state;
        s.stage.assign(stage);
        s.windowsError = windows_error;
    });
}

// Callers set their flag first. Passing through the mutex then means that a waiter which tested
// the flags under it is already waiting when the notification comes; without this step the wake
// could fall between its test and its wait and be lost.
void PluginBridge::Wake() {
    { std::lock_guard lock(wakeMutex_); }
    wakeCv_.notify_all();
}

bool PluginBridge::Start(const std::filesystem::path& config_path, std::string& error) {
    gameThread_.Check("PluginBridge");
    // A second Start succeeds without reading the configuration again; a changed file takes effect
    // only after Stop.
    if (worker_.joinable()) {
        error.clear();
        return true;
    }
    PluginBridgeConfig fresh;
    if (!PluginBridgeConfig::Load(config_path, fresh, error)) {
        UpdateStatus([&](BridgeStatus& s) {
            s.state = BridgeState::kConfigInvalid;
            s.configPath = config_path;
            s.stage = error;
        });
        return false;
    }
    // Replaced while no worker exists, so nothing can be reading the old configuration.
    config_ = std::move(fresh);
    ClearQueues();
    UpdateStatus([&](BridgeStatus& s) {
        s = BridgeStatus{};
        s.state = BridgeState::kConnecting;
        s.configPath = config_path;
        s.endpoint = config_.endpoint;
        s.stage = "starting";
    });
    // An earlier Stop leaves this set, so it has to be cleared before the new thread can look at
    // it.
    stopRequested_.store(false);
    try {
        worker_ = seams_.startThread([this] { WorkerMain(); });
    } catch (const std::exception&) {
        // Without a worker nothing would ever connect; the link must read as stopped.
        SetState(BridgeState::kStopped, "bridge-worker-thread", 8);
        error = "PluginBridge worker thread cannot be started.";
        return false;
    }
    workerId_ = worker_.get_id();
    error.clear();
    return true;
}

void PluginBridge::Stop() {
    // A thread cannot join itself, so a call from the worker returns here with nothing changed.
    if (worker_.joinable() && std::this_thread::get_id() == workerId_) {
        return;
    }
    gameThread_.Check("PluginBridge");
    stopRequested_.store(true);
    Wake();
    if (worker_.joinable()) {
        worker_.join();
    }
    worker_ = std::thread();
    workerId_ = std::thread::id();
    // Cleared after the join, so nothing the worker queued in its last pass is left for the next
    // Start.
    ClearQueues();
    SetState(BridgeState::kStopped, "stopped", 0);
}

// The caller holds queueMutex_ and passes a real entry, not end(). The size is read first because
// erasing may free the text.
void PluginBridge::EraseOutbound(std::deque<OutboundEntry>::iterator entry) {
    const std::size_t size = entry->text->size();
    outboundBytes_ -= size;
    if (entry->droppable) {
        --droppableCount_;
        droppableBytes_ -= size;
    }
    outbound_.erase(entry);
}

bool PluginBridge::Send(std::string_view name, std::string_view payload, bool droppable,
                        std::string& error) {
    gameThread_.Check("PluginBridge");
    bool accepted = false;
    bool allocated = true;
    try {
        if (name.empty()) {
            error = "PluginBridge outbound Envelope name is empty.";
            UpdateStatus([](BridgeStatus& s) { ++s.outboundRejected; });
            return false;
        }
        // Serialised before the lock is taken, so a large message does not hold up the other users
        // of the queues.
        auto text = std::make_shared<const std::string>(
            Envelope::Serialize(name, payload, MakeEnvelopeUuid("native-response")));
        const std::size_t size = text->size();
        if (size > Envelope::kMaxTextBytes) {
            error = "PluginBridge outbound Envelope exceeds 16 MiB.";
            UpdateStatus([](BridgeStatus& s) { ++s.outboundRejected; });
            return false;
        }
        std::lock_guard lock(queueMutex_);
        const auto fits = [&] {
            return outbound_.size() < kMaxQueueEntries && outboundBytes_ + size <= kMaxQueueBytes;
        };
        // A droppable message must meet its own limits as well as those of the whole queue, and it
        // never displaces anything.
        if (droppable) {
            accepted = droppableCount_ < kMaxDroppableEntries &&
                       droppableBytes_ + size <= kMaxDroppableBytes && fits();
        } else if (fits()) {
            accepted = true;
        } else if (outbound_.size() - droppableCount_ < kMaxQueueEntries &&
                   outboundBytes_ - droppableBytes_ + size <= kMaxQueueBytes) {
            // The condition above has shown that there is room once all droppable entries are
            // gone, so find_if always finds one before fits() holds. The oldest go first, and no
            // more than needed: if the queue is full by count alone and holds three droppable
            // entries, one is erased.
            while (!fits()) {
                EraseOutbound(std::find_if(outbound_.begin(), outbound_.end(),
                                           [](const OutboundEntry& e) { return e.droppable; }));
            }
            accepted = true;
        }
        if (accepted) {
            // Zero is never given out as a sequence number; a counter that comes round to 0 moves
            // on to 1.
            if (++nextSequence_ == 0) {
                ++nextSequence_;
            }
            outbound_.push_back(OutboundEntry{nextSequence_, std::move(text), droppable});
            // The totals follow push_back, so if that throws they still match the queue.
            outboundBytes_ += size;
            if (droppable) {
                ++droppableCount_;
                droppableBytes_ += size;
            }
        }
    } catch (const std::exception&) {
        // Only allocation can fail; the caller hears a refusal, never an exception.
        accepted = false;
        allocated = false;
    }
    if (accepted) {
        UpdateStatus([](BridgeStatus& s) { ++s.outboundAccepted; });
        error.clear();
        // One wake per pass of the worker: while the flag stands, the worker has yet to begin the
        // pass that writes this envelope, and a burst costs the game thread one notification.
        if (!outboundPending_.exchange(true)) {
            Wake();
        }
        return true;
    }
    UpdateStatus([](BridgeStatus& s) { ++s.outboundRejected; });
    error = allocated ? "PluginBridge outbound queue is full."
                      : "PluginBridge outbound Envelope cannot be allocated.";
    return false;
}

std::vector<InboundEnvelope> PluginBridge::TakeInbound() {
    gameThread_.Check("PluginBridge");
    std::vector<InboundEnvelope> taken;
    // An envelope queued while this reads 0 is taken next frame, as one queued just after the
    // lock would be.
    if (!HasInbound()) {
        return taken;
    }
    {
        std::lock_guard lock(queueMutex_);
        // Takes at most kInboundBatch envelopes, oldest first; the rest wait for the next call.
        const std::size_t count = std::min(inbound_.size(), kInboundBatch);
        // Reserved before anything is moved, so an allocation failure leaves the queue and its
        // totals as they were.
        taken.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            inboundBytes_ -= inbound_.front().textBytes;
            taken.push_back(std::move(inbound_.front()));
            inbound_.pop_front();
        }
        inboundCount_.store(inbound_.size(), std::memory_order_release);
    }
    if (!taken.empty()) {
        UpdateStatus([&](BridgeStatus& s) { s.inboundTaken += taken.size(); });
    }
    return taken;
}

void PluginBridge::ReleaseInbound(std::vector<InboundEnvelope> handled) {
    gameThread_.Check("PluginBridge");
    if (handled.empty()) {
        return;
    }
    {
        std::lock_guard lock(queueMutex_);
        released_.push_back(std::move(handled));
    }
    // Set after the batch is in the list, so whoever sees the flag also finds the batch.
    releasedPending_.store(true);
    Wake();
}

void PluginBridge::FreeReleasedInbound() {
    // The flag is cleared before the list is taken. A batch added in between is either part of
    // this swap or sets the flag again; in the reverse order it could stay behind with the flag
    // cleared.
    if (!releasedPending_.exchange(false)) {
        return;
    }
    std::vector<std::vector<InboundEnvelope>> released;
    {
        std::lock_guard lock(queueMutex_);
        released.swap(released_);
    }
    // Freed here, outside the mutex, when `released` goes.
}

bool PluginBridge::PushInbound(std::string text) {
    // Parsed here, outside both mutexes: a 16 MiB message takes tens of milliseconds, which the
    // game thread, many frames to the second, cannot spare.
    InboundEnvelope entry;
    entry.textBytes = text.size();
    // Text that fails to parse is queued all the same with its error, so the taker can report it.
    // Acceptance depends only on room in the queue.
    entry.parsed = Envelope::Parse(text, entry.envelope, entry.error);
    bool accepted = false;
    {
        std::lock_guard lock(queueMutex_);
        if (inbound_.size() < kMaxQueueEntries &&
            inboundBytes_ + entry.textBytes <= kMaxQueueBytes) {
            inboundBytes_ += entry.textBytes;
            inbound_.push_back(std::move(entry));
            inboundCount_.store(inbound_.size(), std::memory_order_release);
            accepted = true;
        }
    }
    UpdateStatus([&](BridgeStatus& s) { ++(accepted ? s.inboundAccepted : s.inboundRejected); });
    return accepted;
}

// Status and queue figures come from two separate locks, so the counts may be slightly newer than
// the state beside them.
BridgeStatus PluginBridge::GetStatus() const {
    BridgeStatus snapshot;
    {
        std::lock_guard lock(statusMutex_);
        snapshot = status_;
    }
    std::lock_guard lock(queueMutex_);
    snapshot.inboundCount = inbound_.size();
    snapshot.inboundBytes = inboundBytes_;
    snapshot.outboundCount = outbound_.size();
    snapshot.outboundBytes = outboundBytes_;
    return snapshot;
}

// Copies just two values, sparing frequent callers the strings of a full status.
BridgeLink PluginBridge::GetLink() const {
    std::lock_guard lock(statusMutex_);
    return {status_.state, status_.connections};
}

// The totals must be reset with the queues, or later messages would be refused for bytes no longer
// held.
void PluginBridge::ClearQueues() {
    gameThread_.Check("PluginBridge");
    std::lock_guard lock(queueMutex_);
    inbound_.clear();
    inboundCount_.store(0, std::memory_order_release);
    released_.clear();
    outbound_.clear();
    outboundBytes_ = 0;
    droppableCount_ = 0;
    droppableBytes_ = 0;
    inboundBytes_ = 0;
}

}  // namespace vorelix::bridge
