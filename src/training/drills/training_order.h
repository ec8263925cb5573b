#pragma once
// TrainingOrder: the shuffled order in which a drill module walks its scenes (Prefire practices,
// Sniper and Spray scenarios). Scene indices come in blocks, each a fresh permutation of all
// scenes drawn from the order's own MT19937-64 engine, so every scene comes once per block; a
// new block never begins with the scene that ended the block before it (when there are two
// scenes or more). A position counts the scenes handed out since Initialize, across blocks;
// position p is entry p % sceneCount of block p / sceneCount. Blocks are only appended while the
// order lives.
//
// Walk forward with PeekNext then Commit, backward with Previous then Commit; a refused Commit
// changes nothing. Every operation that takes an error text clears it first and fills it only
// on failure. Game thread only.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vorelix::training {

struct TrainingOrderStep {
    std::uint64_t scene = 0;
    std::uint64_t position = 0;
    bool ok = false;
};

class TrainingOrder {
  public:
    static constexpr std::uint64_t kMaxSceneCount = 4096;

    // Drops every block (releasing their storage) and returns to empty; the engine keeps its
    // state.
    void Reset() noexcept;
    // Resets, then takes `count` scenes (1..4096), seeds the engine with `seed` and shuffles the
    // first block; a `first_scene` is swapped to the front of it. No position is current yet, so
    // the first PeekNext gives position 0. On failure the order stays empty.
    bool Initialize(std::uint64_t count, std::uint64_t seed, std::string& error,
                    std::optional<std::uint64_t> first_scene = std::nullopt);
    // The step after the current position (position 0 without one), shuffling a new block when
    // it lies past the blocks made so far. Does not move the position.
    TrainingOrderStep PeekNext(std::string& error);
    // Makes `position` current when it holds `scene` and is the step after (or before) the
    // current position, or 0 when none is current; false, changing nothing, otherwise.
    bool Commit(std::uint64_t scene, std::uint64_t position) noexcept;
    // The step before the current position. Does not move the position.
    TrainingOrderStep Previous(std::string& error) const;

    std::uint64_t SceneCount() const noexcept { return sceneCount_; }
    bool HasCurrent() const noexcept { return hasCurrent_; }
    // The current position; meaningful only while HasCurrent.
    std::uint64_t Current() const noexcept { return current_; }

  private:
    // Where a position lies: its block and the index in it. The walk keeps the current one, so
    // that a step needs no division.
    struct Slot {
        std::uint64_t block = 0;
        std::uint64_t index = 0;
    };

    bool AppendShuffledBlock(std::string& error);
    Slot NextSlot() const noexcept;
    Slot PreviousSlot() const noexcept;
    std::uint64_t SceneAt(Slot slot) const noexcept { return blocks_[slot.block][slot.index]; }

    std::vector<std::vector<std::uint64_t>> blocks_;
    std::mt19937_64 engine_;
    std::uint64_t sceneCount_ = 0;
    std::uint64_t current_ = 0;
    Slot currentSlot_;
    bool hasCurrent_ = false;
};

}  // namespace vorelix::training
