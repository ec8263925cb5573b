#pragma once
// BoundedRecords: the simulator's record of one kind of call or event, kept as a bounded window
// so that a long run or a benchmark measures the plug-in, not the simulator's memory.
//
// It holds at least the newest `Kept()` records, oldest first, and never more than twice that:
// when a record would make it hold more, the oldest `Kept()` go at once (so recording costs
// amortised constant time) and `Dropped()` counts them. `kDefaultKept` (8192) is far above what
// any test reads between two marks; a test that reads the records of one step takes `Mark()`
// before it and reads `Since(mark)` after, which stays right across a drop as long as fewer than
// `Kept()` records came in between.
//
// Not thread-safe: the simulator records on its game thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vorelix::sim::server {

template <class T>
class BoundedRecords {
  public:
    static constexpr std::size_t kDefaultKept = 8192;

    explicit BoundedRecords(std::size_t kept = kDefaultKept) : kept_(kept < 1 ? 1 : kept) {}

    template <class... Args>
    T& Emplace(Args&&... args) {
        if (records_.size() >= 2 * kept_) {
            records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(kept_));
            first_ += kept_;
            dropped_ += kept_;
        }
        return records_.emplace_back(std::forward<Args>(args)...);
    }
    void Push(T record) { Emplace(std::move(record)); }

    // The records held, oldest first.
    const std::vector<T>& Newest() const noexcept { return records_; }
    std::size_t Kept() const noexcept { return kept_; }
    // How many records the window let go, over its whole life.
    std::uint64_t Dropped() const noexcept { return dropped_; }

    // The position after the newest record, counted over the whole life of the record.
    std::uint64_t Mark() const noexcept { return first_ + records_.size(); }
    // The records held that came after `mark`.
    std::span<const T> Since(std::uint64_t mark) const noexcept {
        const std::uint64_t from = mark > first_ ? mark - first_ : 0;
        if (from >= records_.size()) {
            return {};
        }
        return std::span<const T>(records_).subspan(static_cast<std::size_t>(from));
    }

    // Forgets every record held; later marks go on counting from where these ended.
    void Clear() noexcept {
        first_ += records_.size();
        records_.clear();
    }
    // Forgets the records from `mark` on (a reader that has printed them).
    void ForgetSince(std::uint64_t mark) {
        const std::uint64_t from = mark > first_ ? mark - first_ : 0;
        if (from < records_.size()) {
            records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(from), records_.end());
        }
    }

  private:
    std::size_t kept_;
    std::vector<T> records_;
    std::uint64_t first_ = 0;  // the position of records_[0]
    std::uint64_t dropped_ = 0;
};

}  // namespace vorelix::sim::server
