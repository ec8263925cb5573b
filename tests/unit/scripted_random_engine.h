#pragma once
// A random engine for draw tests: it hands out the outputs it was given, in order, and counts
// what was drawn, so that a test can aim a draw at a rejection bound.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vorelix::testing {

class ScriptedRandomEngine {
  public:
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<std::uint64_t>::max(); }

    explicit ScriptedRandomEngine(std::vector<std::uint64_t> outputs)
        : outputs_(std::move(outputs)) {}
    // The next output; std::out_of_range once all were drawn.
    result_type operator()() { return outputs_.at(drawn_++); }
    std::size_t Drawn() const { return drawn_; }

  private:
    std::vector<std::uint64_t> outputs_;
    std::size_t drawn_ = 0;
};

}  // namespace vorelix::testing
