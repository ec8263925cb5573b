#pragma once
// A custom HUD layout held to what the code pushed into it: every panel a text or class went to
// is in the layout file, each text panel binds the dialog variable "text" and never shows an
// untranslated key, and every class pushed has a style in the style sheet. The module tests call
// it after driving their HUD through its states.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/server/sim_hud_layouts.h"
#include "unit/golden_file.h"

namespace vorelix::testing {

// The tag that carries `id="<panel>"` in `layout`, or empty.
inline std::string PanoramaTagOf(const std::string& layout, std::string_view panel) {
    const std::size_t at = layout.find("id=\"" + std::string(panel) + "\"");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t open = layout.rfind('<', at);
    return layout.substr(open, layout.find('>', at) - open + 1);
}

// What the calls named: the panels and classes, and the layout's text for further checks.
struct HudLayoutContract {
    std::set<std::string> panels;
    std::set<std::string> classes;
    std::string layout;
};

// Checks `calls` against the layout `layout_file` and the style sheet `style_file`; a text that
// begins with `key_prefix` is a key the bundle did not translate.
inline HudLayoutContract ExpectHudLayoutContract(
    const std::vector<sim::server::HudLayoutCall>& calls, const std::string& layout_file,
    const std::string& style_file, std::string_view key_prefix) {
    HudLayoutContract contract;
    contract.layout = ReadWholeFile(layout_file);
    const std::string style = ReadWholeFile(style_file);
    EXPECT_FALSE(contract.layout.empty()) << layout_file;
    EXPECT_FALSE(style.empty()) << style_file;
    for (const sim::server::HudLayoutCall& call : calls) {
        if (call.kind == sim::server::HudLayoutCallKind::kInputCapture) {
            continue;
        }
        contract.panels.insert(call.panel);
        const std::string tag = PanoramaTagOf(contract.layout, call.panel);
        EXPECT_FALSE(tag.empty()) << call.panel;
        if (call.kind == sim::server::HudLayoutCallKind::kDialogVariable) {
            EXPECT_EQ(call.name, "text");
            EXPECT_NE(tag.find("{s:text}"), std::string::npos) << tag;
            EXPECT_FALSE(call.value.starts_with(key_prefix)) << call.value;
        } else {
            contract.classes.insert(call.name);
        }
    }
    for (const std::string& name : contract.classes) {
        EXPECT_NE(style.find("." + name + " {"), std::string::npos) << name;
    }
    return contract;
}

}  // namespace vorelix::testing
