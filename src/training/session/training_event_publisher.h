#pragma once
// TrainingEventPublisher: sends the four training event messages to the desktop application
// ("training-started", "training-progress", "training-completed", "training-error"). It builds
// each payload, queues it through its sender (the plug-in's desktop link, or a recording fake in
// tests), counts what it queued and what failed, and keeps the text of the last failure.
//
// Every publication runs the same steps: "training-started" first runs the activity callback
// (the plug-in core's usage refresh), whatever follows; an unbound publisher refuses with
// "Training event publisher is not ready."; the payload is built and queued as a normal (never
// droppable) envelope. A queued envelope counts once under its own message and empties the last
// error; a refusal keeps the sender's text as the last error; a payload that cannot be built
// (allocation failure) gives "Training-<name> serialization failed.". Every failure counts once
// in `publishFailures`, leaves nothing queued and is never retried. The publisher never logs.
//
// Game thread only; it takes no lock of its own (the sender queues under the link's lock).
// The publisher itself throws nothing; what the activity callback or the sender throws passes
// to the caller.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vorelix::training {

class StartTrainingPayload;

// Where the publisher's envelopes go: the desktop link's outbound queue in the plug-in.
// `Send` queues {name, payload} and returns true, or returns false with an English sentence in
// `error` and queues nothing.
class TrainingEventSender {
  public:
    virtual ~TrainingEventSender() = default;
    virtual bool Send(std::string_view name, std::string_view payload, bool droppable,
                      std::string& error) = 0;
};

// Envelopes queued per message, and failed publications of any kind.
struct TrainingEventPublisherCounters {
    std::uint64_t startedPublished = 0;
    std::uint64_t progressPublished = 0;
    std::uint64_t completedPublished = 0;
    std::uint64_t errorsPublished = 0;
    std::uint64_t publishFailures = 0;
};

// The payloads, without white space; texts escaped with json::AppendJsonEscaped. They fail only
// by std::bad_alloc.
// {"module":<module>,"duration":<ms>}
std::string WriteTrainingCompletedJson(std::string_view module, std::uint64_t duration_ms);
// {"progress":<0..100, clamped>,"message":<message>}
std::string WriteTrainingProgressJson(std::int32_t progress, std::string_view message);
// {"error":<message>} and, only for a non-empty code, ,"code":<code> after it.
std::string WriteTrainingErrorJson(std::string_view message, std::string_view code);

class TrainingEventPublisher {
  public:
    static constexpr std::string_view kStartedName = "training-started";
    static constexpr std::string_view kProgressName = "training-progress";
    static constexpr std::string_view kCompletedName = "training-completed";
    static constexpr std::string_view kErrorName = "training-error";
    static constexpr std::string_view kNotReadyMessage = "Training event publisher is not ready.";

    // Reserves room for the last error, so that a failure's own sentence can be kept when
    // memory has run out.
    TrainingEventPublisher();
    TrainingEventPublisher(const TrainingEventPublisher&) = delete;
    TrainingEventPublisher& operator=(const TrainingEventPublisher&) = delete;

    // Unbinds, sets every counter to 0, empties the last error and releases the activity
    // callback. The plug-in core runs it at Load before binding and when the framework resets.
    void Reset() noexcept;
    // Binds the sender (not owned; it must outlive the binding) and becomes ready; null unbinds.
    // Counters and the last error stay.
    void Bind(TrainingEventSender* sender) noexcept;
    // Replaces the callback run before every "training-started" (empty removes it).
    void SetActivityCallback(std::function<void()> callback) noexcept;
    // Runs the activity callback, if one is set.
    void NotifyActivity();

    // Each empties `error` first; true when the envelope was queued, else false with the reason
    // in `error` (and in LastError).
    bool PublishStarted(const StartTrainingPayload& payload, std::string& error);
    bool PublishCompleted(std::string_view module, std::uint64_t duration_ms, std::string& error);
    bool PublishProgress(std::int32_t progress, std::string_view message, std::string& error);
    bool PublishError(std::string_view message, std::string_view code, std::string& error);

    bool IsReady() const noexcept { return ready_ && sender_ != nullptr; }
    const TrainingEventPublisherCounters& Counters() const noexcept { return counters_; }
    const std::string& LastError() const noexcept { return lastError_; }

  private:
    template <class Build>
    bool Publish(std::string_view name, std::string_view serialization_failure,
                 std::uint64_t& counter, Build build, std::string& error);
    void RecordFailure(std::string_view message, std::string& error) noexcept;

    TrainingEventSender* sender_ = nullptr;
    bool ready_ = false;
    TrainingEventPublisherCounters counters_;
    std::string lastError_;
    std::function<void()> activityCallback_;
};

// A module's progress line through `publisher` (none: nothing is sent), the percentage clamped
// to 0..100; a failure's text becomes `lastError` (left as it was when the publisher gave none).
// Never throws.
void PublishModuleProgress(TrainingEventPublisher* publisher, std::int32_t percent,
                           std::string_view message, std::string& lastError) noexcept;

}  // namespace vorelix::training
