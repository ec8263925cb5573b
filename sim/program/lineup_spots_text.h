#pragma once
// LineupSpotsText: the lines vorelix_sim's `lineups` prints of a Nades lineup document (the
// "data" of a "nades-data-response", as sim/desk/nades/ holds them), so that a person can walk
// the training player to a spot with `setpos`. A spot is one cluster of the document, numbered
// from 1 in its order; each of its lineups is one line:
//     spot 3 at 1100 0 64: Mid molotov (molotov)
// the spot's centre as the document gives it (at eye height: the spot's trigger stands on the
// ground 64 units below), the lineup's English name ("name" of its
// "translations" "en", else its "menuName" there, else its "id", else "?") and its grenade
// ("type"). Every text is in the console-safe form (EscapedText). Pure; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace vorelix::sim::program {

// The lines of `document`; false with a sentence in `error` when it is not a JSON object whose
// "clusters" is an array of objects, each with a "center" of three numbers x, y and z and an
// "items" array of objects.
bool LineupSpotsText(std::string_view document, std::vector<std::string>& lines,
                     std::string& error);

}  // namespace vorelix::sim::program
