/*
 * Runs desk script lines one at a time against a DeskServer. DeskScript::Run offers each command
 * first to BuildDeskMessage and sends the envelope that comes back; other words select the desk's
 * own actions, such as raw sends, closing, waits and automatic answers. An automatic answer is
 * parsed into a value, which moves into a handler given to the server with SetTextReply, so
 * requests can be answered after Run has returned. Replay answers also share a mutex-guarded
 * KeptReplays store between the server, the handler and later add commands. Documents named by a
 * command are read and compacted before the server's answers change, so a refused command leaves
 * the earlier answer in place.
 */
#include "sim/desk/desk_script.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bridge/envelope.h"
#include "os/clock.h"
#include "os/file_write.h"
#include "sim/desk/desk_messages.h"

namespace vorelix::sim::desk {
namespace {

// The result is a view into the caller's text, so it lives no longer than that text. A newline is
// not among the blanks, which is why Run removes line endings itself.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    // Text of blanks alone ends here, so the search from the back below is sure to find a
    // character.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Splits off the first blank-separated word.
std::string_view NextWord(std::string_view& rest) {
    // Trimming works on both ends, so blanks at the end of the line are lost with the first word
    // taken. Only one blank after the word is removed: "send  {}" with two blanks gives "send" and
    // leaves " {}".
    rest = Trim(rest);
    const auto end = rest.find_first_of(" \t");
    const std::string_view word = rest.substr(0, end);
    // The last word needs its own case: npos + 1 wraps to 0, and substr(0) would hand the same
    // word out again without end.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return word;
}

// The whole text must be one number that fits T. "12x" stops early, "70000" overflows a
// std::uint16_t and "-1" does not match an unsigned type; all three give nothing, as does an empty
// text.
template <class T>
std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

constexpr std::string_view kNadesDataReply = "nades-data";

// `nades-data FILE`, `nades-data fail yes|no TEXT` or `nades-data silent`: the answer to install,
// or false with the sentence in `error`.
bool ParseNadesDataCommand(std::string_view arguments, NadesDataAnswer& answer,
                           std::string& error) {
    std::string_view rest = arguments;
    const std::string_view first = NextWord(rest);
    // Comes before the file case, so the bare words "silent" and "fail" are not taken as file
    // names. "silent" with more words after it falls through to the general refusal below.
    if (first == "silent" && Trim(rest).empty()) {
        answer = NadesDataAnswer{};
        return true;
    }
    if (first == "fail") {
        const std::string_view retryable = NextWord(rest);
        const std::string_view message = Trim(rest);
        // The message is the rest of the line with its inner blanks: "fail yes Try again" gives
        // retryable true and the message "Try again".
        if ((retryable != "yes" && retryable != "no") || message.empty()) {
            error = "nades-data fail takes yes or no, then the message.";
            return false;
        }
        answer = NadesDataAnswer{
            NadesDataAnswer::Mode::kFail, {}, retryable == "yes", std::string(message)};
        return true;
    }
    // Exactly one word may remain, so a file name containing blanks cannot be given.
    if (first.empty() || !Trim(rest).empty()) {
        error = "nades-data takes FILE, \"fail yes|no TEXT\" or \"silent\".";
        return false;
    }
    std::string document;
    // The file is read when the command runs, not when a request arrives; a later edit of the file
    // shows only after the command is given again. `answer` is untouched when reading fails.
    if (!ReadNadesDataFile(first, document, error)) {
        return false;
    }
    answer = NadesDataAnswer{NadesDataAnswer::Mode::kData, std::move(document), false, {}};
    return true;
}

constexpr std::string_view kNadesDebugReply = "nades-debug";

// `nades-debug saved PATH`, `nades-debug fail TEXT` or `nades-debug silent`.
bool ParseNadesDebugCommand(std::string_view arguments, NadesDebugAnswer& answer,
                            std::string& error) {
    std::string_view rest = arguments;
    const std::string_view first = NextWord(rest);
    const std::string_view text = Trim(rest);
    if (first == "silent" && text.empty()) {
        answer = NadesDebugAnswer{};
        return true;
    }
    // Both forms need a text, which may contain blanks, so "saved my file.json" gives the path "my
    // file.json".
    if ((first == "saved" || first == "fail") && !text.empty()) {
        answer = NadesDebugAnswer{
            first == "saved" ? NadesDebugAnswer::Mode::kSaved : NadesDebugAnswer::Mode::kFail,
            std::string(text)};
        return true;
    }
    error = "nades-debug takes \"saved PATH\", \"fail TEXT\" or \"silent\".";
    return false;
}

constexpr std::string_view kNadesCaptureReply = "nades-capture";

// `nades-capture saved`, `nades-capture fail TEXT` or `nades-capture silent`.
bool ParseNadesCaptureCommand(std::string_view arguments, NadesCaptureAnswer& answer,
                              std::string& error) {
    std::string_view rest = arguments;
    const std::string_view first = NextWord(rest);
    const std::string_view text = Trim(rest);
    // "saved" takes no text because the stamp that goes with it is made when a request is
    // answered.
    if ((first == "silent" || first == "saved") && text.empty()) {
        answer = NadesCaptureAnswer{
            first == "saved" ? NadesCaptureAnswer::Mode::kSaved : NadesCaptureAnswer::Mode::kSilent,
            {}};
        return true;
    }
    if (first == "fail" && !text.empty()) {
        answer = NadesCaptureAnswer{NadesCaptureAnswer::Mode::kFail, std::string(text)};
        return true;
    }
    error = "nades-capture takes \"saved\", \"fail TEXT\" or \"silent\".";
    return false;
}

constexpr std::string_view kNadesBookmarkReply = "nades-bookmark";

// `nades-bookmark ok`, `nades-bookmark fail ERROR` or `nades-bookmark silent`.
bool ParseNadesBookmarkCommand(std::string_view arguments, NadesBookmarkAnswer& answer,
                               std::string& error) {
    std::string_view rest = arguments;
    const std::string_view first = NextWord(rest);
    const std::string_view text = Trim(rest);
    if ((first == "silent" || first == "ok") && text.empty()) {
        answer = NadesBookmarkAnswer{
            first == "ok" ? NadesBookmarkAnswer::Mode::kOk : NadesBookmarkAnswer::Mode::kSilent,
            {}};
        return true;
    }
    // The error is the whole rest of the line, not one word; a bare "fail" is refused.
    if (first == "fail" && !text.empty()) {
        answer = NadesBookmarkAnswer{NadesBookmarkAnswer::Mode::kFail, std::string(text)};
        return true;
    }
    error = "nades-bookmark takes \"ok\", \"fail ERROR\" or \"silent\".";
    return false;
}

constexpr std::string_view kNadesReplaysReply = "nades-replays";

// A document to keep under a name: `nades-replays add NAME FILE`.
struct AddedReplay {
    // The key the document is kept under, which a load request must give as its "name" to get it.
    std::string name;
    // A plain file name, looked up in NadesReplaysFolder.
    std::string file;
};

// `nades-replays keep`, `nades-replays fail TEXT`, `nades-replays silent` or
// `nades-replays add NAME FILE` (the answer is then keep, and `added` holds the two words).
bool ParseNadesReplaysCommand(std::string_view arguments, NadesReplaysAnswer& answer,
                              std::optional<AddedReplay>& added, std::string& error) {
    std::string_view rest = arguments;
    const std::string_view first = NextWord(rest);
    const std::string_view text = Trim(rest);
    // `rest` still holds the words after "add", since `text` is only a trimmed view of it. "add
    // smoke a.json" gives the name "smoke" and the file "a.json"; a third word is refused, so
    // neither can contain a blank.
    if (first == "add") {
        const std::string_view name = NextWord(rest);
        const std::string_view file = NextWord(rest);
        if (!name.empty() && !file.empty() && Trim(rest).empty()) {
            answer = NadesReplaysAnswer{NadesReplaysAnswer::Mode::kKeep, {}};
            added = AddedReplay{std::string(name), std::string(file)};
            return true;
        }
        error = "nades-replays add takes NAME and FILE.";
        return false;
    }
    if ((first == "silent" || first == "keep") && text.empty()) {
        answer = NadesReplaysAnswer{
            first == "keep" ? NadesReplaysAnswer::Mode::kKeep : NadesReplaysAnswer::Mode::kSilent,
            {}};
        return true;
    }
    if (first == "fail" && !text.empty()) {
        answer = NadesReplaysAnswer{NadesReplaysAnswer::Mode::kFail, std::string(text)};
        return true;
    }
    error = "nades-replays takes \"keep\", \"fail TEXT\", \"silent\" or \"add NAME FILE\".";
    return false;
}

using KeptReplays = DeskServer::KeptReplays;

// A text member of an arrival line: escaped, "-" when the request has none.
std::string ArrivalText(const std::optional<std::string>& text) {
    return text ? EscapeLine(*text) : std::string("-");
}
// Shares the "-" of ArrivalText, so a missing number is told apart from a 0 in the request.
std::string ArrivalNumber(const std::optional<std::int64_t>& number) {
    return number ? std::to_string(*number) : std::string("-");
}

}  // namespace

// Root of both document folders: NadesReplaysFolder is derived from it, so changing it moves the
// replays as well.
std::filesystem::path NadesDataFolder() {
    return std::filesystem::path(VORELIX_DESK_NADES_DIR);
}

namespace {

// The JSON object `file_name` of `folder`, compacted; `command` and `folder_name` word the
// refusals.
bool ReadDeskDocument(const std::filesystem::path& folder, std::string_view folder_name,
                      std::string_view command, std::string_view file_name, std::string& document,
                      std::string& error) {
    // Escaped once up front because each refusal below that shows the name prints it from here.
    const std::string quoted = "\"" + EscapeLine(file_name) + "\"";
    // Separators of either system, a drive colon, NUL and ".." could all leave the folder.
    static constexpr std::string_view kNotInName("/\\:\0", 4);
    // The count of 4 in kNotInName takes in the NUL, where a view made from the bare literal would
    // end. An empty name or "." would stand for the folder itself. The ".." test looks anywhere in
    // the name, so "a..b.json" is refused too.
    if (file_name.empty() || file_name == "." ||
        file_name.find_first_of(kNotInName) != std::string_view::npos ||
        file_name.find("..") != std::string_view::npos) {
        error = std::string(command) + " takes a plain file name from the desk's " +
                std::string(folder_name) + " folder, not " + quoted + ".";
        return false;
    }
    const std::filesystem::path path = folder / std::filesystem::path(file_name);
    std::string text;
    // A document must fit in one envelope.
    if (os::ReadRegularFile(path, bridge::Envelope::kMaxTextBytes, text) !=
        os::FileReadResult::kRead) {
        // All results other than kRead share this wording, so the sentence does not tell why the
        // read failed.
        error = std::string(command) + " cannot read " + quoted + " in the desk's " +
                std::string(folder_name) + " folder " + EscapeLine(folder.string()) + ".";
        return false;
    }
    // On failure `error` holds only the bare reason, which is then put behind the command and the
    // file name.
    if (!CompactNadesDataDocument(text, document, error)) {
        error = std::string(command) + " cannot use " + quoted + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

bool ReadNadesDataFile(std::string_view file_name, std::string& document, std::string& error) {
    return ReadDeskDocument(NadesDataFolder(), "nades", "nades-data", file_name, document, error);
}

// A subfolder, so a lineup document and a replay may have the same file name. A separator in a
// name is refused, so nades-data cannot reach into it.
std::filesystem::path NadesReplaysFolder() {
    return NadesDataFolder() / "replays";
}

// The command word passed on includes "add", since that is the form of nades-replays that reads a
// file.
bool ReadNadesReplayFile(std::string_view file_name, std::string& document, std::string& error) {
    return ReadDeskDocument(NadesReplaysFolder(), "replays", "nades-replays add", file_name,
                            document, error);
}

// The server and the stream are used by every later Run and are not owned, so both must outlive
// the script. `wait_limit` is handed to the server by both wait commands.
DeskScript::DeskScript(DeskServer& server, std::ostream& diagnostics,
                       std::chrono::milliseconds wait_limit)
    : server_(server), diagnostics_(diagnostics), waitLimit_(wait_limit) {}

// Blank lines and lines starting with "#" do nothing and continue. Message commands are tried
// before the desk's own, so a word that BuildDeskMessage knows never reaches the chain below.
// kQuit comes from "quit" alone; each kFailed is preceded by one line on the diagnostics stream.
DeskScript::Outcome DeskScript::Run(std::string_view line) {
    std::string_view rest = line;
    // NextWord does not split at a newline, so without this a line "quit\n" would give the unknown
    // command "quit\n".
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) {
        rest.remove_suffix(1);
    }
    // "#" counts only as the first character that is not blank; later in a line it belongs to the
    // arguments.
    if (Trim(rest).empty() || Trim(rest).front() == '#') {
        return Outcome::kContinue;
    }
    const std::string_view command = NextWord(rest);
    bool ok = true;
    // Capturing `this` is enough here because the source is used only before Run returns. The
    // reply handlers below stay with the server, so they capture the server instead of this
    // script.
    const UuidSource nextUuid = [this] { return server_.NextEnvelopeUuid(); };
    std::string envelope;
    std::string error;
    switch (BuildDeskMessage(command, rest, nextUuid, envelope, error)) {
        case DeskMessageResult::kBuilt:
            if (server_.SendText(std::move(envelope))) {
                return Outcome::kContinue;
            }
            diagnostics_ << "desk: command failed: " << EscapeLine(Trim(line)) << '\n';
            return Outcome::kFailed;
        case DeskMessageResult::kBadArguments:
            diagnostics_ << "desk: " << EscapeLine(error) << '\n';
            return Outcome::kFailed;
        case DeskMessageResult::kNotAMessage:
            break;
    }
    if (command == "quit") {
        return Outcome::kQuit;
    } else if (command == "send") {
        // The text goes out unchecked, so malformed envelopes can be sent. Further blanks after
        // the one that ends the command are sent too, while those at the end of the line are
        // already gone.
        ok = server_.SendText(std::string(rest));
    } else if (command == "binary") {
        // The payload is the characters of the line as typed; no hex or escape notation is read.
        ok = server_.SendBinary(std::string(rest));
    } else if (command == "huge") {
        // Takes SIZE and an optional FRAGMENT: "huge 200000" passes 200000 and 65536. A number
        // that does not parse fails the command before anything is sent.
        const auto size = ParseNumber<std::size_t>(NextWord(rest));
        const std::string_view fragmentText = NextWord(rest);
        const auto fragment = fragmentText.empty() ? std::optional<std::size_t>(65536)
                                                   : ParseNumber<std::size_t>(fragmentText);
        ok = size && fragment && server_.SendFragmentedText(*size, *fragment);
    } else if (command == "close") {
        // The status defaults to 1000, the WebSocket code for a normal closure. A reason can only
        // follow a status: "close bye" fails because "bye" is read as the number.
        const std::string_view statusText = NextWord(rest);
        const auto status = statusText.empty() ? std::optional<std::uint16_t>(1000)
                                               : ParseNumber<std::uint16_t>(statusText);
        ok = status && server_.CloseConnection(*status, std::string(Trim(rest)));
    } else if (command == "stop-reading") {
        ok = server_.StopReading();
    } else if (command == "refuse") {
        const auto status = ParseNumber<unsigned>(NextWord(rest));
        // Accepts 0 and the three-digit numbers 100 to 999. A missing or other value, such as 99
        // or 1000, fails and leaves the server's setting as it was.
        ok = status.has_value() && (*status == 0 || (*status >= 100 && *status <= 999));
        if (ok) {
            server_.RefuseUpgrades(*status);
        }
    } else if (command == "stall") {
        const std::string_view value = NextWord(rest);
        // Only the exact words count; a missing or misspelled one fails without touching the
        // server.
        ok = value == "on" || value == "off";
        if (ok) {
            server_.StallUpgrades(value == "on");
        }
    } else if (command == "autoack") {
        const std::string_view value = NextWord(rest);
        ok = value == "on" || value == "off";
        if (ok && value == "on") {
            // BuildUsageAck gives nothing for a text that is not a proper usage record, so such a
            // text gets no acknowledgement and uses up no uuid.
            server_.SetTextReply("training-usage", [&server = server_](std::string_view message) {
                return BuildUsageAck(message, [&server] { return server.NextEnvelopeUuid(); });
            });
        } else if (ok) {
            server_.SetTextReply("training-usage", nullptr);
        }
    } else if (command == "nades-data") {
        NadesDataAnswer answer;
        // Parsing ends before SetTextReply is called, so a mistyped command leaves the answer
        // installed earlier at work. The other nades commands keep the same order.
        if (!ParseNadesDataCommand(rest, answer, error)) {
            diagnostics_ << "desk: " << EscapeLine(error) << '\n';
            return Outcome::kFailed;
        }
        // Silence here means having no handler at all. The other nades commands install one even
        // when silent, because theirs also prints the arriving request.
        if (answer.mode == NadesDataAnswer::Mode::kSilent) {
            server_.SetTextReply(kNadesDataReply, nullptr);
        } else {
            // The handler owns its copy of the answer and gives the same one to each request until
            // another command replaces it.
            server_.SetTextReply(kNadesDataReply, [&server = server_, answer = std::move(answer)](
                                                      std::string_view message) {
                std::optional<std::string> response = BuildNadesDataResponse(
                    message, answer, [&server] { return server.NextEnvelopeUuid(); });
                // Lineups are noted only when a response with data was really built; a refusal, or
                // a text that is no lineup request, notes nothing.
                if (response && answer.mode == NadesDataAnswer::Mode::kData) {
                    server.NoteServedLineups(answer.data);
                }
                return response;
            });
        }
    } else if (command == "nades-debug") {
        NadesDebugAnswer answer;
        if (!ParseNadesDebugCommand(rest, answer, error)) {
            diagnostics_ << "desk: " << EscapeLine(error) << '\n';
            return Outcome::kFailed;
        }
        server_.SetTextReply(kNadesDebugReply, [&server = server_, answer = std::move(answer)](
                                                   std::string_view message) {
            const std::optional<NadesDebugExportRequest> request =
                ReadNadesDebugExportRequest(message);
            if (!request) {
                // The type is spelled out because a lambda with no declared return type needs the
                // same type from each return; std::nullopt would not match the optional returned
                // below.
                return std::optional<std::string>();
            }
            // Printed before the answer is built, so the arrival shows for a silent answer as
            // well.
            server.Print("[desk] nades-debug-export-request requestId=" +
                         (request->requestId ? EscapeLine(*request->requestId) : "-") +
                         " sample=" + (request->sampleDocument ? "yes" : "no"));
            return BuildNadesDebugExportResponse(*request, answer,
                                                 [&server] { return server.NextEnvelopeUuid(); });
        });
    } else if (command == "nades-capture") {
        NadesCaptureAnswer answer;
        if (!ParseNadesCaptureCommand(rest, answer, error)) {
            diagnostics_ << "desk: " << EscapeLine(error) << '\n';
            return Outcome::kFailed;
        }
        server_.SetTextReply(kNadesCaptureReply, [&server = server_, answer = std::move(answer)](
                                                     std::string_view message) {
            const std::optional<NadesCaptureSaveRequest> request =
                ReadNadesCaptureSaveRequest(message);
            if (!request) {
                return std::optional<std::string>();
            }
            server.Print("[desk] nades-coordinate-capture-save-request requestId=" +
                         ArrivalText(request->requestId) +
                         " positionId=" + ArrivalText(request->positionId) +
                         " generation=" + ArrivalNumber(request->generation));
            // The stamp is made anew for each request from the clock at that moment, not from when
            // the command was given. It is computed for a silent or failing answer too, which then
            // leaves it out.
            return BuildNadesCaptureSaveResponse(*request, answer,
                                                 FormatRevisionStamp(os::WallNowMs()),
                                                 [&server] { return server.NextEnvelopeUuid(); });
        });
    } else if (command == "nades-bookmark") {
        NadesBookmarkAnswer answer;
        if (!ParseNadesBookmarkCommand(rest, answer, error)) {
            diagnostics_ << "desk: " << EscapeLine(error) << '\n';
            return Outcome::kFailed;
        }
        server_.SetTextReply(kNadesBookmarkReply, [&server = server_, answer = std::move(answer)](
                                                      std::string_view message) {
            const std::optional<NadesBookmarkRequest> request = ReadNadesBookmarkRequest(message);
            if (!request) {
                return std::optional<std::string>();
            }
            // The two generations are not printed; they appear only in the response, which echoes
            // them.
            server.Print(
                "[desk] nades-pro-bookmark-request requestId=" + ArrivalText(request->requestId) +
                " positionId=" + ArrivalText(request->positionId) +
                " action=" + ArrivalText(request->action));
            return BuildNadesBookmarkResponse(*request, answer,
                                              [&server] { return server.NextEnvelopeUuid(); });
        });
    } else if (command == "nades-replays") {
        NadesReplaysAnswer answer;
        std::optional<AddedReplay> added;
        std::string document;
        // The file is read only after the words parsed and before the store is touched, so a
        // failed add changes neither the kept documents nor the installed answer.
        if (!ParseNadesReplaysCommand(rest, answer, added, error) ||
            (added && !ReadNadesReplayFile(added->file, document, error))) {
            diagnostics_ << "desk: " << EscapeLine(error) << '\n';
            return Outcome::kFailed;
        }
        // keep, fail and silent start with nothing kept; add keeps what a keep or add kept.
        std::shared_ptr<KeptReplays> kept = added ? server_.Replays() : nullptr;
        // Also reached by an add when the server has no store, as after "fail" or "silent", which
        // set none. The handler below locks the store in all modes, so it must never be null.
        if (!kept) {
            kept = std::make_shared<KeptReplays>();
        }
        if (added) {
            // An add can get the very store that the installed handler is using, hence the lock.
            // It ends with this block, before the server is called again. Adding a name twice
            // replaces the first document.
            const std::lock_guard lock(kept->mutex);
            kept->documents.insert_or_assign(added->name, std::move(document));
        }
        // Must stay ahead of the handler's construction, which moves `kept` and `answer` away. The
        // server gets a second owner of the store, so that a later add can go on with it; for fail
        // and silent it gets null, while the handler still holds its own empty store.
        server_.SetReplays(answer.mode == NadesReplaysAnswer::Mode::kKeep ? kept : nullptr);
        server_.SetTextReply(kNadesReplaysReply, [&server = server_, answer = std::move(answer),
                                                  kept =
                                                      std::move(kept)](std::string_view message) {
            const std::optional<NadesReplayRequest> request = ReadNadesReplayRequest(message);
            if (!request) {
                return std::optional<std::string>();
            }
            const UuidSource uuids = [&server] { return server.NextEnvelopeUuid(); };
            const bool keep = answer.mode == NadesReplaysAnswer::Mode::kKeep;
            // Held until the response is built, because a load passes a pointer into the map, and
            // an add replacing that document meanwhile would change the text being read.
            const std::lock_guard lock(kept->mutex);
            if (request->kind == NadesReplayRequest::Kind::kSave) {
                server.Print(
                    "[desk] nades-replay-save-request requestId=" +
                    ArrivalText(request->requestId) + " name=" + ArrivalText(request->name) +
                    " map=" + ArrivalText(request->map) +
                    " cleanTail=" + (request->cleanTail ? "yes" : "no") +
                    " module=" + ArrivalText(request->module) +
                    " tickRate=" + ArrivalNumber(request->tickRate) + " bytes=" +
                    (request->recording ? std::to_string(request->recording->size()) : "-"));
                // Nothing is stored when the answer is fail or silent, or when the request has no
                // recording object. A save without a name goes under "recording" and so replaces
                // the previous nameless one.
                if (keep && request->recording) {
                    kept->documents.insert_or_assign(NadesReplayStoredName(*request),
                                                     *request->recording);
                }
                return BuildNadesReplaySaveResponse(*request, answer, uuids);
            }
            server.Print(
                "[desk] nades-replay-load-request requestId=" + ArrivalText(request->requestId) +
                " name=" + ArrivalText(request->name) + " map=" + ArrivalText(request->map) +
                " cloudAsset=" + (request->cloudAsset ? "yes" : "no"));
            // A load has no such fallback name: without a name it finds nothing, even if a
            // nameless save was kept. Asking for the name "recording" does find that save.
            const auto stored =
                request->name ? kept->documents.find(*request->name) : kept->documents.end();
            return BuildNadesReplayLoadResponse(
                *request, answer, stored != kept->documents.end() ? &stored->second : nullptr,
                uuids);
        });
    } else if (command == "answer-authoring") {
        // A first word that is no member ("name":value) names the operation to answer.
        std::string_view members = Trim(rest);
        std::string_view operation;
        // Members begin with a quote, so another first character marks an operation: `list
        // "success":true` gives the operation "list" and the member "success":true. With the quote
        // first, the operation stays empty and fits any request.
        if (!members.empty() && members.front() != '"') {
            operation = NextWord(members);
            members = Trim(members);
        }
        // Works on a copy of the events, so a request that arrives during the search is not
        // considered.
        const std::vector<DeskEvent> events = server_.Events();
        std::optional<SceneAuthoringRequest> request;
        // Goes from the newest event back and stops at the first match. Answering does not mark
        // the request, so repeating the command answers the same one again unless a newer match
        // has come in.
        for (auto event = events.rbegin(); event != events.rend() && !request; ++event) {
            if (event->kind != DeskEventKind::kText) {
                continue;
            }
            request = ReadSceneAuthoringRequest(event->text);
            // A request that carries no operation differs from any named one, so it is passed over
            // when an operation was given.
            if (request && !operation.empty() && request->operation != operation) {
                request.reset();
            }
        }
        if (!request) {
            diagnostics_ << "desk: answer-authoring: no scene-editor-authoring-request"
                         << (operation.empty() ? std::string()
                                               : " of operation " + EscapeLine(operation))
                         << " was received.\n";
            return Outcome::kFailed;
        }
        std::optional<std::string> response = BuildSceneAuthoringResponse(
            *request, members, [this] { return server_.NextEnvelopeUuid(); }, error);
        // Members that do not complete a JSON object end here with the builder's sentence, and
        // nothing is sent.
        if (!response) {
            diagnostics_ << "desk: " << EscapeLine(error) << '\n';
            return Outcome::kFailed;
        }
        ok = server_.SendText(std::move(*response));
    } else if (command == "wait-connected" || command == "wait-messages") {
        const std::string_view countText = NextWord(rest);
        // Only wait-connected has a default, of 1. A bare wait-messages leaves an empty text to
        // ParseNumber, gets no count and fails without waiting.
        const auto count = countText.empty() && command == "wait-connected"
                               ? std::optional<std::size_t>(1)
                               : ParseNumber<std::size_t>(countText);
        const DeskEventKind kind =
            command == "wait-connected" ? DeskEventKind::kConnected : DeskEventKind::kText;
        ok = count && server_.WaitForCount(kind, *count, waitLimit_);
    } else {
        diagnostics_ << "desk: unknown command: " << EscapeLine(command) << '\n';
        return Outcome::kFailed;
    }
    // Shared end of the commands that only report success or failure; it repeats the whole line,
    // since they have no sentence of their own. Branches with a more exact message have already
    // returned.
    if (!ok) {
        diagnostics_ << "desk: command failed: " << EscapeLine(Trim(line)) << '\n';
        return Outcome::kFailed;
    }
    return Outcome::kContinue;
}

}  // namespace vorelix::sim::desk
