#pragma once
// CenterPanelText: the lines a person reads of a centre panel's HTML, as vorelix_sim prints
// them in place of the HTML itself.
//
// The plug-in's menu panel has a fixed shape (ui/hud_html.h): a title line (with "[N/M]" when
// not every row fits), a rule, one line per visible row (the cursor's row marked with an arrow,
// the others indented, a disabled row greyed), a rule and an optional footer. Such a panel reads
//     Training [2/9]
//       > Switch training
//         Settings (disabled)
//       footer: Move: W/S | Select: E
// Any other HTML reads as its text with the tags removed, one line per "<br>", blank lines
// left out. Entities are decoded; every line is in the console-safe form (EscapedText), so no
// panel can break or forge a printed line. Pure; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace vorelix::sim::program {

// At least one line (an empty one for HTML that holds no text), without line ends.
std::vector<std::string> CenterPanelText(std::string_view html);

}  // namespace vorelix::sim::program
