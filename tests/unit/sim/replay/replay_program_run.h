/*
 * Runs the replay program on a list of words and captures its exit status and both output streams
 * as strings. It also builds the input: a recording is made, turned into a JSON document for a
 * module, gzipped if wanted, and written to a file whose path becomes one of the words.
 */
#pragma once
// vorelix_replay run in-process against the pack vorelix_mm embeds, and the replay files its
// tests write under a scene root of their own.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/embedded/embedded_content_pack.h"
#include "content/replay/bot_replay_recording.h"
#include "engine/codec/gzip_codec.h"
#include "sim/replay/replay_program.h"
#include "unit/content/replay/bot_replay_fixture.h"
#include "unit/content/scene_root.h"

namespace vorelix::sim::replay::test {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The views borrow the strings in `words`, which outlive the call because the caller holds them.
inline ProgramRun RunProgram(const std::vector<std::string>& words) {
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    std::ostringstream out;
    std::ostringstream err;
    ProgramRun run;
    run.status = RunReplayProgram(arguments, content::GetEmbeddedContentPack(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

inline std::string Gzip(std::string_view text) {
    std::string member;
    std::string error;
    // A fatal assertion cannot be used in a function that returns a value, so a failed compression
    // is reported and the test runs on.
    EXPECT_TRUE(vorelix::engine::GzipCodec(text).Compress(member, error)) << error;
    return member;
}

// A recording of `frames` frames on `map`, with a marker when `marked`.
inline training::BotReplayRecording Recording(std::size_t frames, std::string map,
                                              bool marked = false) {
    training::BotReplayRecording recording = training::test::MakeTestRecording(frames);
    recording.map = std::move(map);
    if (marked) {
        recording.sniperAi = training::BotReplaySniperAiMarker{1, 2, std::string("test")};
    }
    return recording;
}

inline std::string Document(const training::BotReplayRecording& recording,
                            std::string_view module) {
    return training::BotReplayRecordingToJson(recording, module);
}

class ReplayProgramTest : public content::testing::SceneRootTest {
  protected:
    // Files go under base_, outside root_, so that a listing of root_ shows only what a save put
    // there.
    std::string File(std::string_view name, std::string_view bytes) {
        const fs::path path = base_ / name;
        Put(path, bytes);
        return path.string();
    }
};

}  // namespace vorelix::sim::replay::test
