#include "sim/server/sim_hud_layouts.h"

#include "sdk/entity_system.h"

namespace vorelix::sim::server {
namespace {

SimHudLayouts* LiveHudLayouts() noexcept {
    return game::ImportTarget<SimHudLayouts>::Current();
}

std::uint32_t HandleOf(const void* entity) {
    const sdk::EntityIdentity* identity =
        entity != nullptr ? static_cast<const sdk::EntityInstance*>(entity)->identity : nullptr;
    return identity != nullptr ? identity->handle : 0xFFFFFFFF;
}

std::string TextOf(const sdk::EngineString& text) {
    return text.text != nullptr ? std::string(text.text) : std::string();
}

// Bytes outside printable ASCII, quotes and backslashes as \xNN, in double quotes.
std::string Quoted(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
            quoted += "\\x";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

std::string HudLayoutCall::Line() const {
    std::string line = "[sim] hud-layout ";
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

void SimHudLayouts::Record(HudLayoutCall call) {
    const HudLayoutCall& recorded = calls_.Emplace(std::move(call));
    if (observer_) {
        observer_(recorded);
    }
}

}  // namespace vorelix::sim::server
