#pragma once
// vorelix_throw: the Nades throw analysis on generated throws and on debug sample documents.
//
//   generate KIND [batched]   the debug sample document of a generated left-click throw of KIND
//                             (standing, crouching, jump, w-tap, walk-step, run-step,
//                             continuous-run, fall; see throw_generator.h), exactly as the
//                             plug-in's export writes it and without a line break after it;
//                             batched delivers two commands per engine tick as a busy server does
//   analyze FILE              AnalyzeThrowTechnique on FILE's samples with its creation time and
//                             options, as two lines:
//                               [throw] analysis version=V movement=M airAction=A posture=P
//                                 motionPattern=X needJump=true|false mouseButton=B
//                                 stepCandidate=S                     (on one line)
//                               [throw] reasons R1,R2,...
//                             S and the reasons are "none" when empty
//   check FILE                FILE's input analysed and written again: "[throw] check same" when
//                             the bytes equal FILE's, else "[throw] check differs at byte N" (N
//                             the offset of the first differing byte, counted from 0)
//
// Exit status: 0 done (check: same), 1 check differs or FILE could not be read or written
// ("[throw] error: " and the sentence), 2 wrong arguments (the usage on the error stream).

#include <iosfwd>
#include <span>
#include <string_view>

namespace vorelix::sim::throws {

inline constexpr int kThrowExitOk = 0;
inline constexpr int kThrowExitFailed = 1;
inline constexpr int kThrowExitUsage = 2;

// Runs one command (`arguments` without the program's name). Results go to `out`, the usage to
// `err`.
int RunThrowProgram(std::span<const std::string_view> arguments, std::ostream& out,
                    std::ostream& err);

}  // namespace vorelix::sim::throws
