#pragma once
// SimHudLayouts: server.dll's per-player functions of Panorama custom HUD layouts in the
// simulation (sdk/custom_hud_layout.h). The images' functions run their audited prologue and
// hand their arguments to the bodies bound here (serving the live one), which record each call
// (the layout's entity handle, the slot, panel, texts and flag exactly as passed) and show it to
// the observer as a "[sim] hud-layout ..." line. The game's own drawing is not simulated.
// Layout entities are the game's entities of the designer name kDesignerName, made and removed
// through its entity life cycle (SimEntityLifecycle), which knows the newest live one.
// Beside the calls it keeps what they left on each panel (HudPanelState): the last text and the
// classes on, per layout, slot and panel, for the layouts that still live.
//
// One at a time (the bound functions carry no context); game thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/custom_hud_layout.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"
#include "sim/server/bounded_records.h"

namespace vorelix::sim::server {

enum class HudLayoutCallKind { kDialogVariable, kHasClass, kInputCapture };

struct HudLayoutCall {
    HudLayoutCallKind kind = HudLayoutCallKind::kInputCapture;
    std::uint32_t entity = 0xFFFFFFFF;  // the layout's handle; -1 without an identity
    std::int32_t slot = -1;
    std::string panel;  // dialog variables and classes
    std::string name;   // the variable or class name
    std::string value;  // dialog variables
    bool on = false;    // classes and input capture

    bool operator==(const HudLayoutCall&) const = default;
    // "[sim] hud-layout ..." with a line break.
    std::string Line() const;
};

// What the calls left on one panel of one layout for one slot.
struct HudPanelState {
    std::uint32_t entity = 0xFFFFFFFF;
    std::int32_t slot = -1;
    std::string panel;
    std::string text;                  // the dialog variable "text" last set
    std::vector<std::string> classes;  // the classes on, in the order they were set

    // "[sim] hudview ..." with a line break: the panel and text quoted as HudLayoutCall::Line()
    // quotes them, "-" for an empty text and for no classes; the classes joined by commas,
    // each byte outside printable ASCII, a blank, comma, quote or backslash as \xNN.
    std::string Line() const;
};

class SimHudLayouts {
  public:
    static constexpr std::string_view kDesignerName = "custom_hud_layout";

    static void BindImports(game::GameImportTable& imports);

    // `is_live` tells whether a layout's handle names a live entity.
    explicit SimHudLayouts(std::function<bool(std::uint32_t handle)> is_live)
        : isLive_(std::move(is_live)) {}
    SimHudLayouts(const SimHudLayouts&) = delete;
    SimHudLayouts& operator=(const SimHudLayouts&) = delete;

    // Runs for each call, after it is recorded; empty: nothing runs.
    void SetObserver(std::function<void(const HudLayoutCall&)> observer) {
        observer_ = std::move(observer);
    }
    // The newest calls (bounded_records.h), oldest first.
    const std::vector<HudLayoutCall>& Calls() const noexcept { return calls_.Newest(); }
    const BoundedRecords<HudLayoutCall>& Records() const noexcept { return calls_; }
    void ClearRecords() { calls_.Clear(); }
    // The panels of the live layouts that a call setting the dialog variable "text" or a class
    // named, in the order each was first named. The calls without a layout entity leave none.
    std::vector<const HudPanelState*> Panels() const;

  private:
    static VORELIX_GAME_CALL void SetDialogVariable(void* layout, std::int32_t slot,
                                                    const sdk::EngineString* panel,
                                                    sdk::EngineString name,
                                                    sdk::EngineString value);
    static VORELIX_GAME_CALL void SetHasClass(void* layout, std::int32_t slot,
                                              const sdk::EngineString* panel,
                                              sdk::EngineString class_name, bool on);
    static VORELIX_GAME_CALL void SetInputCapture(void* layout, std::int32_t slot, bool on);
    void Record(HudLayoutCall call);
    // The panel state a "text" or class call changes; a new layout first lets those of the
    // layouts gone go, so that what is kept follows the living.
    void Apply(const HudLayoutCall& call);

    std::function<bool(std::uint32_t)> isLive_;
    BoundedRecords<HudLayoutCall> calls_;
    std::vector<HudPanelState> panels_;  // in the order first named
    std::function<void(const HudLayoutCall&)> observer_;
    game::ImportTarget<SimHudLayouts> imports_{*this, "Another custom HUD layout game is running."};
};

}  // namespace vorelix::sim::server
