#pragma once
// The engine's allocator (tier0) as the plug-in's operator new and delete reach it. Between
// BindEngineAllocator and UnbindEngineAllocator every allocation the plug-in makes goes to the
// engine's allocator; outside that window (library start-up and exit, before Load, after
// Unload) it goes to the process allocator that the engine's allocator itself stands on, so
// memory may be released on either side of the window.

namespace vorelix::plugin {

// Finds the engine's allocator in the loaded tier0 and routes the plug-in's allocations to it.
// False, with the process allocator still in use, when tier0 or its allocator is missing.
// Game thread; Load calls it first.
bool BindEngineAllocator() noexcept;
// Back to the process allocator. Game thread; Unload calls it last, a failed Load too.
void UnbindEngineAllocator() noexcept;

}  // namespace vorelix::plugin
