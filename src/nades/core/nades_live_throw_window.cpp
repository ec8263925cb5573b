#include "nades/core/nades_live_throw_window.h"

#include <algorithm>
#include <cstddef>

namespace vorelix::nades {

void NadesThrowSampleHistory::push_back(const NadesThrowSample& sample) {
    if (size_ == slots_.size() && slots_.size() < kCapacity) {
        // Growing: the oldest moves to the first slot so that the newest goes at the end.
        if (slots_.empty()) {
            slots_.reserve(kCapacity);
        }
        std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_),
                    slots_.end());
        head_ = 0;
        slots_.push_back(sample);
        ++size_;
        return;
    }
    // A free slot after the newest, or the oldest of a full history.
    slots_[Wrap(head_ + size_)] = sample;
    if (size_ == slots_.size()) {
        head_ = Wrap(head_ + 1);
    } else {
        ++size_;
    }
}

void NadesThrowSampleHistory::pop_front() noexcept {
    if (size_ == 0) {
        return;
    }
    head_ = Wrap(head_ + 1);
    --size_;
}

}  // namespace vorelix::nades
