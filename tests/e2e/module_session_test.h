#pragma once
// ModuleSessionTest: a drill module's session from the desk on the product plug-in, one human on
// CT of the module's map: the desk's start with the members the desk writes, its stop, the
// plug-in's start lines, the desk's progress and errors, and the module's own status line
// (`vorelix_sim module NAME`) as key=value words.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "installed_plugin.h"
#include "preaim_text.h"
#include "training_link.h"

namespace vorelix::sim::testing {

using SessionTextLines = std::vector<std::string>;
using SessionWords = std::map<std::string, std::string>;

inline constexpr std::string_view kSessionServerCommand = "[sim] server command: ";

// The module a session test drives: its name, its map and the text of its first progress line
// (a fragment of the desk's JSON: "progress":0,"message":"...").
struct SessionModule {
    std::string_view name;
    std::string_view map;
    std::string_view preparing;
};

class ModuleSessionTest : public TrainingLinkTest {
  protected:
    explicit ModuleSessionTest(SessionModule module)
        : TrainingLinkTest(InstalledPluginOptions{}), module_(module) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TrainingLinkTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Run("map " + std::string(module_.map) +
                                    "\nframes 8\nconnect Ann\nteam 0 ct\nspawn 0\nframes 2\n"));
    }

    // A start on the module's map with `members` as the desk writes them, until the desk heard
    // both of its "training-started" (the module's state, then the coordinator's echo of the
    // request); what the commands printed. The plug-in's console lines from here on start at
    // `consoleFrom_`.
    std::string StartModule(const std::string& members) {
        const std::size_t count = Received("training-started").size() + 2;
        consoleFrom_ = Lines().size();
        out_.str("");
        Run("desk start-training " + std::string(module_.name) + " " + std::string(module_.map) +
            (members.empty() ? std::string() : " " + members) + "\nawait training-started " +
            std::to_string(count) + "\n");
        return out_.str();
    }
    // The desk's stop, until it heard "training-completed"; what the commands printed.
    std::string StopModule() {
        out_.str("");
        Run("desk stop-training\nawait training-completed " +
            std::to_string(Received("training-completed").size() + 1) + "\nframes 2\n");
        return out_.str();
    }
    // The plug-in's "<module> started" lines printed since the last start, without their prefix.
    SessionTextLines StartedLines() const {
        const std::string prefix = "[VORELIX] " + std::string(module_.name) + " started ";
        SessionTextLines lines = LinesStartingWith(prefix, consoleFrom_);
        for (std::string& line : lines) {
            line.erase(0, prefix.size());
        }
        return lines;
    }
    std::string LastError() {
        const std::vector<std::string> errors = Received("training-error");
        return errors.empty() ? std::string() : errors.back();
    }
    // How many progress messages carried the module's first progress line.
    std::size_t PreparingCount() {
        const std::vector<std::string> progress = Received("training-progress");
        return static_cast<std::size_t>(
            std::count_if(progress.begin(), progress.end(), [this](const std::string& payload) {
                return payload.find(module_.preparing) != std::string::npos;
            }));
    }
    // `module NAME`'s words; fails the test when the line is not the module's.
    SessionWords ModuleWords() {
        const std::string name(module_.name);
        const std::string printed = Printed("module " + name);
        const SessionTextLines lines = PreAimLinesAfter(printed, "[sim] module " + name + " ");
        EXPECT_EQ(lines.size(), 1u) << printed;
        return lines.empty() ? SessionWords{} : PreAimStatusWords(lines.front());
    }

    SessionModule module_;
    std::size_t consoleFrom_ = 0;
};

}  // namespace vorelix::sim::testing
