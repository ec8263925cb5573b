// The file-name test of the services that trust fixed slots of server.dll: letters fold, nothing
// else does, and only the file name counts.

#include "entities/server_module_name.h"

#include <gtest/gtest.h>

namespace vorelix::entities {
namespace {

TEST(ServerModuleNameTest, OnlyServerDllWithLettersFolded) {
    const struct {
        const char* path;
        bool server;
    } cases[] = {
        {"server.dll", true},   {"SERVER.DLL", true},
        {"Server.Dll", true},   {"/game/bin/server.dll", true},
        {"server.dl", false},   {"server.dll.bak", false},
        {"xserver.dll", false}, {"engine2.dll", false},
        {"server.dll/", false}, {"", false},
        {"server_dll", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsServerModuleName(c.path), c.server) << c.path;
    }
}

}  // namespace
}  // namespace vorelix::entities
