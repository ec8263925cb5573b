/*
 * Turns training events into small JSON texts and passes them to a bound sender, keeping a tally
 * of the outcomes. The publishing methods each give the Publish template a message name, a fixed
 * failure sentence, one counter and a lambda that builds the payload; the template checks
 * readiness, builds, sends and records. The counters and the last error are shared, so a success
 * of one message wipes the text left by an earlier failure of another. Bind has to come before the
 * first publication, and Reset undoes it and drops the activity callback too.
 */
#include "training/session/training_event_publisher.h"

#include <algorithm>
#include <new>
#include <utility>

#include "json/json_writer.h"
#include "runtime/assign_error.h"
#include "training/session/start_training_payload.h"

namespace vorelix::training {
namespace {

// The longest fixed sentence kept here, "Training-completed serialization failed.", has 40
// characters, so the fixed texts fit without growing the buffer. A longer text from the sender may
// still allocate.
constexpr std::size_t kReservedErrorBytes = 128;

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    json::AppendJsonEscaped(out, text);
    out.push_back('"');
}

}  // namespace

std::string WriteTrainingCompletedJson(std::string_view module, std::uint64_t duration_ms) {
    std::string out = "{\"module\":";
    AppendQuoted(out, module);
    out += ",\"duration\":";
    json::AppendUnsignedDecimal(duration_ms, out);
    out.push_back('}');
    return out;
}

std::string WriteTrainingProgressJson(std::int32_t progress, std::string_view message) {
    // Negative values must go before the cast to unsigned below: -5 becomes 0 here, but cast
    // directly it would be written as 18446744073709551611. At the other end 250 becomes 100.
    const std::int32_t clamped = progress < 0 ? 0 : (progress > 100 ? 100 : progress);
    std::string out = "{\"progress\":";
    json::AppendUnsignedDecimal(static_cast<std::uint64_t>(clamped), out);
    out += ",\"message\":";
    AppendQuoted(out, message);
    out.push_back('}');
    return out;
}

std::string WriteTrainingErrorJson(std::string_view message, std::string_view code) {
    std::string out = "{\"error\":";
    AppendQuoted(out, message);
    // An empty code drops the key itself instead of writing an empty string: message "x" alone
    // gives {"error":"x"}, and with code "E1" it gives {"error":"x","code":"E1"}.
    if (!code.empty()) {
        out += ",\"code\":";
        AppendQuoted(out, code);
    }
    out.push_back('}');
    return out;
}

TrainingEventPublisher::TrainingEventPublisher() {
    lastError_.reserve(kReservedErrorBytes);
}

void TrainingEventPublisher::Reset() noexcept {
    sender_ = nullptr;
    ready_ = false;
    counters_ = {};
    lastError_.clear();
    activityCallback_ = nullptr;
}

void TrainingEventPublisher::Bind(TrainingEventSender* sender) noexcept {
    sender_ = sender;
    // A null sender leaves the publisher not ready, so Publish refuses before it would dereference
    // sender_.
    ready_ = sender != nullptr;
}

void TrainingEventPublisher::SetActivityCallback(std::function<void()> callback) noexcept {
    activityCallback_ = std::move(callback);
}

void TrainingEventPublisher::NotifyActivity() {
    if (activityCallback_) {
        activityCallback_();
    }
}

bool TrainingEventPublisher::PublishStarted(const StartTrainingPayload& payload,
                                            std::string& error) {
    NotifyActivity();
    return Publish(
        kStartedName, "Training-started serialization failed.", counters_.startedPublished,
        [&payload] { return StartTrainingPayload::WriteJson(payload); }, error);
}

bool TrainingEventPublisher::PublishCompleted(std::string_view module, std::uint64_t duration_ms,
                                              std::string& error) {
    // The lambda holds its arguments by reference. That works because Publish runs it before
    // returning and does not store it; a deferred build would need copies.
    return Publish(
        kCompletedName, "Training-completed serialization failed.", counters_.completedPublished,
        [&] { return WriteTrainingCompletedJson(module, duration_ms); }, error);
}

bool TrainingEventPublisher::PublishProgress(std::int32_t progress, std::string_view message,
                                             std::string& error) {
    return Publish(
        kProgressName, "Training-progress serialization failed.", counters_.progressPublished,
        [&] { return WriteTrainingProgressJson(progress, message); }, error);
}

bool TrainingEventPublisher::PublishError(std::string_view message, std::string_view code,
                                          std::string& error) {
    return Publish(
        kErrorName, "Training-error serialization failed.", counters_.errorsPublished,
        [&] { return WriteTrainingErrorJson(message, code); }, error);
}

template <class Build>
bool TrainingEventPublisher::Publish(std::string_view name, std::string_view serialization_failure,
                                     std::uint64_t& counter, Build build, std::string& error) {
    // Emptied before the payload is built, so a caller must not pass a message, module or code
    // that views the same string as `error`.
    error.clear();
    if (!IsReady()) {
        RecordFailure(kNotReadyMessage, error);
        return false;
    }
    std::string payload;
    // Only the build is guarded. Send stays outside, so an exception from the sender is not
    // mistaken for a serialization failure.
    try {
        payload = build();
    } catch (const std::bad_alloc&) {
        RecordFailure(serialization_failure, error);
        return false;
    }
    if (!sender_->Send(name, payload, false, error)) {
        ++counters_.publishFailures;
        // The sender's text can outgrow the reserved room. If copying it fails, the last error is
        // emptied instead of keeping an older failure's text, while `error` still gives the caller
        // the reason.
        try {
            lastError_ = error;
        } catch (const std::bad_alloc&) {
            lastError_.clear();
        }
        return false;
    }
    ++counter;
    lastError_.clear();
    return true;
}

void TrainingEventPublisher::RecordFailure(std::string_view message, std::string& error) noexcept {
    ++counters_.publishFailures;
    // Both texts are short fixed sentences; a failure to copy them leaves them empty rather than
    // letting an allocation failure escape a publication.
    try {
        lastError_.assign(message);
        error.assign(message);
    } catch (const std::bad_alloc&) {
        lastError_.clear();
    }
}

void PublishModuleProgress(TrainingEventPublisher* publisher, std::int32_t percent,
                           std::string_view message, std::string& lastError) noexcept {
    if (publisher == nullptr) {
        return;
    }
    std::string error;
    bool published = false;
    try {
        // Publish already turns an allocation failure during the build into a false result, so the
        // std::bad_alloc caught here is one that got past it, such as from the sender. `error` may
        // then be empty, and lastError keeps its text.
        published = publisher->PublishProgress(std::clamp(percent, 0, 100), message, error);
    } catch (const std::bad_alloc&) {
        published = false;
    }
    if (!published && !error.empty()) {
        runtime::AssignErrorView(lastError, error);
    }
}

}  // namespace vorelix::training
