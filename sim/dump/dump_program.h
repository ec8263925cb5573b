#pragma once
// vorelix_dump FILE: what a minidump written by vorelix_crash_helper (or any minidump of the
// streams os/debug/minidump_content.h describes) holds, one line a fact:
//
//   dump type=T streams=N                      the header's flags, the directory's stream count
//   exception thread=TID code=0x... address=0x...   (or "exception none")
//   thread id=TID rip=0x... rsp=0x... stack=0x... size=N   one a thread (rip and rsp "none"
//                                                          without a context)
//   module base=0x... size=0x... NAME          one a module
//   status block module=NAME address=0x...     then sixteen "status word N = 0x%016x" lines,
//                                              as vorelix_sim's status prints them, or
//   status block not found
//
// The status block is the plug-in's crash-visible one: its magic word followed by layout
// version 1 on a word boundary in a module's data (from the module's base to the end of its
// image, and on through the dumped memory that adjoins it: the anonymous mapping right after
// the file, its .bss), as vorelix_sim finds it in the live library. An odd sequence counter adds
// "status block was being written (sequence counter odd)".
//
// A file that cannot be read or is not a sound minidump prints "error: " and the reader's
// sentence, exit status 1; wrong arguments print the usage, exit status 2. Names from the dump
// go out in the console-safe form.

#include <iosfwd>
#include <span>
#include <string_view>

#include "os/debug/minidump_reader.h"

namespace vorelix::sim::dump {

inline constexpr int kDumpExitOk = 0;
inline constexpr int kDumpExitBadFile = 1;
inline constexpr int kDumpExitUsage = 2;

// Prints what `file` holds, as above.
void PrintDumpReport(const os::debug::MinidumpFile& file, std::ostream& out);

// Runs the program (`arguments` without the program's name): the report to `out`, errors and
// the usage to `err`.
int RunDumpProgram(std::span<const std::string_view> arguments, std::ostream& out,
                   std::ostream& err);

}  // namespace vorelix::sim::dump
