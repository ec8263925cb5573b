#pragma once
// The dependency checks of a drill module's start: each dependency's name and whether it is
// missing, and the list of the missing ones that its refusal names. Pure; any thread; lets
// std::bad_alloc pass.

#include <span>
#include <string>
#include <string_view>

namespace vorelix::training {

struct DependencyCheck {
    std::string_view name;
    bool missing = false;
};

// The names of the missing checks in their order, ", " between; empty when none is missing.
std::string MissingDependencyNames(std::span<const DependencyCheck> checks);

}  // namespace vorelix::training
