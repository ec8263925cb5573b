/*
 * Collects console declarations in an intrusive linked list and hands them to the engine later.
 * Constructors append and destructors unlink; registration publishes the ICvar pointer and then
 * walks the list. The pointer sits in an atomic of its own, so reading it does not touch the list.
 */
#include "engine/server/console_registration.h"

#include <atomic>

namespace vorelix::engine {
namespace {

std::atomic<void*> g_console_cvar{nullptr};

// The list lives in a function so that a declaration in any library's static start-up finds it
// built.
ConsoleDeclaration*& Head() noexcept {
    static ConsoleDeclaration* head = nullptr;
    return head;
}

}  // namespace

ConsoleDeclaration::ConsoleDeclaration(ConsoleDeclarationKind kind, const char* name,
                                       RegisterFn register_fn) noexcept
    : kind_(kind), name_(name), register_(register_fn) {
    // Walks the links rather than the nodes, so an empty list needs no case of its own.
    ConsoleDeclaration** link = &Head();
    while (*link != nullptr) {
        link = &(*link)->next_;
    }
    *link = this;
}

ConsoleDeclaration::~ConsoleDeclaration() {
    for (ConsoleDeclaration** link = &Head(); *link != nullptr; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
}

void PublishConsoleCvar(void* cvar) noexcept {
    g_console_cvar.store(cvar, std::memory_order_release);
}

void* ConsoleCvar() noexcept {
    return g_console_cvar.load(std::memory_order_acquire);
}

ConsoleRegistrationResult RegisterConsoleDeclarations(
    void* cvar, const std::function<void(ConsoleDeclaration&)>& report) {
    // Published before the null check, so a null argument also withdraws an earlier pointer.
    PublishConsoleCvar(cvar);
    ConsoleRegistrationResult result;
    if (cvar == nullptr) {
        return result;
    }
    for (ConsoleDeclaration* declaration = Head(); declaration != nullptr;
         declaration = declaration->Next()) {
        if (!declaration->Register(cvar)) {
            // A refusal is counted and the walk goes on to the later declarations.
            ++result.refused;
            continue;
        }
        ++result.registered;
        if (report) {
            report(*declaration);
        }
    }
    return result;
}

}  // namespace vorelix::engine
