#pragma once
// Which simulator function each import of each game image is bound to. The loader asks it
// for every import it finds. Unbound imports get the recording default of GameCallRecorder;
// the unused-slot import gets ReportUnusedVirtualSlot unless a test binds another.
//
// Fill it before mapping; reading is safe from any thread once no one binds any more.

#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vorelix::sim::game {

class GameImportTable {
  public:
    // Binds import `name` of `module` ("server.dll") to `function`.
    void Bind(std::string_view module, std::string_view name, void* function);
    template <class Fn>
    requires std::is_function_v<Fn>
    void Bind(std::string_view module, std::string_view name, Fn* function) {
        Bind(module, name, reinterpret_cast<void*>(function));
    }

    // The bound function, or the default; null only when the defaults are exhausted.
    void* Resolve(std::string_view module, std::string_view name) const;

  private:
    std::map<std::pair<std::string, std::string>, void*> bindings_;
};

}  // namespace vorelix::sim::game
