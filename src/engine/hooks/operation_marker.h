#pragma once
// OperationMarker: marks a hooked engine operation as running on the calling thread for as long
// as `body` runs (the plug-in's crash-visible status block), and restores the earlier mark on
// every way out. Any thread. Must not throw; `body` does not either. Returns `body`'s result.

#include <string_view>

namespace vorelix::engine {

class OperationMarker {
  public:
    virtual bool Run(std::string_view operation, bool (*body)(void* argument),
                     void* argument) noexcept = 0;

  protected:
    ~OperationMarker() = default;
};

}  // namespace vorelix::engine
