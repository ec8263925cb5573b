// Custom HUD: a client clicks a button of a Panorama layout, as its game client sends it, and
// what the plug-in left on a client's layouts, panel by panel.
#include "sim/program/script_command.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/entity_system.h"
#include "sim/server/sim_hud_layouts.h"

namespace vorelix::sim::program {
namespace {

constexpr std::string_view kFilterMessagePattern =
    "engine2.INetworkMessageProcessingPreFilter.FilterMessage";

// False with a sentence when this build's FilterMessage could not run.
bool FilterRuns(ScriptSession& session, std::string_view command, std::string& error) {
    if (session.World().engine.PatternBroken(kFilterMessagePattern)) {
        // The variant breaks the function's own code: the engine could not run it.
        error = std::string(command) +
                " cannot run: this build's FilterMessage has its pattern broken.";
        return false;
    }
    return true;
}

// Each message the engine's own FilterMessage handled since `before`, as a "[sim]" line.
void PrintFiltered(ScriptSession& session, std::size_t before) {
    const auto& filtered = session.World().engine.ClientMessages().Filtered();
    std::string text;
    for (std::size_t i = before; i < filtered.size(); ++i) {
        text += "[sim] client message id=" + std::to_string(filtered[i].id) +
                " slot=" + std::to_string(filtered[i].slot) + " reached the engine\n";
    }
    if (text.empty()) {
        text = "[sim] client message did not reach the engine\n";
    }
    session.Print(text);
}

bool ParseBytes(std::string_view hex, std::string& bytes, std::string& error) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    if (hex.size() % 2 != 0) {
        error = "hudclickraw needs an even number of hex digits, not \"" + std::string(hex) + "\".";
        return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            error = "hudclickraw needs hex digits, not \"" + std::string(hex) + "\".";
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// The network handle of `handle`: its 14-bit entity index with its 10-bit serial above.
// False for an index the 14 bits cannot hold.
bool PackedHandle(std::uint32_t handle, std::uint32_t* packed) {
    constexpr std::uint32_t kPackedIndexMask = 0x3FFF;
    const std::uint32_t index = handle & sdk::kEntityIndexMask;
    if (index > kPackedIndexMask) {
        return false;
    }
    *packed = index | (((handle >> 15) & 0x3FF) << 14);
    return true;
}

// "latest" (the newest live layout entity) or a number.
bool ParseLayout(ScriptSession& session, std::string_view text, std::uint32_t* packed,
                 std::string& error) {
    if (text != "latest") {
        if (!ParseWholeNumber(text, packed)) {
            error = "hudclick needs a packed layout handle number or \"latest\", not \"" +
                    std::string(text) + "\".";
            return false;
        }
        return true;
    }
    const std::uint32_t layout =
        session.World().engine.EntityLifecycle().Newest(server::SimHudLayouts::kDesignerName);
    if (layout == sdk::kInvalidEntityHandle) {
        error = "hudclick latest found no live custom HUD layout entity.";
        return false;
    }
    if (!PackedHandle(layout, packed)) {
        error = "hudclick latest cannot pack the newest layout's handle " + std::to_string(layout) +
                ": its index needs more than 14 bits.";
        return false;
    }
    return true;
}

// SLOT PACKED|latest BUTTON [wrapped]
bool HudClick(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = 0;
    std::uint32_t packed = 0;
    if (!ParseClientSlot(session, "hudclick", arguments[0], &slot, error)) {
        return false;
    }
    const bool wrapped = arguments.size() > 3;
    if (wrapped && arguments[3] != "wrapped") {
        error = "hudclick takes \"wrapped\" last, not \"" + std::string(arguments[3]) + "\".";
        return false;
    }
    if (!ParseLayout(session, arguments[1], &packed, error) ||
        !FilterRuns(session, "hudclick", error)) {
        return false;
    }
    auto& messages = session.World().engine.ClientMessages();
    const std::size_t before = messages.Filtered().size();
    messages.SendClick(slot, packed, arguments[2], wrapped);
    PrintFiltered(session, before);
    return true;
}

// SLOT HEX
bool HudClickRaw(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = 0;
    std::string bytes;
    if (!ParseClientSlot(session, "hudclickraw", arguments[0], &slot, error) ||
        !ParseBytes(arguments[1], bytes, error) || !FilterRuns(session, "hudclickraw", error)) {
        return false;
    }
    auto& messages = session.World().engine.ClientMessages();
    const std::size_t before = messages.Filtered().size();
    messages.SendWrappedBytes(slot, bytes);
    PrintFiltered(session, before);
    return true;
}

// SLOT [PANEL]
bool HudView(ScriptSession& session, const ScriptArguments& arguments, std::string& error) {
    std::int32_t slot = 0;
    if (!ParseClientSlot(session, "hudview", arguments[0], &slot, error)) {
        return false;
    }
    std::string text;
    for (const server::HudPanelState* state : session.World().engine.HudLayouts().Panels()) {
        if (state->slot == slot && (arguments.size() < 2 || state->panel == arguments[1])) {
            text += state->Line();
        }
    }
    if (text.empty()) {
        text = "[sim] hudview slot=" + std::to_string(slot) + ": none\n";
    }
    session.Print(text);
    return true;
}

}  // namespace

std::span<const ScriptCommand> HudCommands() {
    static constexpr std::array kRows = {
        ScriptCommand{
            "hudclick", "SLOT PACKED|latest BUTTON [wrapped]",
            "The client in SLOT clicks BUTTON on the custom HUD layout of network handle PACKED "
            "(its 14-bit entity index with the 10-bit serial above; 16777215 names none), or with "
            "\"latest\" on the live custom_hud_layout entity the game made last (an error when "
            "none lives): message 390, or with \"wrapped\" serialized into message 72. It passes "
            "engine2's FilterMessage, where the plug-in's hook sees it; \"[sim] client message\" "
            "shows it reached the engine's own function.",
            3, 4, &HudClick},
        ScriptCommand{
            "hudclickraw", "SLOT HEX",
            "The client in SLOT sends message 72 with msg_type 390 and the bytes HEX (pairs of "
            "hex digits) as its msg_data, through FilterMessage like hudclick.",
            2, 2, &HudClickRaw},
        ScriptCommand{
            "hudview", "SLOT [PANEL]",
            "What the plug-in left on the custom HUD layouts of the client in SLOT: a \"[sim] "
            "hudview entity=E slot=S panel=\"P\" text=\"T\" classes=A,B\" line per panel of "
            "each live layout, in the order the plug-in first named the panel, with the dialog "
            "variable \"text\" last set and the classes on in the order they were set (\"-\" for "
            "no text, no classes; panel and text quoted as the hud-layout lines quote them). With "
            "PANEL only that panel's line; \"[sim] hudview slot=S: none\" when no panel matches.",
            1, 2, &HudView},
    };
    return kRows;
}

}  // namespace vorelix::sim::program
