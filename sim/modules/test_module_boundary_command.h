#pragma once
// RunBoundaryCommand: the vorelix_test_boundary command line (its syntax is in
// test_module_command.h) run on the host's TrainingBoundaryService. The line is read whole
// before the service is asked, so a usage error touches nothing; what the line holds (an owner's
// length, point counts, coordinates, a half extent) is the service's to refuse, in its own
// words.
//
//   box OWNER X Y Z HALF [INSET LOOKAHEAD PUSHBACK HEIGHT]
//                  a box around the centre; the style's four values all or none (none: the
//                  service's defaults, inset 4, 2 ticks, 36 and 72)
//   polygon OWNER X,Y,Z... [INSET LOOKAHEAD PUSHBACK HEIGHT]
//                  an enforced polygon of the points, one word each
//   preview OWNER open|closed [highlight] X,Y,Z...
//                  a drawn outline or open line, never enforced
//   clear OWNER    the owner's boundary removed
//   releaseall     every boundary removed, whoever made it
// A box or polygon that stands fences the module's training player: the module notes the owner
// with its resources, which bind the first human's MovementServices and keep that player inside
// on each of his commands until the boundary goes (test_module_resources.h). Every run but a
// refusal writes "beams=B blockers=K": what the owner holds afterwards (releaseall: what the
// service holds). OWNER is a plain token of letters, digits, '_', '.' and '-'. Game thread only,
// as the service.

#include <string>

#include "sdk/command.h"

namespace vorelix::sim::modules {

class TestModuleResources;

// True with the counts in `result`; false with a sentence in `error` for a line that does not
// read, an unbound service or a refused activation. Throws only std::bad_alloc.
bool RunBoundaryCommand(TestModuleResources& resources, const sdk::CCommand& command,
                        std::string& result, std::string& error);

}  // namespace vorelix::sim::modules
