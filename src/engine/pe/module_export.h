#pragma once
// FindModuleExport: the address of a function exported by name from a loaded 64-bit Windows
// module image, read from its export directory: what GetProcAddress gives for the game's own
// libraries ("tier0.dll", ...), which are PE images here too.
//
// The image's headers are those ModuleImage validated at the look-up (its export directory
// entry included); a module it refuses is "not a readable PE32+ image". Every read of the
// export tables goes through guarded reads, so a damaged or partly mapped image is
// refused, never faulted on. Forwarded exports (a "dll.name" text in place of code) are not
// followed and count as missing. Clears `error` on entry and writes one sentence on failure;
// never throws. Any thread.

#include <string>
#include <string_view>

namespace vorelix::engine {

// `module` is a loaded image's file name ("tier0.dll"); null when the image or the export is
// missing.
void* FindModuleExport(std::string_view module, std::string_view name, std::string& error);

}  // namespace vorelix::engine
