#pragma once
// JsonFieldReader: the path a document reader stands at while it descends a JSON tree, so that a
// refusal names the field it concerns ("frames[12].viewAngles") next to the reader's own
// sentence. The sentence stays what the user sees (`Status().Message()`); the path rides in
// `Status().Field()` for tests and diagnostics.
//
// A reader makes one JsonFieldReader per document, enters members and elements with `Member`
// and `Item` (each step leaves when it goes out of scope) and reports a refusal with `Fail` or
// `FailAt`; a later failure replaces an earlier one. Not shared between threads. Descending may
// throw std::bad_alloc (the path grows); failing never throws.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/assign_error.h"
#include "runtime/status.h"

namespace vorelix::json {

class JsonFieldReader {
  public:
    // While it lives the reader stands one member or element deeper.
    class [[nodiscard]] Step {
      public:
        ~Step() { reader_.path_.resize(length_); }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        Step(Step&&) = delete;
        Step& operator=(Step&&) = delete;

      private:
        friend class JsonFieldReader;
        Step(JsonFieldReader& reader, std::size_t length) noexcept
            : reader_(reader), length_(length) {}

        JsonFieldReader& reader_;
        std::size_t length_;
    };

    Step Member(std::string_view name);
    Step Item(std::size_t index);

    // Dotted from the root ("frames[12].position"); empty at the root.
    const std::string& Path() const noexcept { return path_; }

    // Records `sentence` as the failure of the value the reader stands at; always false.
    bool Fail(std::string_view sentence,
              runtime::StatusKind kind = runtime::StatusKind::kMalformed) noexcept;
    // As `Fail`, for the member `name` of that value.
    bool FailAt(std::string_view name, std::string_view sentence,
                runtime::StatusKind kind = runtime::StatusKind::kMalformed) noexcept;

    // As `FailAt`, with the sentence joined from `parts` (anything a std::string_view is made
    // from); the kind is kMalformed.
    template <class... Parts>
    bool FailJoinedAt(std::string_view name, const Parts&... parts) noexcept {
        std::string sentence;
        runtime::AssignErrorJoined(sentence, parts...);
        return FailAt(name, sentence);
    }

    // Success until a failure was recorded.
    const runtime::Status& Status() const noexcept { return status_; }
    // The status, moved out; the reader is left at success.
    runtime::Status TakeStatus() noexcept { return std::exchange(status_, runtime::Status()); }

  private:
    std::string path_;
    runtime::Status status_;
};

}  // namespace vorelix::json
