// vorelix_pack: builds a content pack from a folder, and reads entries of one back
// (content/tool/pack_tool.h).

#include <iostream>
#include <string_view>
#include <vector>

#include "content/tool/pack_tool.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return vorelix::content::RunPackTool(arguments, std::cout, std::cerr);
}
