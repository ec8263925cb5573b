/*
 * Turns one slow measurement into a single log line: the fields are joined into a fixed stack
 * buffer, then printed after the module, operation and times. Fast or disabled calls leave before
 * the buffer exists.
 */
#include "runtime/training_developer_diagnostics.h"

#include <algorithm>
#include <cstring>

#include "runtime/log.h"

namespace vorelix::training {
namespace {

// Appends what fits; the line is cut by the log's buffer anyway, so a longer suffix is lost
// either way.
class SuffixBuffer {
  public:
    // Copies only the part that fits; once the buffer is full, further calls copy nothing. No
    // terminator is written, so the text is usable only through View with its length.
    void Append(std::string_view text) noexcept {
        const std::size_t room = sizeof data_ - size_;
        const std::size_t n = std::min(room, text.size());
        std::memcpy(data_ + size_, text.data(), n);
        size_ += n;
    }
    std::string_view View() const noexcept { return {data_, size_}; }

  private:
    char data_[runtime::Log::kBufferSize];
    std::size_t size_ = 0;
};

}  // namespace

void TrainingDeveloperDiagnostics::ReportSlowOperation(
    std::string_view module, std::string_view operation, std::int64_t duration_ns,
    std::span<const DiagnosticField> fields) const noexcept {
    if (!IsSlow(duration_ns)) {
        return;
    }
    SuffixBuffer suffix;
    for (const DiagnosticField& field : fields) {
        suffix.Append(" ");
        suffix.Append(field.key);
        suffix.Append("=");
        suffix.Append(field.sensitive ? std::string_view("[redacted]") : field.value);
    }
    const std::string_view text = suffix.View();
    // Division drops the fraction, so 1,999,999 ns prints as 1999. Negative values are raised to 0
    // first, since the cast to unsigned would turn them into huge numbers.
    const auto duration_us =
        static_cast<unsigned long long>(std::max<std::int64_t>(duration_ns / 1000, 0));
    const auto threshold_us =
        static_cast<unsigned long long>(std::max<std::int64_t>(slowThresholdUs, 0));
    // The views need not end in a zero byte, so each is printed with an explicit length, which
    // printf expects as an int.
    runtime::Log::Printf(
        "[VORELIX] debug slow-operation module=%.*s operation=%.*s durationUs=%llu "
        "thresholdUs=%llu%.*s\n",
        static_cast<int>(module.size()), module.data(), static_cast<int>(operation.size()),
        operation.data(), duration_us, threshold_us, static_cast<int>(text.size()), text.data());
}

}  // namespace vorelix::training
