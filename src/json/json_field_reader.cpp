/*
 * Keeps a textual path in step with a reader's descent and attaches it to a failure's status.
 * Member and Item extend the path, and the Step they return cuts it back, so steps must end in
 * reverse order of their creation.
 */
#include "json/json_field_reader.h"

#include <charconv>
#include <utility>

namespace vorelix::json {

JsonFieldReader::Step JsonFieldReader::Member(std::string_view name) {
    // Taken before the dot is added, so the Step removes separator and name together.
    const std::size_t length = path_.size();
    if (!path_.empty()) {
        path_.push_back('.');
    }
    path_.append(name);
    return Step(*this, length);
}

JsonFieldReader::Step JsonFieldReader::Item(std::size_t index) {
    // From "frames", Item(12) gives "frames[12]", and the Step restores length 6.
    const std::size_t length = path_.size();
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), index);
    (void)ec;  // 24 digits hold every size_t
    path_.push_back('[');
    path_.append(digits, end);
    path_.push_back(']');
    return Step(*this, length);
}

bool JsonFieldReader::Fail(std::string_view sentence, runtime::StatusKind kind) noexcept {
    return FailAt({}, sentence, kind);
}

bool JsonFieldReader::FailAt(std::string_view name, std::string_view sentence,
                             runtime::StatusKind kind) noexcept {
    runtime::Status status(kind, sentence);
    // InField puts each name in front of the last, so the member goes in first.
    status.InField(name).InField(path_);
    status_ = std::move(status);
    return false;
}

}  // namespace vorelix::json
