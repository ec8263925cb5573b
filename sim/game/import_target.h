#pragma once
// ImportTarget<T>: the one object of kind T that the imports T binds serve.
//
// A kind binds its imports' bodies into the GameImportTable before the images are mapped, so
// before any object of the kind exists, and a body whose game object cannot lead it to its
// owner has only the live object to go by. An ImportTarget makes `target` that object for as
// long as the holder lives: the kind holds one as its last member, so it is registered before
// its constructor's body runs and withdrawn before any of its state goes. Bodies read Current()
// and answer as the game would without a target (null, zero, nothing recorded) when there is
// none.
//
// One object of a kind at a time: construction throws std::runtime_error with `refusal` while
// another is registered, and leaves that one in place. Current() may be read on any thread
// (tier0's allocator serves the plug-in's threads); registering and withdrawing happen on the
// game thread, when no image code runs.

#include <atomic>
#include <stdexcept>

namespace vorelix::sim::game {

template <class T>
class ImportTarget {
  public:
    ImportTarget(T& target, const char* refusal) {
        T* expected = nullptr;
        if (!current_.compare_exchange_strong(expected, &target, std::memory_order_acq_rel)) {
            throw std::runtime_error(refusal);
        }
    }
    ~ImportTarget() { current_.store(nullptr, std::memory_order_release); }
    ImportTarget(const ImportTarget&) = delete;
    ImportTarget& operator=(const ImportTarget&) = delete;

    // The registered object of kind T, or null.
    static T* Current() noexcept { return current_.load(std::memory_order_acquire); }

  private:
    static inline std::atomic<T*> current_{nullptr};
};

}  // namespace vorelix::sim::game
