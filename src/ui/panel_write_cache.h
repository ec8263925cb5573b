#pragma once
// PanelWriteCache: what one open Panorama layout was last told, so that a panel which renders
// again sends only what changed.
//
// A text write goes to the panel's dialog variable "text" under the key "text:" + panel id; a
// class write under "class:" + panel id + ":" + class, with the value "1" (on) or "0" (off). A
// write whose value equals the cached one is skipped and succeeds; a write the custom HUD takes
// stores its value; a refused write leaves the cache as it was and passes the service's
// sentence on. The cache writes to the layout it was opened on (Open) and forgets everything at
// Close, so a panel opened again sends everything once more.
//
// Game thread only, like the custom HUD service. Nothing throws: a cache that cannot grow
// (out of memory) still sends the write, it only cannot remember it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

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

    std::size_t CachedWrites() const noexcept { return values_.size(); }

  private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };
    using ValueMap = std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>>;

    // The cached value of `key_`, null when none.
    const std::string* Cached() const noexcept;
    void Store(std::string_view value) noexcept;

    CustomHudService* hud_ = nullptr;
    entities::EntityHandle layout_ = entities::kNoEntityHandle;
    std::int32_t slot_ = -1;
    ValueMap values_;
    std::string key_;  // the key of the write in progress, kept to spare its allocation
};

}  // namespace vorelix::ui
