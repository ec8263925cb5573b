/*
 * Turns one command line into a report and an exit status: a command first checks its words, then
 * does its work, and the first failure travels up as a false result with an `error` sentence for
 * Refused. check and rewrite share one path, from stored bytes through optional inflating and JSON
 * parsing to a recording, while save follows it only as far as the document text. load goes
 * through a BotReplayFileStore instead, either directly or through a callback that arrives while
 * this thread drains the dispatcher.
 */
#include "sim/replay/replay_program.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "content/bot_replay_file_store.h"
#include "content/local_sniper_replay.h"
#include "content/local_sniper_replay_folder.h"
#include "content/packed_content_store.h"
#include "content/replay/bot_replay_recording.h"
#include "content/scenario/replay_catalogs.h"
#include "engine/codec/gzip_codec.h"
#include "json/json_value.h"
#include "os/file_write.h"
#include "runtime/console_safe_text.h"
#include "runtime/main_thread_dispatcher.h"
#include "runtime/text_trim.h"
#include "sim/cli/host_program.h"

namespace vorelix::sim::replay {
namespace {

namespace fs = std::filesystem;

// As the stores read them: 64 MiB as stored.
constexpr std::uint64_t kReplayFileMaxBytes = 67108864;
// How long --async waits for its callback: the worker always posts, so this only ends a hang.
constexpr auto kAsyncLoadWait = std::chrono::seconds(60);

// Passed as a function pointer to the shared host code, which is why it takes nothing but the
// stream.
void WriteUsage(std::ostream& stream) {
    stream << "usage: vorelix_replay COMMAND\n"
              "  check FILE [nades]\n"
              "  rewrite FILE MODULE\n"
              "  load sniper|spray MAP NAME [--local ROOT] [--async]\n"
              "  save ROOT MAP NAME FILE\n"
              "FILE a replay document, gzip'd or not; MODULE nades, spray or sniper; ROOT an\n"
              "absolute scene folder. check reads as the replay store does (the replay name is\n"
              "FILE's name), or as the Nades loader does. Exit status: 0 ok, 1 refused\n"
              "(\"error: \" and the sentence), 2 wrong arguments.\n";
}

// Complaints about the arguments go to `err` with the usage, unlike refusals, which are results
// and go to `out`.
int UsageError(std::ostream& err, std::string_view reason) {
    return HostProgramUsageError(err, reason, &WriteUsage);
}

// The sentence can carry a path or text taken from a file, so it is made console-safe before it is
// printed.
int Refused(std::ostream& out, std::string_view sentence) {
    out << "error: " << runtime::ConsoleSafeText(sentence) << '\n';
    return kReplayExitRefused;
}

// Shared by check and both forms of load, so their success lines have the same form. A recording
// with 128 frames and release frames 40 and 52 ends in "128 frames, map MAP, sniperAi 40/52";
// without sniperAi the line stops after the map.
int Loaded(std::ostream& out, const training::BotReplayRecording& recording) {
    out << "ok: " << recording.frames.size() << " frames, map "
        << runtime::ConsoleSafeText(recording.map);
    if (recording.sniperAi) {
        out << ", sniperAi " << recording.sniperAi->aimReleaseFrame << '/'
            << recording.sniperAi->attackReleaseFrame;
    }
    out << '\n';
    return kReplayExitOk;
}

// The replay name the store would give FILE: its name without ".json.gz" or ".json".
std::string ReplayNameOf(const fs::path& file) {
    // Only the last path component counts, and the ending is matched without regard to case:
    // "demo.JSON" gives "demo".
    std::string name = file.filename().string();
    for (const std::string_view ending :
         {std::string_view(".json.gz"), std::string_view(".json")}) {
        if (name.size() >= ending.size() &&
            runtime::EqualsIgnoreCase(std::string_view(name).substr(name.size() - ending.size()),
                                      ending)) {
            name.resize(name.size() - ending.size());
            // At most one ending is removed: "a.json.json.gz" becomes "a.json". Without the break
            // the second pass would cut that down to "a".
            break;
        }
    }
    return name;
}

// Turns each read result into a sentence that names the path. The size limit is applied to the
// bytes as stored, before any inflating.
bool ReadFileText(const fs::path& path, std::string& text, std::string& error) {
    switch (os::ReadRegularFile(path, kReplayFileMaxBytes, text)) {
        case os::FileReadResult::kRead:
            return true;
        case os::FileReadResult::kNotRegularFile:
            error = "Replay file is missing or not a regular file: " + path.string() + ".";
            return false;
        case os::FileReadResult::kSizeOutOfRange:
            error = "Replay file is empty or larger than 64 MiB: " + path.string() + ".";
            return false;
        // Catches every remaining result, so a failure without a sentence of its own still returns
        // false with `error` set.
        default:
            error = "Replay file could not be read: " + path.string() + ".";
            return false;
    }
}

// The size test comes first so that an empty or one-byte text is never indexed out of range. The
// casts matter where char is signed: the byte 0x8B would then read as -117 and never equal 139.
bool StartsWithGzipMagic(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

// FILE's document: its text, inflated when it starts with the gzip magic.
bool ReadDocumentFile(const fs::path& path, std::string& document, std::string& error) {
    std::string bytes;
    if (!ReadFileText(path, bytes, error)) {
        return false;
    }
    // The content decides, not the file's name: plain text in a file named .json.gz is still taken
    // as text, and gzip data in a .json file is inflated.
    if (!StartsWithGzipMagic(bytes)) {
        document = std::move(bytes);
        return true;
    }
    return engine::GzipCodec(bytes).Decompress(document, error);
}

// FILE as check reads it: the document, parsed with `options`.
bool ReadReplayFile(const fs::path& path, bool nades, training::BotReplayRecording& recording,
                    std::string& error) {
    // Holds the document after any inflating, not the stored bytes, so the parser below sees the
    // same text for both forms of FILE.
    std::string bytes;
    if (!ReadDocumentFile(path, bytes, error)) {
        return false;
    }
    json::JsonValue root;
    if (!json::JsonValue::Parse(bytes, root, error)) {
        return false;
    }
    const std::string name = ReplayNameOf(path);
    training::BotReplayParseOptions options;
    options.defaultPlayerName = name;
    // The two loaders differ in strictness. The Nades rules insist on the module, the frame count
    // and the creation time; the store's rules name no module and let the tick rate be missing.
    if (nades) {
        options.expectedModule = "nades";
        options.requireFrameCount = true;
        options.requireCreatedAtUnixMs = true;
    } else {
        options.allowMissingTickRate = true;
    }
    return training::ParseBotReplayRecordingJson(root, options, recording, error);
}

// The second word can only be "nades" once this test has passed, so further down the number of
// arguments alone tells which rules apply.
int RunCheck(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty() || arguments.size() > 2 ||
        (arguments.size() == 2 && arguments[1] != "nades")) {
        return UsageError(err, "check takes FILE and, for the Nades loader's rules, nades.");
    }
    training::BotReplayRecording recording;
    std::string error;
    if (!ReadReplayFile(fs::path(std::string(arguments[0])), arguments.size() == 2, recording,
                        error)) {
        return Refused(out, error);
    }
    return Loaded(out, recording);
}

int RunRewrite(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
    if (arguments.size() != 2) {
        return UsageError(err, "rewrite takes FILE and MODULE.");
    }
    // MODULE is checked before FILE is touched, so a misspelt module is a usage error even when
    // the file is missing too.
    const std::string_view module = arguments[1];
    if (module != "nades" && module != "spray" && module != "sniper") {
        return UsageError(err, "MODULE is nades, spray or sniper.");
    }
    training::BotReplayRecording recording;
    std::string error;
    // The document is read with the store's rules whatever MODULE says. MODULE only affects the
    // writing, so rewriting for nades does not demand the fields that "check FILE nades" requires.
    if (!ReadReplayFile(fs::path(std::string(arguments[0])), false, recording, error)) {
        return Refused(out, error);
    }
    // The document escapes every text it holds: it goes out as it stands.
    out << training::BotReplayRecordingToJson(recording, module) << '\n';
    return kReplayExitOk;
}

// `map` and `name` are views into the caller's arguments and must not outlive them; `localRoot`
// owns its path.
struct LoadArguments {
    bool sniper = false;
    std::string_view map;
    std::string_view name;
    std::optional<fs::path> localRoot;
    bool async = false;
};

// Empty on success, else the usage error's reason.
std::string ReadLoadArguments(std::span<const std::string_view> arguments, LoadArguments& load) {
    std::vector<std::string_view> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--async") {
            if (load.async) {
                return "--async is given once.";
            }
            load.async = true;
        } else if (arguments[i] == "--local") {
            // Refuses a second --local as well as one with no word after it. The latter test also
            // keeps the ++i below inside the span.
            if (load.localRoot.has_value() || i + 1 == arguments.size()) {
                return "--local takes one ROOT.";
            }
            // The next word is consumed whatever it looks like: in "--local --async" the second
            // word becomes ROOT and is then refused as a relative path.
            load.localRoot.emplace(std::string(arguments[++i]));
            if (!load.localRoot->is_absolute()) {
                return "--local ROOT must be an absolute path.";
            }
        } else {
            positional.push_back(arguments[i]);
        }
    }
    // The module word is judged before the count, so "load nades" is told about sniper and spray
    // rather than about MAP and NAME.
    if (positional.empty() || (positional[0] != "sniper" && positional[0] != "spray")) {
        return "load takes sniper or spray.";
    }
    if (positional.size() != 3) {
        return "load takes sniper or spray, MAP and NAME.";
    }
    load.sniper = positional[0] == "sniper";
    load.map = positional[1];
    load.name = positional[2];
    return {};
}

// Sets up the pack, the dispatcher and the store for one load, then takes the direct or the queued
// route. Both end in Loaded or Refused, so their output can be compared line by line.
int RunLoad(std::span<const std::string_view> arguments,
            const content::EmbeddedContentPack& embedded, std::ostream& out, std::ostream& err) {
    LoadArguments load;
    if (const std::string reason = ReadLoadArguments(arguments, load); !reason.empty()) {
        return UsageError(err, reason);
    }
    content::PackedContentStore pack;
    // A closed pack answers every read with its open status, which the store reports.
    pack.Open(embedded.bytes, embedded.digest, embedded.key_mask, embedded.key_material,
              embedded.context);
    runtime::MainThreadDispatcher dispatcher;
    // Declared after the dispatcher: destroyed first, so its worker never posts to a dead one.
    training::BotReplayFileStore store;
    // Only a sniper load hands the store a dispatcher; a spray load passes null even when --async
    // is given.
    store.Start(&pack, load.sniper ? &dispatcher : nullptr);
    if (load.localRoot) {
        // The sniper store gets ROOT itself and the spray store ROOT/replays. Giving both the same
        // folder would make one of them search at the wrong level.
        store.SetLocalRoot(load.sniper ? *load.localRoot : *load.localRoot / "replays", true);
    }
    const auto catalog =
        load.sniper ? content::SniperReplayCatalog() : content::SprayReplayCatalog();
    const std::string_view label = load.sniper ? "Sniper" : "SprayControl";
    std::string error;
    // The direct route waits for the load on this thread and never drains the dispatcher.
    if (!load.async) {
        std::shared_ptr<const training::BotReplayRecording> recording;
        if (!store.LoadRecording(recording, catalog, label, load.map, load.name, error)) {
            return Refused(out, error);
        }
        return Loaded(out, *recording);
    }

    // Stays empty until the callback has run, which sets "no answer yet" apart from an answer that
    // reports a failure.
    std::optional<training::BotReplayLoadResult> delivered;
    // A false return means the load was refused at queueing. A load that fails later comes back
    // through `delivered` with its own error, so both places must be checked.
    if (!store.QueueAsyncLoad(
            catalog, label, load.map, load.name,
            [&delivered](training::BotReplayLoadResult result) { delivered = std::move(result); },
            error)) {
        return Refused(out, error);
    }
    // The game frame's first stage, as often as it takes: the callback runs on this thread.
    const auto deadline = std::chrono::steady_clock::now() + kAsyncLoadWait;
    while (!delivered && std::chrono::steady_clock::now() < deadline) {
        // Sleeping only after a drain that returns 0 keeps the wait from spinning, while work that
        // is ready is followed at once by another look at `delivered`.
        if (dispatcher.Drain() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Asks about the result and not about the time, so an answer delivered by the last drain
    // counts even if the deadline has passed meanwhile.
    if (!delivered) {
        return Refused(out, "The replay load's callback did not run.");
    }
    if (!delivered->ok) {
        return Refused(out, delivered->error);
    }
    return Loaded(out, *delivered->recording);
}

// FILE is read before the folder is opened, so an unreadable FILE ends the command without
// touching anything under ROOT.
int RunSave(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
    if (arguments.size() != 4) {
        return UsageError(err, "save takes ROOT, MAP, NAME and FILE.");
    }
    std::string document;
    std::string error;
    // Stored compressed by the save itself: a gzip'd FILE is handed on as its document.
    if (!ReadDocumentFile(fs::path(std::string(arguments[3])), document, error)) {
        return Refused(out, error);
    }
    // Opened as a saver opens it: pending files that killed saves left go first.
    content::LocalSniperReplayFolder folder;
    folder.Open(fs::path(std::string(arguments[0])));
    // The arguments are ROOT, MAP, NAME and FILE, so 1 and 2 are the map and the replay name.
    if (!folder.Save(arguments[1], arguments[2], document, error)) {
        return Refused(out, error);
    }
    out << "ok: saved " << runtime::ConsoleSafeText(arguments[1]) << '/'
        << runtime::ConsoleSafeText(arguments[2]) << '\n';
    return kReplayExitOk;
}

}  // namespace

int RunReplayProgram(std::span<const std::string_view> arguments,
                     const content::EmbeddedContentPack& pack, std::ostream& out,
                     std::ostream& err) {
    // The lambdas capture this function's parameters by reference, which holds because the table
    // is used only during the call below. Only load passes the pack on.
    const HostProgramCommand commands[] = {
        {"check", [&](std::span<const std::string_view> rest) { return RunCheck(rest, out, err); }},
        {"rewrite",
         [&](std::span<const std::string_view> rest) { return RunRewrite(rest, out, err); }},
        {"load",
         [&](std::span<const std::string_view> rest) { return RunLoad(rest, pack, out, err); }},
        {"save", [&](std::span<const std::string_view> rest) { return RunSave(rest, out, err); }},
    };
    return RunHostProgramCommand(arguments, commands, out, err, &WriteUsage);
}

}  // namespace vorelix::sim::replay
