// vorelix_replay: see replay_program.h.

#include <iostream>
#include <string_view>
#include <vector>

#include "content/embedded/embedded_content_pack.h"
#include "sim/replay/replay_program.h"

// The views point into argv, which outlives the call. Starting at 1 leaves out the program's name,
// so the first element is the command word.
int main(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return vorelix::sim::replay::RunReplayProgram(
        arguments, vorelix::content::GetEmbeddedContentPack(), std::cout, std::cerr);
}
