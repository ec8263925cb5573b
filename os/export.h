#pragma once
// On Linux os/ is one shared library for the whole process, standing where the game's platform
// libraries stand on Windows: the simulated server and the plug-in see the same module
// registry, clock and thread ids. Its API is exported; everything else stays hidden.
// On Windows the platform is the kernel itself and os/ is a static library linked into each
// deliverable, so nothing is exported.

#if defined(_WIN32)
#define VORELIX_OS_API
#else
#define VORELIX_OS_API __attribute__((visibility("default")))
#endif
