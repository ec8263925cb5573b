#pragma once
// PanelWriteCache: what one open Panorama layout was last told, so that a panel which renders
// again sends only what changed.
//
// A text write goes to the panel's dialog variable "text"; a class write switches one class of
// the panel on or off. Each panel id keeps its last text and the last switch of each of its
// classes (the keys "text:" + id and "class:" + id + ":" + class, held per panel so that a
// write looks up its panel id alone). A write whose value equals the cached one is skipped and
// succeeds; a write the custom HUD takes stores its value; a refused write leaves the cache as
// it was and passes the service's sentence on. The cache writes to the layout it was opened on
// (Open) and forgets everything at Close, so a panel opened again sends everything once more.
//
// Game thread only, like the custom HUD service. Nothing throws: a cache that cannot grow
// (out of memory) still sends the write, it only cannot remember it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/entities/entity_handle.h"

namespace vorelix::ui {

class CustomHudService;

class PanelWriteCache {
  public:
    static constexpr std::string_view kTextVariable = "text";

    // Writes from now on go to `layout` for `slot`; the cache starts empty.
    void Open(CustomHudService& hud, entities::EntityHandle layout, std::int32_t slot) noexcept;
    // Forgets the layout and every cached value.
    void Close() noexcept;
    bool IsOpen() const noexcept { return hud_ != nullptr; }

    // Without an open layout both refuse with "Panel write cache has no open layout.".
    bool WriteText(std::string_view panel_id, std::string_view value, std::string& error) noexcept;
    bool WriteClass(std::string_view panel_id, std::string_view class_name, bool on,
                    std::string& error) noexcept;

    std::size_t CachedWrites() const noexcept { return writes_; }

  private:
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const noexcept {
            return std::hash<std::string_view>{}(id);
        }
    };
    struct ClassValue {
        std::string name;
        bool on = false;
    };
    // What one panel was last told: its text, when one was written, and each class written.
    struct PanelValues {
        bool hasText = false;
        std::string text;
        std::vector<ClassValue> classes;
    };
    using PanelMap = std::unordered_map<std::string, PanelValues, IdHash, std::equal_to<>>;

    // The panel's cached values, null when nothing was written to it.
    PanelValues* Find(std::string_view panel_id) noexcept;
    // The panel's cached values, made when missing; null when they cannot be.
    PanelValues* FindOrAdd(std::string_view panel_id) noexcept;

    CustomHudService* hud_ = nullptr;
    entities::EntityHandle layout_ = entities::kNoEntityHandle;
    std::int32_t slot_ = -1;
    PanelMap panels_;
    std::size_t writes_ = 0;  // cached texts and classes
};

}  // namespace vorelix::ui
