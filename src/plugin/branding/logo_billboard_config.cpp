#include "plugin/branding/logo_billboard_config.h"

#include <cmath>
#include <limits>

#include "content/content_key.h"
#include "content/packed_content_store.h"
#include "json/json_value.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"

namespace vorelix::plugin::branding {
namespace {

constexpr std::string_view kDeprefix = "de_";

// Trimmed of bytes up to space, cut after the last separator, without a final ".bsp" (in any
// letter case, as the comparison folds case anyway). A view into `name`.
std::string_view NormalizedMapName(std::string_view name) noexcept {
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= 0x20) {
        name.remove_prefix(1);
    }
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= 0x20) {
        name.remove_suffix(1);
    }
    if (const std::size_t separator = name.find_last_of("/\\");
        separator != std::string_view::npos) {
        name.remove_prefix(separator + 1);
    }
    constexpr std::string_view kExtension = ".bsp";
    if (name.size() >= kExtension.size() &&
        runtime::EqualsIgnoreCase(name.substr(name.size() - kExtension.size()), kExtension)) {
        name.remove_suffix(kExtension.size());
    }
    return name;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           runtime::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// Null for a member that is missing or null.
const json::JsonValue* PresentMember(const json::JsonValue& object, std::string_view key) {
    const json::JsonValue* value = object.FindMember(key);
    return value != nullptr && value->type != json::JsonType::Null ? value : nullptr;
}

std::string Numbered(std::string_view what, std::size_t index) {
    return std::string(what) + " #" + std::to_string(index + 1);
}

// Float range under round-to-nearest: a double at or beyond the half-way point above FLT_MAX
// becomes infinite; one below it rounds to FLT_MAX.
constexpr double kFloatOverflow = 0x1.ffffffp+127;

bool ToFloat(double value, float& out) noexcept {
    if (std::fabs(value) >= kFloatOverflow) {
        return false;
    }
    constexpr double kMax = std::numeric_limits<float>::max();
    out = std::fabs(value) > kMax ? static_cast<float>(std::copysign(kMax, value))
                                  : static_cast<float>(value);
    return true;
}

}  // namespace

bool LogoBillboardMapMatches(std::string_view entry_map, std::string_view active_map) noexcept {
    const std::string_view entry = NormalizedMapName(entry_map);
    const std::string_view active = NormalizedMapName(active_map);
    if (entry.empty() || active.empty()) {
        return false;
    }
    if (runtime::EqualsIgnoreCase(entry, active)) {
        return true;
    }
    if (StartsWithIgnoreCase(active, kDeprefix)) {
        return runtime::EqualsIgnoreCase(entry, active.substr(kDeprefix.size()));
    }
    return StartsWithIgnoreCase(entry, kDeprefix) &&
           runtime::EqualsIgnoreCase(entry.substr(kDeprefix.size()), active);
}

bool LogoBillboardConfig::Load(const content::PackedContentStore& store, std::string_view map_name,
                               std::vector<LogoBillboardPlacement>& placements, bool& found,
                               std::string& error) {
    placements.clear();
    found = false;
    error.clear();
    if (!store.IsOpen()) {
        runtime::AssignError(error, "ContentStore is not ready.");
        return false;
    }
    // The lease zero-fills the document's bytes when it goes, on every path out of here.
    content::ContentLease lease =
        store.ReadEntry(content::ContentKeyOfNormalisedPath(kLogoBillboardDocumentPath));
    if (!lease.Ok() || lease.Bytes().empty()) {
        runtime::AssignErrorJoined(
            error, "ContentPack entry could not be opened: ", kLogoBillboardDocumentPath,
            " (content error=", content::ContentPackStatusName(lease.Status()), ").");
        return false;
    }
    json::JsonValue root;
    std::string parseError;
    if (!json::JsonValue::Parse(lease.Text(), root, parseError)) {
        lease.Release();
        if (parseError.empty()) {
            runtime::AssignError(error, "JSON parse failed.");
        } else {
            runtime::AssignErrorJoined(error, "JSON parse failed: ", parseError, ".");
        }
        return false;
    }
    lease.Release();
    return Parse(root, map_name, placements, found, error);
}

bool LogoBillboardConfig::Parse(const json::JsonValue& root, std::string_view map_name,
                                std::vector<LogoBillboardPlacement>& placements, bool& found,
                                std::string& error) {
    placements.clear();
    found = false;
    error.clear();
    if (root.type != json::JsonType::Object) {
        runtime::AssignError(error, "root must be a JSON object.");
        return false;
    }
    const json::JsonValue* maps = root.FindMember("maps");
    if (maps == nullptr || maps->type != json::JsonType::Array) {
        runtime::AssignError(error, "field 'maps' must be an array.");
        return false;
    }
    for (std::size_t i = 0; i < maps->items.size(); ++i) {
        const json::JsonValue& entry = maps->items[i];
        if (entry.type != json::JsonType::Object) {
            error = Numbered("map entry", i) + " must be an object.";
            return false;
        }
        const json::JsonValue* map = PresentMember(entry, "map");
        if (map == nullptr) {
            error = "field 'map' is required.";
            runtime::PrependErrorContext(Numbered("map entry", i), error);
            return false;
        }
        const std::optional<std::string_view> name = map->AsString();
        if (!name || name->empty()) {
            error = "field 'map' must be a non-empty string.";
            runtime::PrependErrorContext(Numbered("map entry", i), error);
            return false;
        }
        if (!LogoBillboardMapMatches(*name, map_name)) {
            continue;
        }
        found = true;
        const json::JsonValue* billboards = PresentMember(entry, "billboards");
        if (billboards == nullptr) {
            return true;
        }
        if (billboards->type != json::JsonType::Array) {
            error = "map entry '" + std::string(*name) + "' field 'billboards' must be an array.";
            return false;
        }
        for (std::size_t k = 0; k < billboards->items.size(); ++k) {
            if (!ParseBillboard(billboards->items[k], k, placements, error)) {
                placements.clear();
                return false;
            }
        }
        return true;
    }
    return true;
}

bool LogoBillboardConfig::ParseBillboard(const json::JsonValue& entry, std::size_t index,
                                         std::vector<LogoBillboardPlacement>& placements,
                                         std::string& error) {
    const std::string context = Numbered("billboard entry", index);
    if (entry.type != json::JsonType::Object) {
        error = context + " must be an object.";
        return false;
    }
    if (const json::JsonValue* type = PresentMember(entry, "type")) {
        const std::optional<std::string_view> text = type->AsString();
        if (!text) {
            error = context + " field 'type' must be a string.";
            return false;
        }
        if (!runtime::EqualsIgnoreCase(*text, "billboard")) {
            return true;
        }
    }
    LogoBillboardPlacement placement;
    if (!ReadOptionalString(entry, "model", placement.model, error) ||
        !ReadOptionalString(entry, "material", placement.material, error) ||
        !ReadVector3(entry, "origin", placement.origin, error) ||
        !ReadVector3(entry, "angles", placement.angles, error)) {
        runtime::PrependErrorContext(context, error);
        return false;
    }
    placements.push_back(std::move(placement));
    return true;
}

bool LogoBillboardConfig::ReadOptionalString(const json::JsonValue& object, std::string_view key,
                                             std::string& value, std::string& error) {
    const json::JsonValue* member = PresentMember(object, key);
    if (member == nullptr) {
        return true;
    }
    const std::optional<std::string_view> text = member->AsString();
    if (!text || text->empty()) {
        error = "field '" + std::string(key) + "' must be a non-empty string when provided.";
        return false;
    }
    value.assign(*text);
    return true;
}

bool LogoBillboardConfig::ReadVector3(const json::JsonValue& object, std::string_view key,
                                      std::array<float, 3>& value, std::string& error) {
    const json::JsonValue* member = object.FindMember(key);
    if (member == nullptr || member->type != json::JsonType::Array || member->items.size() != 3) {
        error = "field '" + std::string(key) + "' must be an array with 3 numbers.";
        return false;
    }
    std::array<float, 3> read{};
    for (std::size_t i = 0; i < 3; ++i) {
        const json::JsonValue& element = member->items[i];
        if (element.type != json::JsonType::Number || !std::isfinite(element.number)) {
            error = "field '" + std::string(key) + "' must contain only finite numbers.";
            return false;
        }
        if (!ToFloat(element.number, read[i])) {
            error = "field '" + std::string(key) + "' contains a value outside float range.";
            return false;
        }
    }
    value = read;
    return true;
}

}  // namespace vorelix::plugin::branding
