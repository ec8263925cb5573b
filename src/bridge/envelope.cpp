/*
 * Reads and writes the JSON text of link messages. Reading takes two stages: one walk over the
 * top-level object keeps the raw text of the members it wants and notes how the walk ended, then
 * Envelope::Parse turns that record into an envelope or one error text. The payload stays raw JSON
 * throughout. Writing goes through Envelope::Serialize, which the builders call with a uuid made
 * from the clock and, for the connect message, a payload assembled as text.
 */
#include "bridge/envelope.h"

#include <cstdint>

#include "bridge/envelope_names.h"
#include "bridge/plugin_bridge_config.h"
#include "json/json_scanner.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "os/clock.h"
#include "runtime/build_info.h"

namespace vorelix::bridge {
namespace {

using json::JsonScanner;

// Accepts vertical tab and form feed as well as the four white-space characters of JSON.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t SkipSpace(std::string_view text, std::size_t position) {
    while (position < text.size() && IsSpace(text[position])) {
        ++position;
    }
    return position;
}

// The deepest bracket nesting of a raw value, brackets inside strings ignored.
std::size_t NestingDepth(std::string_view raw) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (inString) {
            // Steps over the escaped character, so in "a\"[" the inner quote does not end the
            // string and the bracket is not counted.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // Keeps the peak, not the number of brackets: [[1],[2]] gives 2.
            deepest = ++depth > deepest ? depth : deepest;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// How the walk ended. A damaged payload has its own value because Parse reports it with its own
// message.
enum class Break : std::uint8_t { kNone, kStructure, kPayload, kTooDeep };

// What the walk collected. Members read before a break stay filled in, which lets Parse tell a
// missing name from a later fault.
struct TopLevel {
    bool nameSeen = false;
    bool payloadSeen = false;
    bool uuidSeen = false;
    std::string nameRaw;
    std::string payloadRaw;
    std::string uuidRaw;
    Break broken = Break::kNone;
};

// Walks the members of the top-level object; stops at the first break in its structure.
TopLevel ReadTopLevel(std::string_view text) {
    TopLevel top;
    std::size_t position = SkipSpace(text, 0);
    if (position >= text.size() || text[position] != '{') {
        top.broken = Break::kStructure;
        return top;
    }
    position = SkipSpace(text, position + 1);
    // An empty object is no break in structure; Parse then refuses it for its missing name.
    if (position < text.size() && text[position] == '}') {
        return top;
    }
    for (;;) {
        std::string key;
        if (position >= text.size() || text[position] != '"' ||
            !JsonScanner::ReadString(text, position, key)) {
            top.broken = Break::kStructure;
            return top;
        }
        position = SkipSpace(text, position);
        if (position >= text.size() || text[position] != ':') {
            top.broken = Break::kStructure;
            return top;
        }
        position = SkipSpace(text, position + 1);
        std::string raw;
        if (!JsonScanner::ReadRawValue(text, position, raw)) {
            // Only the first payload counts as the payload: an unreadable second one is a break in
            // structure like that of any other member.
            top.broken = key == "payload" && !top.payloadSeen ? Break::kPayload : Break::kStructure;
            return top;
        }
        // The envelope object itself is the first level.
        if (NestingDepth(raw) + 1 > json::kMaxJsonDepth) {
            // With the envelope as one level, a payload of [[1]] counts as three.
            top.broken = Break::kTooDeep;
            return top;
        }
        // ReadString moves the position itself, but ReadRawValue leaves it at the start of the
        // value, so its length is added here.
        position = SkipSpace(text, position + raw.size());
        if (key == "name" && !top.nameSeen) {
            top.nameSeen = true;
            top.nameRaw = std::move(raw);
        } else if (key == "payload" && !top.payloadSeen) {
            top.payloadSeen = true;
            top.payloadRaw = std::move(raw);
        } else if (key == "uuid" && !top.uuidSeen) {
            top.uuidSeen = true;
            top.uuidRaw = std::move(raw);
        }
        if (position < text.size() && text[position] == ',') {
            // The loop now expects a quote, so a comma directly before the closing brace ends as a
            // break in structure.
            position = SkipSpace(text, position + 1);
            continue;
        }
        if (position < text.size() && text[position] == '}') {
            return top;
        }
        top.broken = Break::kStructure;
        return top;
    }
}

// Succeeds only when the raw value is one string and nothing else; a number, null or an object
// gives false.
bool DecodeString(const std::string& raw, std::string& out) {
    std::size_t position = 0;
    return !raw.empty() && raw.front() == '"' && JsonScanner::ReadString(raw, position, out) &&
           position == raw.size();
}

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    json::AppendJsonEscaped(out, text);
    out.push_back('"');
}

std::string LinkEnvelope(std::string_view name, std::string_view prefix) {
    return Envelope::Serialize(name, {}, MakeEnvelopeUuid(prefix));
}

}  // namespace

bool Envelope::Parse(std::string_view text, Envelope& out, std::string& error) {
    if (text.empty() || text.size() > kMaxTextBytes) {
        error = "PluginBridge Envelope is empty or exceeds 16 MiB.";
        return false;
    }
    // The order of the checks decides the message. Depth comes first, then the name, then the
    // other breaks, so the text [1] is reported as a missing name although its structure is broken
    // too.
    TopLevel top = ReadTopLevel(text);
    if (top.broken == Break::kTooDeep) {
        error = "JSON nesting is too deep.";
        return false;
    }
    Envelope envelope;
    if (!top.nameSeen || !DecodeString(top.nameRaw, envelope.name) || envelope.name.empty()) {
        error = "PluginBridge Envelope name is missing.";
        return false;
    }
    if (top.broken == Break::kPayload) {
        error = "PluginBridge Envelope payload is malformed.";
        return false;
    }
    // Members after a break cannot be told apart from values, so nothing read is trusted.
    if (top.broken == Break::kStructure) {
        error = "PluginBridge Envelope is not a well-formed JSON object.";
        return false;
    }
    // A null payload ends up exactly like an absent one: empty text and hasPayload false.
    if (top.payloadSeen && top.payloadRaw != "null") {
        envelope.payload = std::move(top.payloadRaw);
        envelope.hasPayload = true;
    }
    // A uuid of another type does not fail the parse; the identifier is just left empty.
    if (top.uuidSeen && !DecodeString(top.uuidRaw, envelope.uuid)) {
        envelope.uuid.clear();
    }
    out = std::move(envelope);
    error.clear();
    return true;
}

std::string Envelope::Serialize(std::string_view name, std::string_view payload,
                                std::string_view uuid) {
    std::string out;
    // The 32 is the fixed text: 8 for the name key, 11 for the payload key, 8 for the uuid key, 4
    // quotes and the closing brace. Only escaping can make the string outgrow the reservation.
    out.reserve(name.size() + payload.size() + uuid.size() + 32);
    out += "{\"name\":";
    AppendQuoted(out, name);
    if (!payload.empty()) {
        out += ",\"payload\":";
        out += payload;
    }
    out += ",\"uuid\":";
    AppendQuoted(out, uuid);
    out.push_back('}');
    return out;
}

std::string MakeEnvelopeUuid(std::string_view prefix) {
    // The desktop application reads this form; two envelopes of one millisecond share it.
    std::string out(prefix);
    out.push_back('-');
    out += std::to_string(os::WallNowMs());
    return out;
}

// Serialize inserts the payload unchanged, so this function must produce valid JSON itself: each
// text value goes through AppendQuoted, while numbers are written bare.
std::string BuildPluginConnectedEnvelope(const PluginBridgeConfig& config) {
    std::string payload = "{\"pluginVersion\":";
    AppendQuoted(payload, plugin::build_info::kVersion);
    payload += ",\"version\":";
    AppendQuoted(payload, plugin::build_info::kVersion);
    payload += ",\"pluginProtocolVersion\":1,\"timestamp\":";
    payload += std::to_string(os::WallNowMs());
    payload += ",\"runtime\":";
    AppendQuoted(payload, "metamod-native");
    payload += ",\"pluginBuildId\":";
    AppendQuoted(payload, plugin::build_info::kBuildId);
    payload +=
        ",\"runtimeAbiVersion\":1,\"trainingUsageVersion\":1,\"trainingAvailabilityVersion\":1,"
        "\"sessionToken\":";
    AppendQuoted(payload, config.sessionToken);
    payload.push_back('}');
    return Envelope::Serialize(envelope_name::kPluginConnected, payload,
                               MakeEnvelopeUuid("native-connected"));
}

// Has no payload, so the message consists of name and uuid alone.
std::string BuildHeartbeatEnvelope() {
    return LinkEnvelope(envelope_name::kHeartbeat, "native-heartbeat");
}

std::string BuildPluginDisconnectedEnvelope() {
    return LinkEnvelope(envelope_name::kPluginDisconnected, "native-disconnected");
}

}  // namespace vorelix::bridge
