// The plug-in's life: the desk it links to (and the desk's commands), Load, AllPluginsLoaded,
// Unload, its status block, and the end of the script with its exit code.
#include "sim/program/script_command.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>

#include "bridge/envelope.h"
#include "sim/desk/desk_script.h"
#include "sim/program/escaped_text.h"
#include "sim/program/status_block_text.h"

namespace vorelix::sim::program {
namespace {

// Used as the upper argument bound of the desk row, so a desk line may have as many words as it
// needs; being the largest std::size_t, no argument count can exceed it.
constexpr std::size_t kAnyCount = std::numeric_limits<std::size_t>::max();

// Turns the criticality byte of a capability record into the word status prints. A byte above 2
// gives "invalid" instead of an error, so one odd record does not stop the rest of the listing.
std::string_view CriticalityName(std::uint8_t criticality) {
    switch (criticality) {
        case 0:
            return "required";
        case 1:
            return "business";
        case 2:
            return "optional";
        default:
            return "invalid";
    }
}

// Works like CriticalityName for the state byte. Here 0 is a proper value, "unknown", and is kept
// apart from "invalid", which stands for a byte above 2.
std::string_view StateName(std::uint8_t state) {
    switch (state) {
        case 0:
            return "unknown";
        case 1:
            return "available";
        case 2:
            return "unavailable";
        default:
            return "invalid";
    }
}

// Pads to the full 16 digits so that words line up under each other: 255 becomes
// 0x00000000000000ff. The buffer is exactly 2 characters of prefix, 16 digits and the terminating
// zero, so a longer format needs a larger array.
std::string Hex64(std::uint64_t value) {
    char text[19];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

// What `status` prints of a text: escaped, and "none" when empty.
std::string ShownText(std::string_view text) {
    // Without the word for an empty text, a line of key=value pairs would show a key with nothing
    // after the equals sign.
    return text.empty() ? "none" : EscapedText(text);
}

std::string_view YesText(bool value) {
    return value ? "true" : "false";
}

// The training session's two lines: the coordinator, then the modules and the publisher.
std::string TrainingLines(const host::TrainingView& view) {
    const auto count = [](std::uint64_t value) { return std::to_string(value); };
    // Both lines are built as one string with a newline in the middle and one at the end, so the
    // caller appends the result as it is. The view's texts go through ShownText, its numbers
    // through count. The parentheses around the publisher choice are needed, because + binds
    // tighter than ?:.
    return "[sim] training ready=" + std::string(YesText(view.ready)) +
           " phase=" + ShownText(view.phase) + " module=" + ShownText(view.module) +
           " map=" + ShownText(view.map) + " mapGeneration=" + count(view.mapGeneration) +
           " sessionGeneration=" + count(view.sessionGeneration) + " starts=" + count(view.starts) +
           " reconfigures=" + count(view.reconfigures) + " stops=" + count(view.stops) +
           " mapChangeStops=" + count(view.mapChangeStops) + " failures=" + count(view.failures) +
           " lastError=" + ShownText(view.lastErrorCode) +
           "\n[sim] training modules=" + ShownText(view.modules) +
           " publisher=" + (view.publisherReady ? "ready" : "not-ready") +
           " started=" + count(view.started) + " progress=" + count(view.progress) +
           " completed=" + count(view.completed) + " errors=" + count(view.errors) +
           " publishFailures=" + count(view.publishFailures) + "\n";
}

// A warning for `desk send TEXT` when TEXT is no envelope the plug-in accepts, or empty. The
// text is still sent: the plug-in's refusal is worth seeing too.
std::string SendWarning(const ScriptArguments& arguments) {
    // front() needs at least one argument. RunDeskLine is the caller, and StartDesk enters that
    // only with a non-empty list.
    if (arguments.front() != "send") {
        return {};
    }
    // A bare "send" has no argument 1, so the empty text is what gets parsed.
    const std::string_view text = arguments.size() > 1 ? ArgumentText(arguments, 1) : "";
    bridge::Envelope envelope;
    std::string reason;
    // Parse is used only as a test: the envelope it fills is dropped, and just the reason of a
    // failure goes into the warning.
    if (bridge::Envelope::Parse(text, envelope, reason)) {
        return {};
    }
    return "[sim] warning: desk send: not an envelope, the plug-in will refuse it: " +
           EscapedText(reason) +
           " An envelope is a JSON object with a non-empty string member \"name\": desk send "
           "{\"name\":\"NAME\",\"payload\":{...}}; desk start-training MODULE MAP and the "
           "desk's other message commands build one.\n";
}

// One line of the desk's command language on the running desk; a line the desk refuses or
// fails is a script error with the desk's own sentence.
bool RunDeskLine(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    // This check comes first because everything below uses the desk, and so that no warning is
    // printed for a line that cannot be sent at all.
    if (session.Desk() == nullptr) {
        error = "desk " + std::string(arguments.front()) +
                " needs the running desk: start it with desk alone first.";
        return false;
    }
    // The warning is printed before the line runs, so it stands above whatever the desk then
    // reports about the same text. It does not change the outcome: the line is run either way.
    if (const std::string warning = SendWarning(arguments); !warning.empty()) {
        session.Print(warning);
    }
    // A fresh stream and a fresh DeskScript serve each line, so the sentence read back below can
    // only come from this line. What lasts from one line to the next lives in the session's desk.
    std::ostringstream diagnostics;
    sim::desk::DeskScript script(session.Desk()->Desk(), diagnostics);
    // The arguments hold no leading "desk", so joining from index 0 gives the desk its own command
    // line: for "desk autoack on" they are "autoack" and "on".
    switch (script.Run(ArgumentText(arguments, 0))) {
        case sim::desk::DeskScript::Outcome::kContinue:
            return true;
        // Quit is valid in the desk's language but is turned into a script error here, and the
        // desk stays up.
        case sim::desk::DeskScript::Outcome::kQuit:
            error = "desk quit does not apply here: the desk runs until vorelix_sim ends.";
            return false;
        // Only this outcome leaves the switch; the other two have returned, so the code below
        // deals with a failed line alone.
        case sim::desk::DeskScript::Outcome::kFailed:
            break;
    }
    // The desk's sentence without its own prefix and newline.
    const std::string said = diagnostics.str();
    // The view points into the named string above. Viewing diagnostics.str() directly would leave
    // it pointing into a temporary that is already gone.
    std::string_view text = said;
    static constexpr std::string_view kPrefix = "desk: ";
    if (text.starts_with(kPrefix)) {
        text.remove_prefix(kPrefix.size());
    }
    // With the prefix and the newlines cut, "desk: no such file\n" becomes "no such file", and the
    // script error reads "the desk refused the line: no such file."
    while (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    error = "the desk refused the line: " + std::string(text);
    // Adds the full stop only where the desk's sentence lacks one, so the error does not end in
    // two.
    if (!error.ends_with('.')) {
        error += '.';
    }
    return false;
}

// Serves both forms of the command: with arguments it passes the line to the running desk, alone
// it starts one. Returning false with error filled marks a script error, as in the other handlers
// here.
bool StartDesk(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    if (!arguments.empty()) {
        return RunDeskLine(session, arguments, error);
    }
    if (session.Desk() != nullptr) {
        error = "the desk is already running.";
        return false;
    }
    // The install is a pointer that may be null. It is dereferenced for Start and again for the
    // printed path, so this check has to stay ahead of both.
    if (session.World().install == nullptr) {
        error = "desk needs an installed plug-in to write its configuration into.";
        return false;
    }
    std::string start_error;
    // The result is stored before it is checked. That loses nothing, because the check above made
    // sure no desk was held; a failed start just leaves Desk() null. The callback keeps a
    // reference to the session, so the desk must not outlive it.
    session.SetDesk(DeskStandIn::Start(
        *session.World().install,
        [&session](std::string_view line) { session.PrintDeskLine(line); }, start_error));
    // Failure is judged by the missing desk, not by the error text, which serves only to explain
    // it.
    if (session.Desk() == nullptr) {
        error = "the desk did not start: " + start_error;
        return false;
    }
    session.Print("[sim] desk listening on " + session.Desk()->Endpoint() +
                  "; configuration written to " + session.World().install->ConfigPath().string() +
                  "\n");
    return true;
}

// The table allows at most one argument, so looking at the first is enough: none means a normal
// load, "late" a late one, and any other word is a script error.
bool Load(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    const bool late = !arguments.empty();
    if (late && arguments.front() != "late") {
        error = "load takes nothing or \"late\", not \"" + std::string(arguments.front()) + "\".";
        return false;
    }
    // Asked before loading, so that a second load in a script counts as a mistake in the script
    // and not as a refusal by the plug-in.
    if (session.World().host.IsLoaded()) {
        error = "the plug-in is already loaded.";
        return false;
    }
    std::string load_error;
    if (!session.World().host.Load(late, load_error)) {
        // The plug-in's refusal is an outcome to show, not a fault in the script.
        session.Print("[sim] load failed: " + EscapedText(load_error) + "\n");
    }
    return true;
}

// Needs no IsLoaded check of its own: the host's false answer is what becomes the script error.
bool AllPlugins(ScriptSession& session, const ScriptArguments&, std::string& error) {
    if (!session.World().host.AllPluginsLoaded()) {
        error = "allplugins needs a loaded plug-in.";
        return false;
    }
    return true;
}

// Makes the same distinction as Load: having nothing to unload is a script error, while an unload
// that fails is printed and the script goes on.
bool Unload(ScriptSession& session, const ScriptArguments&, std::string& error) {
    if (!session.World().host.IsLoaded()) {
        error = "unload needs a loaded plug-in.";
        return false;
    }
    std::string unload_error;
    if (!session.World().host.Unload(unload_error)) {
        session.Print("[sim] unload failed: " + EscapedText(unload_error) + "\n");
    }
    return true;
}

// Collects the whole report in one string and prints it in one call. A part that cannot be read
// becomes an "unavailable" line, and the command succeeds even then, which is why the error
// parameter has no name.
bool Status(ScriptSession& session, const ScriptArguments&, std::string&) {
    std::string text;
    host::StatusBlockSnapshot block;
    std::string read_error;
    if (!session.World().host.ReadStatusBlock(&block, read_error)) {
        text += "[sim] status block unavailable: " + read_error + "\n";
    } else {
        // An odd counter does not hold the words back. The notice goes above them, so the reader
        // knows they may mix old and new values.
        if (!block.consistent) {
            text += "[sim] status block was being written (sequence counter odd)\n";
        }
        // The raw words come before the decoded text, so a decoded value can be compared with the
        // bits it was read from.
        for (std::size_t i = 0; i < block.words.size(); ++i) {
            text += "[sim] status word " + std::to_string(i) + " = " + Hex64(block.words[i]) + "\n";
        }
        text += StatusBlockText(block);
    }
    std::vector<host::CapabilityView> capabilities;
    // Unlike an unreadable status block, this failure ends the report: what was gathered so far is
    // printed and the training lines are left out.
    if (!session.World().host.ReadCapabilities(&capabilities, read_error)) {
        text += "[sim] capabilities unavailable: " + read_error + "\n";
        session.Print(text);
        return true;
    }
    for (const host::CapabilityView& record : capabilities) {
        // The names come back as string views, which + does not join to a std::string here, hence
        // the explicit conversions.
        text += "[sim] capability name=" + record.name + " id=" + Hex64(record.id) +
                " criticality=" + std::string(CriticalityName(record.criticality)) +
                " state=" + std::string(StateName(record.state)) +
                " error=" + std::to_string(record.errorCode) + "\n";
    }
    host::TrainingView training;
    if (session.World().host.ReadTraining(&training, read_error)) {
        text += TrainingLines(training);
    } else {
        text += "[sim] training unavailable: " + read_error + "\n";
    }
    session.Print(text);
    return true;
}

// A module's status line as printed: the module writes it console-safe, so it is shown as it
// stands, except that a control byte (which a console-safe line never holds) is escaped \xNN so
// that no line can break or forge the printed one.
std::string WithoutControls(std::string_view line) {
    std::string shown;
    for (const char c : line) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
        // count as below 0x20 and be escaped. As unsigned, bytes from 0x80 up pass unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            // Holds the backslash, the x, two hex digits and the terminating zero; a newline comes
            // out as the four characters \x0A.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

// A training module's own status line, or "unavailable" when no plug-in is loaded or it has no
// line for that name.
bool Module(ScriptSession& session, const ScriptArguments& arguments, std::string&) {
    // front() relies on the module row, which demands exactly one argument. The name comes from
    // the script, so it is escaped before it is echoed.
    const std::string prefix = "[sim] module " + EscapedText(arguments.front());
    std::string line;
    std::string read_error;
    // IsLoaded is tested first, so ReadModule runs only with a plug-in loaded. Both failures print
    // the same line, and the text in read_error is not shown.
    if (!session.World().host.IsLoaded() ||
        !session.World().host.ReadModule(arguments.front(), &line, read_error)) {
        session.Print(prefix + " unavailable\n");
        return true;
    }
    session.Print(prefix + " " + WithoutControls(line) + "\n");
    return true;
}

bool Quit(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    int code = 0;
    // The range is looked at only after the parse succeeded. 0 and 255 are accepted; 256 and -1
    // are refused, and then no quit is requested.
    if (!arguments.empty() &&
        (!ParseWholeNumber(arguments.front(), &code) || code < 0 || code > 255)) {
        error = "quit takes an exit code from 0 to 255, not \"" + std::string(arguments.front()) +
                "\".";
        return false;
    }
    // An empty optional keeps "quit" apart from "quit 0": the first names no exit code, the second
    // asks for 0 whatever errors the script had.
    session.RequestQuit(arguments.empty() ? std::nullopt : std::optional<int>(code));
    return true;
}

}  // namespace

// The two numbers in each row are the fewest and the most arguments, and the handlers index their
// arguments on the strength of them: changing a bound means checking its handler too.
std::span<const ScriptCommand> PluginStartCommands() {
    // Static storage is required, because the function returns a span over this array; a plain
    // local would be gone by the time the caller reads it.
    static constexpr std::array kRows = {
        ScriptCommand{
            "desk", "[COMMAND...]",
            "Alone: starts the desktop stand-in on a loopback port and writes a matching "
            "vorelix-bridge.json into the plug-in's install; must come before allplugins, "
            "which reads the file. With COMMAND: runs that line of the desk's command language "
            "(vorelix_desk --help lists it: send TEXT, start-training MODULE MAP [MEMBER...], "
            "stop-training, autoack on|off, nades-data de_dust2.json, nades-data fail yes "
            "TEXT, nades-data silent, nades-debug saved PATH, nades-debug fail TEXT, "
            "nades-debug silent, nades-capture saved, nades-capture fail TEXT, nades-capture "
            "silent, nades-bookmark ok, nades-bookmark fail ERROR, nades-bookmark silent, "
            "nades-replays keep, nades-replays fail TEXT, nades-replays silent, nades-replays add "
            "NAME FILE, scene-editor-hotkeys PAYLOAD, answer-authoring [OPERATION] [MEMBER...], "
            "...) "
            "on the running desk; a line the desk refuses "
            "or cannot send is a script error.",
            0, kAnyCount, &StartDesk},
        ScriptCommand{
            "load", "[late]",
            "Loads the plug-in (Load); with \"late\" as a late load after the server started.", 0,
            1, &Load},
        ScriptCommand{"allplugins", "", "Tells the loaded plug-in that every plug-in is loaded.", 0,
                      0, &AllPlugins},
    };
    return kRows;
}

// Follows the same rules as PluginStartCommands for storage and bounds. The 1, 1 of module is what
// lets Module read its first argument without a check.
std::span<const ScriptCommand> PluginEndCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{"unload", "", "Unloads the plug-in (Unload).", 0, 0, &Unload},
        ScriptCommand{
            "status", "",
            "Prints the plug-in's status block, word by word and then decoded (state, last "
            "status code, operation, sequence counter), its capability records and its "
            "training session (coordinator, modules, event publisher).",
            0, 0, &Status},
        ScriptCommand{"module", "NAME",
                      "Prints the loaded plug-in's status line of the training module NAME (exact "
                      "case, e.g. PreAim): \"[sim] module NAME \" and the module's key=value "
                      "words (the drill modules' begin active=yes|no session=N, DevBotPool's "
                      "running=yes|no, DevSceneEditor's enabled=yes|no); \"[sim] module NAME "
                      "unavailable\" for a module without a line, an unknown name or no loaded "
                      "plug-in. Reads only.",
                      1, 1, &Module},
        ScriptCommand{"quit", "[CODE]",
                      "Stops the script here; with CODE (0 to 255), the run ends as usual and "
                      "then the program exits with CODE, whatever the script's errors.",
                      0, 1, &Quit},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
