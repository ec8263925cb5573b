#pragma once
// InstalledServer: the simulated server with a privately installed plug-in, put together as
// vorelix_sim and the end-to-end tests run it: the plug-in installed in the game's layout
// (PluginInstall), the host that opens it, the engine's interfaces served to that host, and the
// host joined to the engine's server: every frame of the host's game loop is the server's
// GameFrame, and the level init and shutdown that the server delivers at a map's start (from
// inside StartupServer) and end reach the host's listeners.
//
// Destruction undoes the joins, unloads a plug-in that is still loaded (the host's
// destruction), then removes the install. The engine, and the clock when one is given, must
// outlive it. Game thread only.

#include <filesystem>
#include <memory>
#include <string>

#include "os/clock.h"
#include "sim/engine/sim_engine.h"
#include "sim/host/plugin_host.h"
#include "sim/host/plugin_install.h"

namespace vorelix::sim::program {

class InstalledServer {
  public:
    // Installs `plugin` (with the native runtime beside it) under a fresh temporary folder and
    // opens it. `clock`, when not null, is the process clock that the frames move (see
    // GameLoop::SetVirtualClock). Null with a sentence in `error` when the install or the host
    // fails; success leaves `error` as it was.
    static std::unique_ptr<InstalledServer> Create(sim::engine::SimEngine& engine,
                                                   const std::filesystem::path& plugin,
                                                   os::ManualClock* clock, std::string& error);

  private:
    struct ConstructionKey {};

  public:
    InstalledServer(ConstructionKey, sim::engine::SimEngine& engine,
                    std::unique_ptr<host::PluginInstall> install,
                    std::unique_ptr<host::PluginHost> host);
    ~InstalledServer();
    InstalledServer(const InstalledServer&) = delete;
    InstalledServer& operator=(const InstalledServer&) = delete;

    sim::engine::SimEngine& Engine() noexcept { return engine_; }
    const host::PluginInstall& Install() const noexcept { return *install_; }
    host::PluginHost& Host() noexcept { return *host_; }
    host::GameLoop& Loop() noexcept { return host_->Loop(); }

  private:
    sim::engine::SimEngine& engine_;
    // The host goes first: the library it unloads and closes lies in the install.
    std::unique_ptr<host::PluginInstall> install_;
    std::unique_ptr<host::PluginHost> host_;
};

}  // namespace vorelix::sim::program
