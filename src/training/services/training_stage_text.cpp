/*
 * Formats numbers and joins texts into a fixed buffer inside the returned object, whose length is
 * kept apart because the text need not end in a zero byte.
 */
#include "training/services/training_stage_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace vorelix::training {

void StageText::Append(std::string_view text) noexcept {
    // Only the room left is filled: joining two texts of 100 characters keeps all of the first and
    // 60 of the second.
    const std::size_t n = std::min(text.size(), data_.size() - size_);
    std::memcpy(data_.data() + size_, text.data(), n);
    size_ += n;
}

StageText StageText::Decimal(std::uint64_t value) noexcept {
    StageText text;
    const auto result =
        std::to_chars(text.data_.data(), text.data_.data() + text.data_.size(), value);
    text.size_ = static_cast<std::size_t>(result.ptr - text.data_.data());
    return text;
}

StageText StageText::Fixed(float value) noexcept {
    StageText text;
    const int written =
        std::snprintf(text.data_.data(), text.data_.size(), "%f", static_cast<double>(value));
    // snprintf returns the full length even when it cut the text, and negative on failure, so the
    // length is capped at 159, leaving out the closing zero.
    text.size_ =
        written < 0 ? 0 : std::min(static_cast<std::size_t>(written), text.data_.size() - 1);
    return text;
}

StageText StageText::Fixed3(float x, float y, float z) noexcept {
    StageText text;
    const int written =
        std::snprintf(text.data_.data(), text.data_.size(), "%f %f %f", static_cast<double>(x),
                      static_cast<double>(y), static_cast<double>(z));
    text.size_ =
        written < 0 ? 0 : std::min(static_cast<std::size_t>(written), text.data_.size() - 1);
    return text;
}

StageText StageText::Joined(std::string_view first, std::string_view second) noexcept {
    StageText text;
    text.Append(first);
    text.Append(second);
    return text;
}

}  // namespace vorelix::training
