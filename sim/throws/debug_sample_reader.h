#pragma once
// The reader of the Nades debug sample document ("vorelix.nades-debug-sample", version 1), for
// the tests and vorelix_throw only: the plug-in writes the document and never reads it.
//
// ReadNadesDebugSample turns a document back into the export input it was written from: the map,
// the expected mode, the creation time, the samples, the throw event, the analysis options and
// the interaction. The analysis ("actualResult") is not read back: it is what the analysis makes
// of the rest, and the callers run the analysis again.
//
// Every member the document format lists must be present with its type. The writer's null rules
// are undone: null for an optional value is absent; null for a plain number is NaN (the writer
// writes every non-finite number as null, so the text is the same when written again). The JSON
// reader holds numbers as doubles, so an integer must be whole and within its width, and a 64-bit
// one within 2^53 in magnitude, where a double still holds every integer exactly.
//
// Pure; any thread.

#include <string>
#include <string_view>

#include "nades/analysis/debug_sample_document.h"

namespace vorelix::sim::throws {

// True with `input` filled from `text` (its analysis left as constructed). False with the first
// fault as a sentence in `error` ("... is missing or not ..." naming the member's path, such as
// samples[3].position.x), and `input` unspecified.
bool ReadNadesDebugSample(std::string_view text, nades::NadesDebugSampleInput& input,
                          std::string& error);

}  // namespace vorelix::sim::throws
