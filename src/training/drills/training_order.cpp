/*
 * Keeps a growing list of shuffled blocks and a cursor into it. PeekNext may append a block but
 * leaves the cursor alone; Commit moves it one slot forward or back once the caller's scene and
 * position match that slot. Old blocks are kept, so walking back gives the same scenes again.
 */
#include "training/drills/training_order.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <span>
#include <utility>

#include "training/drills/seeded_draws.h"

namespace vorelix::training {

void TrainingOrder::Reset() noexcept {
    // Swapping with an empty temporary releases the storage, which clear() would leave allocated.
    std::vector<std::vector<std::uint64_t>>().swap(blocks_);
    sceneCount_ = 0;
    current_ = 0;
    currentSlot_ = {};
    hasCurrent_ = false;
}

bool TrainingOrder::Initialize(std::uint64_t count, std::uint64_t seed, std::string& error,
                               std::optional<std::uint64_t> first_scene) {
    Reset();
    error.clear();
    if (count == 0 || count > kMaxSceneCount || (first_scene && *first_scene >= count)) {
        error = "Training order requires a bounded scene count and valid first scene.";
        return false;
    }
    sceneCount_ = count;
    engine_.seed(seed);
    if (!AppendShuffledBlock(error)) {
        Reset();
        return false;
    }
    if (first_scene) {
        auto& first_block = blocks_.front();
        const auto found = std::find(first_block.begin(), first_block.end(), *first_scene);
        // A swap keeps the block a permutation: 2 0 3 1 with first scene 3 becomes 3 0 2 1.
        std::iter_swap(first_block.begin(), found);
    }
    return true;
}

bool TrainingOrder::AppendShuffledBlock(std::string& error) {
    try {
        std::vector<std::uint64_t> block(sceneCount_);
        std::iota(block.begin(), block.end(), std::uint64_t{0});
        ShuffleWithEngine(std::span<std::uint64_t>(block), engine_);
        // No scene twice in a row across the boundary.
        if (!blocks_.empty() && sceneCount_ > 1 && block.front() == blocks_.back().back()) {
            // A permutation's two ends differ, so the swap surely removes the repeat: after a
            // block ending in 2, the block 2 0 1 becomes 1 0 2.
            std::swap(block.front(), block.back());
        }
        blocks_.push_back(std::move(block));
        return true;
    } catch (const std::bad_alloc&) {
        error = "Training order allocation failed.";
        return false;
    }
}

TrainingOrder::Slot TrainingOrder::NextSlot() const noexcept {
    if (!hasCurrent_) {
        return {};
    }
    // With four scenes, index 3 of block 0 is followed by index 0 of block 1, which may not have
    // been made yet.
    if (currentSlot_.index + 1 == sceneCount_) {
        return {currentSlot_.block + 1, 0};
    }
    return {currentSlot_.block, currentSlot_.index + 1};
}

TrainingOrder::Slot TrainingOrder::PreviousSlot() const noexcept {
    if (currentSlot_.index == 0) {
        return {currentSlot_.block - 1, sceneCount_ - 1};
    }
    return {currentSlot_.block, currentSlot_.index - 1};
}

TrainingOrderStep TrainingOrder::PeekNext(std::string& error) {
    error.clear();
    if (sceneCount_ == 0) {
        error = "Training order has not been initialized.";
        return {};
    }
    const Slot next = NextSlot();
    // The next slot lies at most one block past the last one, so equality is enough to detect a
    // missing block.
    if (blocks_.size() == next.block && !AppendShuffledBlock(error)) {
        return {};
    }
    return {SceneAt(next), hasCurrent_ ? current_ + 1 : 0, true};
}

bool TrainingOrder::Commit(std::uint64_t scene, std::uint64_t position) noexcept {
    if (sceneCount_ == 0) {
        return false;
    }
    // Only the step after the current position (position 0 without one) or the step before it.
    Slot slot;
    if (!hasCurrent_ ? position == 0 : position == current_ + 1) {
        slot = NextSlot();
    } else if (hasCurrent_ && position + 1 == current_) {
        slot = PreviousSlot();
    } else {
        return false;
    }
    // The bound refuses a next block that PeekNext has not made yet. It also refuses position
    // 2^64-1 while 0 is current: the sum above wraps to 0, and so does the block number, to
    // 2^64-1.
    if (slot.block >= blocks_.size() || SceneAt(slot) != scene) {
        return false;
    }
    current_ = position;
    currentSlot_ = slot;
    hasCurrent_ = true;
    return true;
}

TrainingOrderStep TrainingOrder::Previous(std::string& error) const {
    error.clear();
    if (!hasCurrent_ || current_ == 0) {
        error = "No previous training scene is available.";
        return {};
    }
    return {SceneAt(PreviousSlot()), current_ - 1, true};
}

}  // namespace vorelix::training
