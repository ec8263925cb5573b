/*
 * Turns calls of the custom HUD functions into records and into a running picture of each panel.
 * The bound functions carry no object, so each fetches the live SimHudLayouts, copies its raw
 * arguments into a HudLayoutCall and hands that to Record; with none live the call is dropped.
 * Record folds the call into the panel states, stores it and then tells the observer. Panels reads
 * those states back for the layouts that still live, and the Line functions print a call or a
 * state as one line of text.
 */
#include "sim/server/sim_hud_layouts.h"

#include <algorithm>

#include "sdk/entity_system.h"

namespace vorelix::sim::server {
namespace {

SimHudLayouts* LiveHudLayouts() noexcept {
    return game::ImportTarget<SimHudLayouts>::Current();
}

// A null entity and one without an identity both give 0xFFFFFFFF; such a call is still recorded,
// but Apply keeps no panel state for it.
std::uint32_t HandleOf(const void* entity) {
    const sdk::EntityIdentity* identity =
        entity != nullptr ? static_cast<const sdk::EntityInstance*>(entity)->identity : nullptr;
    return identity != nullptr ? identity->handle : 0xFFFFFFFF;
}

// Copies the characters, so a record does not depend on the caller's buffer. A null pointer
// becomes an empty string, because building a std::string from null is undefined.
std::string TextOf(const sdk::EngineString& text) {
    return text.text != nullptr ? std::string(text.text) : std::string();
}

// `text` with each byte outside printable ASCII, and each of `also`, as \xNN.
std::string HexEscaped(const std::string& text, std::string_view also) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and the shift below would
        // index outside kHex. As unsigned, 0xC3 splits into 12 and 3 and prints as \xc3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || also.find(c) != std::string_view::npos) {
            escaped += "\\x";
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xF];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Quotes and backslashes escaped too, in double quotes.
std::string Quoted(const std::string& text) {
    // With the quote as \x22 and the backslash as \x5c, the only bare quotes are the outer two,
    // and a backslash in the output can only begin an escape.
    return "\"" + HexEscaped(text, "\"\\") + "\"";
}

// A class name as one word of a comma-separated list.
std::string ClassWord(const std::string& name) {
    // A comma inside a name becomes \x2c, so splitting the list at its commas gives back the
    // separate names.
    return HexEscaped(name, " ,\"\\");
}

}  // namespace

std::string HudPanelState::Line() const {
    // An empty text prints as a bare hyphen, while a text that is itself a hyphen prints in
    // quotes, so the two can be told apart.
    std::string line = "[sim] hudview entity=" + std::to_string(entity) +
                       " slot=" + std::to_string(slot) + " panel=" + Quoted(panel) +
                       " text=" + (text.empty() ? "-" : Quoted(text)) + " classes=";
    if (classes.empty()) {
        line += "-";
    }
    for (std::size_t i = 0; i < classes.size(); ++i) {
        line += (i == 0 ? "" : ",") + ClassWord(classes[i]);
    }
    return line + "\n";
}

std::string HudLayoutCall::Line() const {
    std::string line = "[sim] hud-layout ";
    // The handle is unsigned, so a layout without an identity prints as entity=4294967295.
    const std::string head = "entity=" + std::to_string(entity) + " slot=" + std::to_string(slot);
    switch (kind) {
        case HudLayoutCallKind::kDialogVariable:
            line += "dialog-variable " + head + " panel=" + Quoted(panel) +
                    " name=" + Quoted(name) + " value=" + Quoted(value);
            break;
        case HudLayoutCallKind::kHasClass:
            line += "has-class " + head + " panel=" + Quoted(panel) + " class=" + Quoted(name) +
                    " on=" + (on ? "1" : "0");
            break;
        case HudLayoutCallKind::kInputCapture:
            line += "input-capture " + head + " on=" + (on ? "1" : "0");
            break;
    }
    return line + "\n";
}

void SimHudLayouts::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "CCSCustomHudLayout_SetDialogVariableStringForPlayer",
                 &SetDialogVariable);
    imports.Bind("server.dll", "CCSCustomHudLayout_SetHasClassForPlayer", &SetHasClass);
    imports.Bind("server.dll", "CCSCustomHudLayout_SetInputCaptureEnabled", &SetInputCapture);
}

// The panel comes by pointer and may be null, which is recorded as an empty panel name; name and
// value come by value. The flag has no meaning for this kind and stays false.
VORELIX_GAME_CALL void SimHudLayouts::SetDialogVariable(void* layout, std::int32_t slot,
                                                        const sdk::EngineString* panel,
                                                        sdk::EngineString name,
                                                        sdk::EngineString value) {
    if (SimHudLayouts* live = LiveHudLayouts()) {
        live->Record({HudLayoutCallKind::kDialogVariable, HandleOf(layout), slot,
                      panel != nullptr ? TextOf(*panel) : std::string(), TextOf(name),
                      TextOf(value), false});
    }
}

// The class name goes into the record's name field, where Apply looks for it; value stays empty.
VORELIX_GAME_CALL void SimHudLayouts::SetHasClass(void* layout, std::int32_t slot,
                                                  const sdk::EngineString* panel,
                                                  sdk::EngineString class_name, bool on) {
    if (SimHudLayouts* live = LiveHudLayouts()) {
        live->Record({HudLayoutCallKind::kHasClass,
                      HandleOf(layout),
                      slot,
                      panel != nullptr ? TextOf(*panel) : std::string(),
                      TextOf(class_name),
                      {},
                      on});
    }
}

VORELIX_GAME_CALL void SimHudLayouts::SetInputCapture(void* layout, std::int32_t slot, bool on) {
    if (SimHudLayouts* live = LiveHudLayouts()) {
        live->Record({HudLayoutCallKind::kInputCapture, HandleOf(layout), slot, {}, {}, {}, on});
    }
}

// Filters at the time of asking, since states of removed layouts can linger until Apply next meets
// a new layout. The pointers lead into panels_, so a later call that adds or drops a state can
// invalidate them.
std::vector<const HudPanelState*> SimHudLayouts::Panels() const {
    std::vector<const HudPanelState*> live;
    for (const HudPanelState& state : panels_) {
        if (isLive_(state.entity)) {
            live.push_back(&state);
        }
    }
    return live;
}

void SimHudLayouts::Apply(const HudLayoutCall& call) {
    // Only "text" is shown of the dialog variables.
    if (call.kind == HudLayoutCallKind::kInputCapture || call.entity == 0xFFFFFFFF ||
        (call.kind == HudLayoutCallKind::kDialogVariable && call.name != "text")) {
        return;
    }
    // Entity, slot and panel name together are the key, so the same panel shown to two slots has
    // two separate states.
    auto state = std::find_if(panels_.begin(), panels_.end(), [&call](const HudPanelState& s) {
        return s.entity == call.entity && s.slot == call.slot && s.panel == call.panel;
    });
    if (state == panels_.end()) {
        // The sweep over dead layouts runs only when a layout is seen for the first time, not for
        // each new panel or slot of a known one.
        const bool knownLayout =
            std::any_of(panels_.begin(), panels_.end(),
                        [&call](const HudPanelState& s) { return s.entity == call.entity; });
        if (!knownLayout) {
            std::erase_if(panels_, [this](const HudPanelState& s) { return !isLive_(s.entity); });
        }
        // The iterator is taken anew from the insertion, because the sweep and the insertion can
        // both invalidate the one found before. Even a call that turns a class off creates a state
        // here, with no classes.
        state = panels_.insert(panels_.end(),
                               HudPanelState{call.entity, call.slot, call.panel, {}, {}});
    }
    if (call.kind == HudLayoutCallKind::kDialogVariable) {
        state->text = call.value;
        return;
    }
    // The list holds each class once. Setting a class that is already on keeps its place, while
    // turning it off and on again moves it to the end: on a, on b, off a, on a leaves b, a.
    const auto on = std::find(state->classes.begin(), state->classes.end(), call.name);
    if (call.on && on == state->classes.end()) {
        state->classes.push_back(call.name);
    } else if (!call.on && on != state->classes.end()) {
        state->classes.erase(on);
    }
}

void SimHudLayouts::Record(HudLayoutCall call) {
    // Apply must come before the move below, which may leave the call's strings empty. It also
    // means that the observer already finds the panel states changed by this call.
    Apply(call);
    const HudLayoutCall& recorded = calls_.Emplace(std::move(call));
    if (observer_) {
        observer_(recorded);
    }
}

}  // namespace vorelix::sim::server
