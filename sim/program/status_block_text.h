#pragma once
// StatusBlockText: the plug-in's status block decoded for a person, the line `status` prints
// beside its sixteen words:
//   [sim] status block magic=VORELIX1 layout=1 state=ready build=0x... operation=none
//         thread=none code=0 sequence=12
// (one line). The state is named as the plug-in's lifecycle states are (a value beyond them
// reads "invalid(N)"), the magic as its eight characters (each byte outside printable ASCII as
// '?'), the last status code in decimal as the plug-in's codes are written (1901), the
// operation marker (an operation name's hash) in hexadecimal or "none", and the thread of that
// operation and the sequence counter in decimal. Pure; any thread.

#include <string>

#include "sim/host/status_block_reader.h"

namespace vorelix::sim::program {

// The line, with its line end.
std::string StatusBlockText(const host::StatusBlockSnapshot& block);

}  // namespace vorelix::sim::program
