#pragma once
// RunBotProvisioningCommand: the vorelix_test_bot and vorelix_test_bot2 command lines (their
// syntax and defaults are in test_module_command.h) run on one of the module's
// TrainingBotProvisioningServices. The line is read whole before the service is asked, so a
// usage error touches nothing. `prepare` writes "ok owner=<owner> session=<id>
// switched=yes|no settled=yes|no remaining=<ns>" as the service reads after it; every other
// sub-command writes the operation's result whether or not it succeeded:
//   ok=yes|no kind=<kind name> value=<value> error=<error|none>
// (the error console-safe). Game thread only, as the service.

#include <cstddef>
#include <string>
#include <string_view>

#include "sdk/command.h"

namespace vorelix::sim::modules {

class TestModuleResources;

// `name` is the command's, for its usage sentence. True with the whole outcome in `result`;
// false with a sentence in `error` for a line that does not read or a service the module does
// not own. Throws only std::bad_alloc.
bool RunBotProvisioningCommand(TestModuleResources& resources, std::size_t index,
                               std::string_view name, const sdk::CCommand& command,
                               std::string& result, std::string& error);

}  // namespace vorelix::sim::modules
