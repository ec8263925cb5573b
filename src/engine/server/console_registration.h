#pragma once
// The console registration of the plug-in's statically declared console variables and
// commands, as the game's SDK does it: a declaration links itself into one list when the
// library starts, Load publishes the engine's ICvar and registers every declaration with it,
// and each registration is reported (the plug-in reports it to its host). The published ICvar
// is also what the engine service's variable reads go through; the framework reset clears it.
//
// Declarations are made and destroyed while the library starts and ends (one thread);
// publishing and registering run on the game thread; ConsoleCvar may be read on any thread.

#include <cstddef>
#include <functional>

namespace vorelix::engine {

enum class ConsoleDeclarationKind : unsigned char {
    kVariable,
    kCommand,
};

class ConsoleDeclaration {
  public:
    // Registers the declaration with `cvar`; false when the engine refused it.
    using RegisterFn = bool (*)(void* cvar, ConsoleDeclaration& declaration);

    // Links the declaration at the end of the list. `name` is a literal.
    ConsoleDeclaration(ConsoleDeclarationKind kind, const char* name,
                       RegisterFn register_fn) noexcept;
    // Unlinks it.
    ~ConsoleDeclaration();
    ConsoleDeclaration(const ConsoleDeclaration&) = delete;
    ConsoleDeclaration& operator=(const ConsoleDeclaration&) = delete;

    ConsoleDeclarationKind Kind() const noexcept { return kind_; }
    const char* Name() const noexcept { return name_; }
    bool Register(void* cvar) { return register_ != nullptr && register_(cvar, *this); }
    // The next declaration in the list, or null.
    ConsoleDeclaration* Next() const noexcept { return next_; }

  private:
    ConsoleDeclarationKind kind_;
    const char* name_;
    RegisterFn register_;
    ConsoleDeclaration* next_ = nullptr;
};

struct ConsoleRegistrationResult {
    std::size_t registered = 0;
    std::size_t refused = 0;
};

// Publishes `cvar` (null withdraws it).
void PublishConsoleCvar(void* cvar) noexcept;
// The published ICvar, or null.
void* ConsoleCvar() noexcept;

// Publishes `cvar`, then registers every declaration in declaration order, reporting each one
// the engine took to `report`. A null `cvar` registers nothing.
ConsoleRegistrationResult RegisterConsoleDeclarations(
    void* cvar, const std::function<void(ConsoleDeclaration&)>& report);

}  // namespace vorelix::engine
