#include "sim/program/installed_server.h"

#include <string_view>
#include <utility>

#include "sim/host/shared_library_file.h"

namespace vorelix::sim::program {

std::unique_ptr<InstalledServer> InstalledServer::Create(sim::engine::SimEngine& engine,
                                                         const std::filesystem::path& plugin,
                                                         os::ManualClock* clock,
                                                         std::string& error) {
    // Checked where the user named them, before the copies: a truncated library would fault
    // inside dlopen, the plug-in's or the plug-in's own of the runtime.
    if (!host::CheckSharedLibraryFile(plugin, "plug-in library", error) ||
        !host::CheckSharedLibraryFile(plugin.parent_path() / host::PluginInstall::kRuntimeFileName,
                                      "native runtime library", error)) {
        return nullptr;
    }
    auto install = host::PluginInstall::CreateTemporary(plugin, error);
    if (install == nullptr) {
        return nullptr;
    }
    auto host = host::PluginHost::Open(install->PluginPath(), error);
    if (host == nullptr) {
        return nullptr;
    }
    host->Loop().SetVirtualClock(clock);
    return std::make_unique<InstalledServer>(ConstructionKey{}, engine, std::move(install),
                                             std::move(host));
}

InstalledServer::InstalledServer(ConstructionKey, sim::engine::SimEngine& engine,
                                 std::unique_ptr<host::PluginInstall> install,
                                 std::unique_ptr<host::PluginHost> host)
    : engine_(engine), install_(std::move(install)), host_(std::move(host)) {
    engine_.Install(host_->Api());
    sim::server::SimServer& server = engine_.Server();
    host::PluginHost& plugin_host = *host_;
    host_->Loop().SetFrameHandler([&server] { server.RunFrame(); });
    server.SetLevelEvents({[&plugin_host](std::string_view map) { plugin_host.LevelInit(map); },
                           [&plugin_host] { plugin_host.LevelShutdown(); }});
}

InstalledServer::~InstalledServer() {
    engine_.Server().SetLevelEvents({});
    host_->Loop().SetFrameHandler(nullptr);
}

}  // namespace vorelix::sim::program
