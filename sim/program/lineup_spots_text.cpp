/*
 * Turns a lineup document into console lines, one for each lineup of each cluster. The text is
 * parsed into a JSON tree, which is then walked in document order, while small helpers turn single
 * nodes into text. The helpers only report a missing or mistyped value, or fall back to "?"; the
 * walk decides whether that fails the whole call.
 */
#include "sim/program/lineup_spots_text.h"

#include <array>
#include <charconv>
#include <optional>

#include "json/json_value.h"
#include "sim/program/escaped_text.h"

namespace vorelix::sim::program {
namespace {

// The shortest text that reads back as `value`.
std::string SpotNumberText(double value) {
    // The shortest form of a double needs at most 24 characters, so 32 always suffice and the
    // error code of to_chars is not looked at. 1100.0 gives "1100", while 100000.0 gives the
    // shorter "1e+05".
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), written.ptr);
}

// A missing member and one of another type both give nullopt. An empty string is still a value, so
// callers that need visible text test for it themselves.
std::optional<std::string_view> SpotMemberText(const json::JsonValue* value) {
    if (value == nullptr || value->type != json::JsonType::String) {
        return std::nullopt;
    }
    return value->AsString();
}

// The "x y z" of a centre object; nullopt when a coordinate is not a number.
std::optional<std::string> SpotCentreText(const json::JsonValue* centre) {
    if (centre == nullptr || centre->type != json::JsonType::Object) {
        return std::nullopt;
    }
    std::string text;
    for (const std::string_view axis : {"x", "y", "z"}) {
        const json::JsonValue* value = centre->FindMember(axis);
        if (value == nullptr || value->type != json::JsonType::Number) {
            return std::nullopt;
        }
        text += (text.empty() ? "" : " ") + SpotNumberText(value->number);
    }
    return text;
}

// The first non-empty candidate wins: with "name" empty and "menuName" set to "Mid", the result is
// "Mid".
std::string_view LineupName(const json::JsonValue& item) {
    if (const json::JsonValue* translations = item.FindMember("translations");
        translations != nullptr) {
        if (const json::JsonValue* english = translations->FindMember("en"); english != nullptr) {
            for (const std::string_view key : {"name", "menuName"}) {
                if (const auto name = SpotMemberText(english->FindMember(key));
                    name && !name->empty()) {
                    return *name;
                }
            }
        }
    }
    if (const auto id = SpotMemberText(item.FindMember("id")); id && !id->empty()) {
        return *id;
    }
    return "?";
}

}  // namespace

bool LineupSpotsText(std::string_view document, std::vector<std::string>& lines,
                     std::string& error) {
    json::JsonValue root;
    if (!json::JsonValue::Parse(document, root, error)) {
        error = "The lineup document is not JSON: " + error;
        return false;
    }
    const json::JsonValue* clusters = root.FindMember("clusters");
    if (clusters == nullptr || clusters->type != json::JsonType::Array) {
        error = "The lineup document has no \"clusters\" array.";
        return false;
    }
    std::vector<std::string> read;
    // Counted before the checks, so errors and lines use the same number. A cluster without items
    // prints nothing but still takes its number.
    std::size_t spot = 0;
    for (const json::JsonValue& cluster : clusters->items) {
        ++spot;
        const std::string where = "Spot " + std::to_string(spot);
        const std::optional<std::string> centre = SpotCentreText(cluster.FindMember("center"));
        if (!centre) {
            error = where + " has no \"center\" of three numbers x, y and z.";
            return false;
        }
        const json::JsonValue* items = cluster.FindMember("items");
        if (items == nullptr || items->type != json::JsonType::Array) {
            error = where + " has no \"items\" array.";
            return false;
        }
        for (const json::JsonValue& item : items->items) {
            if (item.type != json::JsonType::Object) {
                error = where + " has a lineup that is not an object.";
                return false;
            }
            // Unlike the centre, a missing grenade does not fail the document.
            const std::string_view grenade = SpotMemberText(item.FindMember("type")).value_or("?");
            read.push_back("spot " + std::to_string(spot) + " at " + *centre + ": " +
                           EscapedText(LineupName(item)) + " (" + EscapedText(grenade) + ")");
        }
    }
    // Handed over only once every cluster has passed, so a failure leaves the caller's lines as
    // they were.
    lines = std::move(read);
    error.clear();
    return true;
}

}  // namespace vorelix::sim::program
