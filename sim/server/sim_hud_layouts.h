#pragma once
// SimHudLayouts: server.dll's per-player functions of Panorama custom HUD layouts in the
// simulation (sdk/custom_hud_layout.h). The images' functions run their audited prologue and
// hand their arguments to the bodies bound here (serving the live one), which record each call
// (the layout's entity handle, the slot, panel, texts and flag exactly as passed) and show it to
// the observer as a "[sim] hud-layout ..." line. The game's own drawing is not simulated.
// Layout entities are the game's entities of the designer name kDesignerName, made and removed
// through its entity life cycle (SimEntityLifecycle), which knows the newest live one.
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

class SimHudLayouts {
  public:
    static constexpr std::string_view kDesignerName = "custom_hud_layout";

    static void BindImports(game::GameImportTable& imports);

    SimHudLayouts() = default;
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

    BoundedRecords<HudLayoutCall> calls_;
    std::function<void(const HudLayoutCall&)> observer_;
    game::ImportTarget<SimHudLayouts> imports_{*this, "Another custom HUD layout game is running."};
};

}  // namespace vorelix::sim::server
