/*
 * Carries out the commands of vorelix_throw: generate prints a made-up throw as a debug sample
 * document, while analyze and check read a document from disk. Those two share
 * ReadAnalysedDocument, which runs the analysis again because the document reader leaves it as
 * constructed. From there analyze prints the labels and reasons, and check writes the document
 * anew and compares it with the file's text. Results and refusals both go to the output stream;
 * the error stream is handed on for wrong arguments.
 */
#include "sim/throws/throw_program.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "nades/analysis/debug_sample_document.h"
#include "nades/analysis/throw_technique_analysis.h"
#include "os/file_write.h"
#include "runtime/console_safe_text.h"
#include "sim/cli/host_program.h"
#include "sim/throws/debug_sample_reader.h"
#include "sim/throws/throw_generator.h"

namespace vorelix::sim::throws {
namespace {

namespace fs = std::filesystem;

// A document of 1024 samples is about 1.5 MiB; this leaves room for hand-written ones.
constexpr std::uint64_t kDocumentFileMaxBytes = 64ull << 20;

void WriteUsage(std::ostream& stream) {
    stream << "usage: vorelix_throw COMMAND\n"
              "  generate KIND [batched]\n"
              "  analyze FILE\n"
              "  check FILE\n"
              "KIND standing, crouching, jump, w-tap, walk-step, run-step, continuous-run or\n"
              "fall; batched delivers two commands per engine tick. FILE a Nades debug sample\n"
              "document. Exit status: 0 done (check: same), 1 the check differs or FILE was\n"
              "refused (\"[throw] error: \" and the sentence), 2 wrong arguments.\n";
}

int UsageError(std::ostream& err, std::string_view reason) {
    return HostProgramUsageError(err, reason, &WriteUsage);
}

// Returns the failure status so that a caller can report and leave in one statement. The sentence
// can hold a path from the command line, hence the pass through ConsoleSafeText.
int Failed(std::ostream& out, std::string_view sentence) {
    out << "[throw] error: " << runtime::ConsoleSafeText(sentence) << '\n';
    return kThrowExitFailed;
}

bool ReadDocumentFile(const fs::path& path, std::string& text, std::string& error) {
    switch (os::ReadRegularFile(path, kDocumentFileMaxBytes, text)) {
        case os::FileReadResult::kRead:
            return true;
        case os::FileReadResult::kNotRegularFile:
            error = "Document file is missing or not a regular file: " + path.string() + ".";
            return false;
        case os::FileReadResult::kSizeOutOfRange:
            // The 64 MiB in this sentence repeats kDocumentFileMaxBytes (64 << 20 = 67,108,864
            // bytes), so the two must change together.
            error = "Document file is empty or larger than 64 MiB: " + path.string() + ".";
            return false;
        default:
            error = "Document file could not be read: " + path.string() + ".";
            return false;
    }
}

// FILE's text and the export input it holds, with the analysis run again on its samples.
bool ReadAnalysedDocument(std::string_view file, std::string& text,
                          nades::NadesDebugSampleInput& input, std::string& error) {
    // The || stops at the first fault: a file that could not be read is not parsed, and error
    // keeps the sentence about the file.
    if (!ReadDocumentFile(fs::path(std::string(file)), text, error) ||
        !ReadNadesDebugSample(text, input, error)) {
        return false;
    }
    // An absent creation time reaches the analysis as NaN, while input.creationTime itself stays
    // empty for check to write back.
    const double creationTime =
        input.creationTime.value_or(std::numeric_limits<double>::quiet_NaN());
    input.analysis =
        nades::AnalyzeThrowTechnique(input.samples, creationTime, input.analysisOptions);
    return true;
}

// Commas without spaces keep the list one word on the console: jump and fall would give
// "jump,fall".
std::string JoinOrNone(const std::vector<std::string>& texts) {
    if (texts.empty()) {
        return "none";
    }
    std::string joined;
    for (const std::string& text : texts) {
        joined += joined.empty() ? "" : ",";
        joined += text;
    }
    return joined;
}

int RunGenerate(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty() || arguments.size() > 2 ||
        (arguments.size() == 2 && arguments[1] != "batched")) {
        return UsageError(err, "generate takes KIND and, for two commands per tick, batched.");
    }
    const std::optional<ThrowKind> kind = FindThrowKind(arguments[0]);
    if (!kind) {
        return UsageError(err, "unknown KIND '" + std::string(arguments[0]) + "'.");
    }
    ThrowGeneratorOptions options;
    // The check above lets a second argument through only if it is "batched", so the count alone
    // decides.
    options.batched = arguments.size() == 2;
    const nades::NadesDebugSampleInput input =
        MakeThrowDocumentInput(*kind, GenerateThrow(*kind, options));
    std::string document;
    std::string error;
    // The document is built whole before anything is printed, so a refusal leaves no partial
    // document on the output.
    if (!nades::SerializeNadesDebugSample(input, document, error)) {
        return Failed(out, error);
    }
    out << document;
    return kThrowExitOk;
}

int RunAnalyze(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
    if (arguments.size() != 1) {
        return UsageError(err, "analyze takes FILE.");
    }
    std::string text;
    nades::NadesDebugSampleInput input;
    std::string error;
    if (!ReadAnalysedDocument(arguments[0], text, input, error)) {
        return Failed(out, error);
    }
    // The labels and reasons are the analysis' own kebab-case words.
    const nades::ThrowTechniqueAnalysis& analysis = input.analysis;
    // An empty step candidate prints as "none", so its key still has a value.
    out << "[throw] analysis version=" << analysis.version << " movement=" << analysis.movement
        << " airAction=" << analysis.airAction << " posture=" << analysis.posture
        << " motionPattern=" << analysis.motionPattern
        << " needJump=" << (analysis.needJump ? "true" : "false")
        << " mouseButton=" << analysis.mouseButton << " stepCandidate="
        << (analysis.stepCandidate.empty() ? std::string("none") : analysis.stepCandidate) << '\n';
    out << "[throw] reasons " << JoinOrNone(analysis.reasons) << '\n';
    return kThrowExitOk;
}

int RunCheck(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
    if (arguments.size() != 1) {
        return UsageError(err, "check takes FILE.");
    }
    std::string text;
    nades::NadesDebugSampleInput input;
    std::string error;
    if (!ReadAnalysedDocument(arguments[0], text, input, error)) {
        return Failed(out, error);
    }
    std::string document;
    // The new document carries the analysis just run, while text still holds the result stored in
    // the file. A changed analysis therefore shows up as a difference, and so does mere spacing.
    if (!nades::SerializeNadesDebugSample(input, document, error)) {
        return Failed(out, error);
    }
    if (document == text) {
        out << "[throw] check same\n";
        return kThrowExitOk;
    }
    // The four-iterator form stops at the end of the shorter text. If one is a prefix of the
    // other, the offset is the shorter length: "abc" against "abcd" gives 3, counted from 0.
    const auto differs = std::mismatch(document.begin(), document.end(), text.begin(), text.end());
    out << "[throw] check differs at byte " << (differs.first - document.begin()) << '\n';
    return kThrowExitFailed;
}

}  // namespace

int RunThrowProgram(std::span<const std::string_view> arguments, std::ostream& out,
                    std::ostream& err) {
    // The handlers read arguments[0] as their own first operand, so rest must begin after the
    // command's name. The lambdas hold the streams by reference, so the table must not outlive
    // this call.
    const HostProgramCommand commands[] = {
        {"generate",
         [&](std::span<const std::string_view> rest) { return RunGenerate(rest, out, err); }},
        {"analyze",
         [&](std::span<const std::string_view> rest) { return RunAnalyze(rest, out, err); }},
        {"check", [&](std::span<const std::string_view> rest) { return RunCheck(rest, out, err); }},
    };
    return RunHostProgramCommand(arguments, commands, out, err, &WriteUsage);
}

}  // namespace vorelix::sim::throws
