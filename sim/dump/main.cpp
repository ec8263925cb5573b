// vorelix_dump: see dump_program.h.

#include <iostream>
#include <string_view>
#include <vector>

#include "sim/dump/dump_program.h"

// Skips argv[0], which RunDumpProgram does not expect. The views point into argv, which outlives
// the call.
int main(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return vorelix::sim::dump::RunDumpProgram(arguments, std::cout, std::cerr);
}
