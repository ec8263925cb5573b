// Any bytes as a replay document, read under the replay file store's options and under the Nades
// loader's: a refusal leaves no frames, no marker and one sentence (not empty, no line break);
// an accepted document holds 2 to 19,200 frames, a kept marker names two of them, and the
// recording written again and read under the same options gives the same recording. What
// playback takes from an accepted recording holds too: its required weapons start with the knife
// and name no weapon twice (ignoring case), every frame's sniper AI control pair is whole without
// a marker, the memory estimate is at least 128 bytes and 168 a frame, and each input frame copies
// its frame.
//
// And the same bytes saved as a local Sniper replay and loaded as the Sniper module's store
// loads one: a document the load refuses is refused by the save in the load's own words, with
// nothing written, and stays refused when stored as a file by other means; a document the save
// takes loads back as the recording the store's reader makes of it.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "content/bot_replay_file_store.h"
#include "content/local_scene_store.h"
#include "content/local_sniper_replay.h"
#include "content/replay/bot_replay_input_frame.h"
#include "content/replay/bot_replay_recording.h"
#include "content/replay/replay_weapon_names.h"
#include "content/replay_store_document.h"
#include "engine/codec/gzip_codec.h"
#include "json/json_value.h"
#include "runtime/text_trim.h"

namespace {

namespace fs = std::filesystem;
using vorelix::training::BotReplayParseOptions;
using vorelix::training::BotReplayRecording;

constexpr std::string_view kReplayName = "fuzz";

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckPlaybackViews(const BotReplayRecording& recording) {
    using vorelix::runtime::EqualsIgnoreCase;
    const std::vector<std::string> weapons =
        vorelix::training::BuildRequiredReplayWeapons(recording);
    Require(!weapons.empty() && weapons.front() == "weapon_knife");
    for (std::size_t i = 0; i < weapons.size(); ++i) {
        Require(weapons[i].starts_with("weapon_"));
        for (std::size_t j = 0; j < i; ++j) {
            Require(!EqualsIgnoreCase(weapons[i], weapons[j]));
        }
    }
    Require(recording.EstimateMemoryBytes() >= 128 + 168 * recording.frames.size());
    for (const vorelix::training::BotReplayFrame& frame : recording.frames) {
        const auto [aim, attack] = recording.SniperAiControlAt(frame);
        Require(recording.sniperAi || (aim && attack));
        const vorelix::training::BotReplayInputFrame input =
            vorelix::training::BuildReplayInputFrame(frame);
        Require(input.position == frame.position && input.eyeAngles == frame.viewRotation &&
                input.userCmd == &frame.userCmd);
    }
}

void Check(const vorelix::json::JsonValue& root, const BotReplayParseOptions& options) {
    BotReplayRecording recording;
    recording.frames.resize(1);  // stale content the reader must drop
    std::string error = "stale";
    if (!vorelix::training::ParseBotReplayRecordingJson(root, options, recording, error)) {
        Require(recording.frames.empty() && !recording.sniperAi);
        Require(!error.empty() && error != "stale" && error.find('\n') == std::string::npos);
        return;
    }
    Require(error.empty());
    Require(recording.frames.size() >= vorelix::training::kBotReplayMinFrames &&
            recording.frames.size() <= vorelix::training::kBotReplayMaxFrames);
    Require(!recording.map.empty());
    CheckPlaybackViews(recording);
    if (recording.sniperAi) {
        const auto& marker = *recording.sniperAi;
        Require(marker.source.has_value());
        Require(marker.aimReleaseFrame >= 0 &&
                marker.aimReleaseFrame <= marker.attackReleaseFrame &&
                static_cast<std::size_t>(marker.attackReleaseFrame) < recording.frames.size());
    }
    // The reader yields only finite floats, so the writer writes every value as it stands.
    const std::string text = vorelix::training::BotReplayRecordingToJson(
        recording, options.expectedModule.empty() ? "sniper" : options.expectedModule);
    vorelix::json::JsonValue again;
    Require(vorelix::json::JsonValue::Parse(text, again, error));
    BotReplayRecording reread;
    Require(vorelix::training::ParseBotReplayRecordingJson(again, options, reread, error));
    Require(reread == recording);
}

// A scene root of the fuzzer's own, emptied after every input and removed at exit. A save flushes
// the file it writes, so the root is in memory (/dev/shm) when the machine has such a folder,
// else under the temporary folder.
class FuzzSceneRoot {
  public:
    FuzzSceneRoot() {
        std::error_code failure;
        const fs::path parent = fs::is_directory("/dev/shm", failure) ? fs::path("/dev/shm")
                                                                      : fs::temp_directory_path();
        std::string pattern = (parent / "vorelix_replay_fuzz_XXXXXX").string();
        Require(::mkdtemp(pattern.data()) != nullptr);
        path_ = fs::canonical(pattern);
    }
    ~FuzzSceneRoot() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    FuzzSceneRoot(const FuzzSceneRoot&) = delete;
    FuzzSceneRoot& operator=(const FuzzSceneRoot&) = delete;

    const fs::path& Path() const { return path_; }
    bool IsEmpty() const { return fs::is_empty(path_); }
    void Empty() const {
        for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
            fs::remove_all(entry.path());
        }
    }

  private:
    fs::path path_;
};

// MAP/fuzz under `root`, loaded as the Sniper module's store loads a local replay.
bool Load(const fs::path& root, std::string_view map,
          std::shared_ptr<const BotReplayRecording>& recording, std::string& error) {
    vorelix::training::BotReplayFileStore store;
    store.Start(nullptr, nullptr);
    store.SetLocalRoot(root, true);
    return store.LoadRecording(recording, {}, "Sniper", map, kReplayName, error);
}

void CheckSaveAndLoad(std::string_view text) {
    static const FuzzSceneRoot scenes;
    const fs::path& root = scenes.Path();
    // The map the document names when a save may name it too, so that readable documents get
    // saved; else any map, which such a document can only fail.
    BotReplayRecording read;
    std::string reason;
    const bool readable =
        vorelix::training::ParseStoredReplayDocument(text, kReplayName, read, reason) ==
        vorelix::training::ReplayDocumentFault::kNone;
    const std::string map =
        readable && vorelix::content::IsSafeSceneName(read.map) ? read.map : "de_mirage";

    std::string error;
    std::shared_ptr<const BotReplayRecording> loaded;
    std::string load_error;
    if (vorelix::content::SaveLocalSniperReplay(root, map, kReplayName, text, error)) {
        Require(readable && error.empty());
        Require(Load(root, map, loaded, load_error));
        Require(*loaded == read);
        scenes.Empty();
        return;
    }
    Require(!error.empty() && error.find('\n') == std::string::npos);
    Require(scenes.IsEmpty());
    std::string member;
    if (text.empty() || !vorelix::engine::GzipCodec(text).Compress(member, reason)) {
        return;  // refused for its size, before any reading
    }
    // Stored whole by other means, the document is refused by the load in the save's words.
    const fs::path replays = root / "sniper" / map / "replays";
    fs::create_directories(replays);
    std::ofstream(replays / (std::string(kReplayName) + ".json.gz"), std::ios::binary) << member;
    Require(!Load(root, map, loaded, load_error));
    Require(load_error ==
            "Sniper Replay " + map + "/" + std::string(kReplayName) + " is invalid: " + error);
    scenes.Empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckSaveAndLoad(text);
    vorelix::json::JsonValue root;
    std::string error;
    if (!vorelix::json::JsonValue::Parse(text, root, error)) {
        return 0;
    }
    BotReplayParseOptions store;
    store.defaultPlayerName = "replay";
    store.allowMissingTickRate = true;
    Check(root, store);
    BotReplayParseOptions nades;
    nades.defaultPlayerName = "replay";
    nades.expectedModule = "nades";
    nades.requireFrameCount = true;
    nades.requireCreatedAtUnixMs = true;
    Check(root, nades);
    return 0;
}
