// vorelix_throw: see throw_program.h.

#include <iostream>
#include <string_view>
#include <vector>

#include "sim/throws/throw_program.h"

// Passes the words after the program name to RunThrowProgram, whose return value becomes the exit
// status of the process.
int main(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return vorelix::sim::throws::RunThrowProgram(arguments, std::cout, std::cerr);
}
