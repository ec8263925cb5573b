#pragma once
// StageText: one value of a training stage record (a decimal number, "%f", three "%f" values
// joined by single spaces, or two texts joined) formatted on the stack; a text too long for it is
// cut. Records are formatted only once they will print, so a quiet service formats nothing.
//
// Any thread; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorelix::training {

class StageText {
  public:
    StageText() noexcept = default;
    static StageText Decimal(std::uint64_t value) noexcept;
    // printf's "%f".
    static StageText Fixed(float value) noexcept;
    // The three values with "%f", joined by single spaces.
    static StageText Fixed3(float x, float y, float z) noexcept;
    static StageText Joined(std::string_view first, std::string_view second) noexcept;

    std::string_view View() const noexcept { return {data_.data(), size_}; }

  private:
    void Append(std::string_view text) noexcept;

    std::array<char, 160> data_{};
    std::size_t size_ = 0;
};

}  // namespace vorelix::training
