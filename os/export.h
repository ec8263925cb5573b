#pragma once
// os/ is one shared library for the whole process, standing where the game's platform
// libraries stand on Windows: the simulated server and the plug-in see the same module
// registry, clock and thread ids. Its API is exported; everything else stays hidden.

#define VORELIX_OS_API __attribute__((visibility("default")))
