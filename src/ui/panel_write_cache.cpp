#include "ui/panel_write_cache.h"

#include <exception>

#include "runtime/assign_error.h"
#include "ui/custom_hud_service.h"

namespace vorelix::ui {
namespace {

constexpr std::string_view kNoLayout = "Panel write cache has no open layout.";

// Builds "<prefix><panel id>[:<class>]" into `key`; false when it cannot grow.
bool BuildKey(std::string& key, std::string_view prefix, std::string_view panel_id,
              std::string_view class_name) noexcept {
    try {
        key.assign(prefix);
        key.append(panel_id);
        if (!class_name.empty()) {
            key.push_back(':');
            key.append(class_name);
        }
        return true;
    } catch (const std::exception&) {
        key.clear();
        return false;
    }
}

}  // namespace

void PanelWriteCache::Open(CustomHudService& hud, entities::EntityHandle layout,
                           std::int32_t slot) noexcept {
    Close();
    hud_ = &hud;
    layout_ = layout;
    slot_ = slot;
}

void PanelWriteCache::Close() noexcept {
    hud_ = nullptr;
    layout_ = entities::kNoEntityHandle;
    slot_ = -1;
    values_.clear();
}

bool PanelWriteCache::WriteText(std::string_view panel_id, std::string_view value,
                                std::string& error) noexcept {
    error.clear();
    if (hud_ == nullptr) {
        runtime::AssignErrorView(error, kNoLayout);
        return false;
    }
    const bool keyed = BuildKey(key_, "text:", panel_id, {});
    if (keyed) {
        if (const std::string* cached = Cached(); cached != nullptr && *cached == value) {
            return true;
        }
    }
    if (!hud_->SetDialogVariable(layout_, slot_, panel_id, kTextVariable, value, error)) {
        return false;
    }
    if (keyed) {
        Store(value);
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
    const std::string_view value = on ? "1" : "0";
    const bool keyed = BuildKey(key_, "class:", panel_id, class_name);
    if (keyed) {
        if (const std::string* cached = Cached(); cached != nullptr && *cached == value) {
            return true;
        }
    }
    if (!hud_->SetHasClass(layout_, slot_, panel_id, class_name, on, error)) {
        return false;
    }
    if (keyed) {
        Store(value);
    }
    return true;
}

const std::string* PanelWriteCache::Cached() const noexcept {
    const auto found = values_.find(std::string_view(key_));
    return found == values_.end() ? nullptr : &found->second;
}

void PanelWriteCache::Store(std::string_view value) noexcept {
    try {
        const auto found = values_.find(std::string_view(key_));
        if (found != values_.end()) {
            found->second.assign(value);
        } else {
            values_.emplace(key_, std::string(value));
        }
    } catch (const std::exception&) {
        // Not remembered: the next write of this key is sent again.
        values_.erase(key_);
    }
}

}  // namespace vorelix::ui
