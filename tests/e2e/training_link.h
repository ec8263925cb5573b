#pragma once
// TrainingLinkTest: the installed plug-in driven by the desktop stand-in as a person at the desk
// drives it. SetUp runs vorelix_sim's commands for a server ready to train (the desk, load, all
// plug-ins loaded, de_dust2, one human on CT spawned) and waits for the link to come up. Tests
// send envelopes as the desktop application writes them and read the plug-in's replies from the
// desk's record and its lines from the console.
//
// The desk's own lines (what it received, printed on its thread) are kept apart from what the
// commands print: Printed holds a command's lines alone, and a test that looks for a desk line
// waits for it by name (AwaitDeskLine). The runner paces the frames by the link (ScriptSession),
// so the game's clock never runs ahead of a desk answer on its way.
//
// A message the plug-in drops says nothing; to know it was handled, HandledLines sends a marker
// (a name without a row, which the plug-in logs) after it: the link keeps the order, so the
// marker's line means everything sent before it was handled.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/envelope.h"
#include "installed_plugin.h"
#include "sim/desk/desk_server.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {

inline InstalledPluginOptions TestModulesPlugin() {
    InstalledPluginOptions options;
    options.plugin = VORELIX_MM_TEST_MODULES_PATH;
    return options;
}

// The desk's lines as its thread prints them; read from the test's thread.
class DeskLineLog {
  public:
    void Append(std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool Has(std::string_view prefix) const {
        std::lock_guard lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [prefix](const std::string& line) { return line.starts_with(prefix); });
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Whether `lines` hold `line`.
inline bool ContainsLine(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Whether `commands` hold the bot behaviour `tree` with a cache clear right before and right
// after it, as a module installs its tree.
inline bool TreeBetweenCacheClears(const std::vector<std::string>& commands,
                                   std::string_view tree) {
    for (std::size_t i = 1; i + 1 < commands.size(); ++i) {
        if (commands[i] == tree && commands[i - 1] == "mp_bot_ai_bt_clear_cache" &&
            commands[i + 1] == "mp_bot_ai_bt_clear_cache") {
            return true;
        }
    }
    return false;
}

class TrainingLinkTest : public InstalledPluginTest {
  protected:
    explicit TrainingLinkTest(InstalledPluginOptions options = TestModulesPlugin())
        : InstalledPluginTest(std::move(options)) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            SetUpWorld("desk\nload\nallplugins\nmap de_dust2\nframes 128\nconnect Ann\n"
                       "team 0 ct\nspawn 0\nframes 2\n"));
    }

    // The installed plug-in, a script runner whose desk lines are kept, `world` run (it links
    // the desk and loads the plug-in) and the desk's "plugin-connected" awaited.
    void SetUpWorld(const std::string& world) {
        ASSERT_NO_FATAL_FAILURE(InstalledPluginTest::SetUp());
        runner_ = std::make_unique<ScriptRunner>(ScriptRunner::World{Host(), Engine(), &Install()},
                                                 out_, ScriptRunner::Pacing::kAsFastAsPossible);
        runner_->SetDeskOutput([this](std::string_view line) { deskLines_.Append(line); });
        ASSERT_NO_FATAL_FAILURE(Run(world));
        ASSERT_TRUE(AwaitDesk("plugin-connected", 1)) << out_.str();
    }

    // SetUpWorld's world with the desktop's configuration naming `scene_folder` as its scene
    // data folder: the desk started alone, its configuration rewritten, then `world_after_desk`
    // (which loads the plug-in) run.
    void SetUpWorldWithSceneFolder(const std::filesystem::path& scene_folder,
                                   const std::string& world_after_desk) {
        ASSERT_NO_FATAL_FAILURE(InstalledPluginTest::SetUp());
        runner_ = std::make_unique<ScriptRunner>(ScriptRunner::World{Host(), Engine(), &Install()},
                                                 out_, ScriptRunner::Pacing::kAsFastAsPossible);
        runner_->SetDeskOutput([this](std::string_view line) { deskLines_.Append(line); });
        ASSERT_NO_FATAL_FAILURE(Run("desk\n"));
        std::ifstream in(Install().ConfigPath());
        std::ostringstream read;
        read << in.rdbuf();
        std::string config = read.str();
        const std::string none = "\"sceneDataDir\": null";
        const std::size_t at = config.find(none);
        ASSERT_NE(at, std::string::npos) << config;
        config.replace(at, none.size(), "\"sceneDataDir\": \"" + scene_folder.string() + "\"");
        std::string error;
        ASSERT_TRUE(Install().WriteConfig(config, error)) << error;
        ASSERT_NO_FATAL_FAILURE(Run(world_after_desk));
        ASSERT_TRUE(AwaitDesk("plugin-connected", 1)) << out_.str();
    }

    // Runs vorelix_sim's `script`, one command a line; every line must succeed.
    void Run(const std::string& script) {
        std::istringstream in(script);
        ASSERT_TRUE(runner_->Run(in)) << out_.str();
    }

    // What vorelix_sim's `line` printed after its echo.
    std::string Printed(const std::string& line) {
        out_.str("");
        EXPECT_TRUE(runner_->RunLine(line, 1)) << out_.str();
        const std::string echo = "[sim] > " + line + "\n";
        const std::string text = out_.str();
        return text.starts_with(echo) ? text.substr(echo.size()) : text;
    }
    // The desk's start of `module` on de_dust2, until the plug-in answered it; what it printed.
    // Counts only the starts made through it.
    std::string StartTraining(std::string_view module) {
        out_.str("");
        ++starts_;
        Run("desk start-training " + std::string(module) + " de_dust2\nawait training-started " +
            std::to_string(starts_) + "\n");
        return out_.str();
    }

    sim::desk::DeskServer& Desk() { return runner_->Desk()->Desk(); }

    // Sends one envelope; no payload member when `payload` is empty.
    void Send(std::string_view name, std::string_view payload = {}) {
        ASSERT_TRUE(Desk().SendText(
            bridge::Envelope::Serialize(name, payload, "test-" + std::to_string(++sent_))));
    }
    void SendRaw(std::string text) { ASSERT_TRUE(Desk().SendText(std::move(text))); }

    // The payloads of the envelopes named `name` the desk has received, oldest first.
    std::vector<std::string> Received(std::string_view name) {
        std::vector<std::string> payloads;
        for (const sim::desk::DeskEvent& event : Desk().Events()) {
            bridge::Envelope envelope;
            std::string error;
            if (event.kind == sim::desk::DeskEventKind::kText &&
                bridge::Envelope::Parse(event.text, envelope, error) && envelope.name == name) {
                payloads.push_back(envelope.payload);
            }
        }
        return payloads;
    }
    // Runs frames until the desk has printed a line starting with `prefix`.
    bool AwaitDeskLine(std::string_view prefix) {
        return StepUntil([&] { return deskLines_.Has(prefix); });
    }
    // The same in real time, running no frame: for a line the plug-in has already queued, so
    // that the game does not run on while the link's threads deliver it. False after 30 s.
    bool WaitDeskLineWithoutFrames(std::string_view prefix) {
        return WaitWithoutFrames([&] { return deskLines_.Has(prefix); });
    }
    // Until `done` holds, in real time, running no frame (what the link's threads deliver of
    // what the plug-in has already queued). False after 30 s.
    bool WaitWithoutFrames(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Runs frames until the desk has received `count` envelopes named `name` in all. Before
    // each frame it gives the plug-in's link a millisecond to take up what the last frame
    // queued, as vorelix_sim's `await` does, so that a request does not wait out its deadline
    // in frames while the link's thread waits for a core.
    bool AwaitDesk(std::string_view name, std::size_t count) {
        const auto enough = [&](const std::vector<sim::desk::DeskEvent>& events) {
            std::size_t matched = 0;
            for (const sim::desk::DeskEvent& event : events) {
                bridge::Envelope envelope;
                std::string error;
                if (event.kind == sim::desk::DeskEventKind::kText &&
                    bridge::Envelope::Parse(event.text, envelope, error) && envelope.name == name) {
                    ++matched;
                }
            }
            return matched >= count;
        };
        return StepUntil([&] { return Desk().WaitFor(enough, std::chrono::milliseconds(1)); });
    }

    // Sends the marker and runs frames until it is handled; returns the plug-in's lines printed
    // from `from` on before the marker's, without the link's transition reports (they come when
    // the link's threads move, not when a message is handled).
    std::vector<std::string> HandledLines(std::size_t from) {
        const std::string marker = "test-marker-" + std::to_string(++markers_);
        const std::string marker_line =
            "[VORELIX] plugin-bridge message is not migrated yet: " + marker;
        Send(marker);
        EXPECT_TRUE(StepUntil([&] { return HasLine(marker_line); })) << marker;
        std::vector<std::string> lines;
        const std::vector<std::string> all = Lines();
        for (std::size_t i = from; i < all.size() && all[i] != marker_line; ++i) {
            // The link's transitions, and the menu input's refreshes and the billboards'
            // rebuild after the players' own events, are not the messages' handling.
            if (!all[i].starts_with("[VORELIX] plugin-bridge transition ") &&
                !all[i].starts_with("[VORELIX] training menu input refresh ") &&
                !all[i].starts_with("[VORELIX] logo billboard") &&
                !all[i].starts_with("[VORELIX] configured logo billboards ")) {
                lines.push_back(all[i]);
            }
        }
        return lines;
    }

    // Steps `count` frames.
    void Frames(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            Loop().Step();
        }
    }

    std::ostringstream out_;
    DeskLineLog deskLines_;
    std::unique_ptr<ScriptRunner> runner_;
    std::size_t sent_ = 0;
    std::size_t markers_ = 0;
    int starts_ = 0;
};

}  // namespace vorelix::sim::testing
