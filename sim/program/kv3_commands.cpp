// tier0's KV3 loads: the engine loading a file as the game does, on a worker thread.
#include <array>
#include <future>
#include <string>
#include <thread>

#include "sim/program/escaped_text.h"
#include "sim/program/script_command.h"

namespace vorelix::sim::program {
namespace {

bool LoadKv3(ScriptSession& session, const ScriptArguments& arguments, std::string&) {
    const std::string path(arguments.front());
    engine::SimEngine& engine = session.World().engine;
    // The game loads KV3 files on its worker threads, never on the game thread.
    std::packaged_task<engine::SimKv3Load()> task(
        [&engine, &path] { return engine.LoadKv3(path); });
    std::future<engine::SimKv3Load> done = task.get_future();
    std::thread(std::move(task)).join();
    const engine::SimKv3Load load = done.get();
    session.Print("[sim] kv3 path=" + EscapedText(path) +
                  " result=" + (load.result ? "true" : "false") +
                  " loader=" + std::string(engine::SimKv3LoaderName(load.loader)) + "\n");
    return true;
}

}  // namespace

std::span<const ScriptCommand> Kv3Commands() {
    static constexpr std::array kRows = {
        ScriptCommand{"kv3", "PATH",
                      "Has the engine load the KV3 file PATH on a worker thread, through tier0's "
                      "LoadKV3FromFile (memory: the plug-in handed LoadKV3 the bytes; file: the "
                      "game's own loader read it below game/csgo).",
                      1, 1, &LoadKv3},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
