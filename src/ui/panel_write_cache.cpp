/*
 * Remembers the texts and class states last sent to the panels of one layout and slot, and skips a
 * write that would repeat them. A write looks in the cache, sends through the HUD service if the
 * value differs, and stores it only once the send has succeeded. Open must come first; until then,
 * and after Close, writes are refused.
 */
#include "ui/panel_write_cache.h"

#include <exception>

#include "runtime/assign_error.h"
#include "ui/custom_hud_service.h"

namespace vorelix::ui {
namespace {

constexpr std::string_view kNoLayout = "Panel write cache has no open layout.";

}  // namespace

void PanelWriteCache::Open(CustomHudService& hud, entities::EntityHandle layout,
                           std::int32_t slot) noexcept {
    // Values remembered for an earlier layout or slot would otherwise suppress writes the new one
    // needs.
    Close();
    hud_ = &hud;
    layout_ = layout;
    slot_ = slot;
}

void PanelWriteCache::Close() noexcept {
    hud_ = nullptr;
    layout_ = entities::kNoEntityHandle;
    slot_ = -1;
    panels_.clear();
    writes_ = 0;
}

bool PanelWriteCache::WriteText(std::string_view panel_id, std::string_view value,
                                std::string& error) noexcept {
    error.clear();
    if (hud_ == nullptr) {
        runtime::AssignErrorView(error, kNoLayout);
        return false;
    }
    if (const PanelValues* cached = Find(panel_id);
        cached != nullptr && cached->hasText && cached->text == value) {
        return true;
    }
    if (!hud_->SetDialogVariable(layout_, slot_, panel_id, kTextVariable, value, error)) {
        return false;
    }
    // The text has been sent by now, so running out of memory here costs only a repeated send
    // later, and the write still succeeds.
    if (PanelValues* panel = FindOrAdd(panel_id); panel != nullptr) {
        try {
            panel->text.assign(value);
            // writes_ counts remembered values, not sends: "a" and then "b" on one panel leave it
            // at 1.
            writes_ += panel->hasText ? 0 : 1;
            panel->hasText = true;
        } catch (const std::exception&) {
            // Not remembered: the next write of this text is sent again.
            writes_ -= panel->hasText ? 1 : 0;
            // The stored text no longer matches what was sent, so it must not be used for
            // comparison.
            panel->hasText = false;
        }
    }
    return true;
}

bool PanelWriteCache::WriteClass(std::string_view panel_id, std::string_view class_name, bool on,
                                 std::string& error) noexcept {
    error.clear();
    if (hud_ == nullptr) {
        runtime::AssignErrorView(error, kNoLayout);
        return false;
    }
    if (const PanelValues* cached = Find(panel_id); cached != nullptr) {
        for (const ClassValue& known : cached->classes) {
            if (known.name == class_name) {
                if (known.on == on) {
                    return true;
                }
                // The class is known in the other state, so it has to be sent.
                break;
            }
        }
    }
    if (!hud_->SetHasClass(layout_, slot_, panel_id, class_name, on, error)) {
        return false;
    }
    if (PanelValues* panel = FindOrAdd(panel_id); panel != nullptr) {
        for (ClassValue& known : panel->classes) {
            if (known.name == class_name) {
                // An existing entry is changed in place and not counted again.
                known.on = on;
                return true;
            }
        }
        try {
            panel->classes.push_back(ClassValue{std::string(class_name), on});
            ++writes_;
        } catch (const std::exception&) {
            // Not remembered: the next write of this class is sent again.
        }
    }
    return true;
}

PanelWriteCache::PanelValues* PanelWriteCache::Find(std::string_view panel_id) noexcept {
    const auto found = panels_.find(panel_id);
    return found == panels_.end() ? nullptr : &found->second;
}

// Returns null when memory for a new entry runs out; callers then go on without remembering the
// value.
PanelWriteCache::PanelValues* PanelWriteCache::FindOrAdd(std::string_view panel_id) noexcept {
    if (PanelValues* found = Find(panel_id)) {
        return found;
    }
    try {
        return &panels_.emplace(std::string(panel_id), PanelValues{}).first->second;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace vorelix::ui
