#pragma once
// One desktop-link message: a JSON object {"name","payload","uuid"} sent as one WebSocket text
// message in either direction.
//
// `Envelope::Parse` reads the received text's top-level object only: "name", "payload" and
// "uuid" are taken from its own members (the first of each), never from inside a value, so a
// member of the same name within the payload can never stand in for them. Values are skipped
// without being validated beyond their brackets and string escapes, and nesting deeper than the
// system's JSON bound is refused. Outbound envelopes exist only as text, written by
// `Envelope::Serialize` with the one JSON escaping rule.
//
// Pure functions of their input, the process clock and the random source; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorelix::bridge {

struct PluginBridgeConfig;

struct Envelope {
    static constexpr std::size_t kMaxTextBytes = 16777216;

    std::string name;     // never empty after a successful parse
    std::string payload;  // the payload's raw JSON text; empty when missing or null
    bool hasPayload = false;
    std::string uuid;  // the identifier when it is a string; nothing relies on it

    // True, `out` replaced and `error` emptied; or false with the error text and `out` as it was.
    static bool Parse(std::string_view text, Envelope& out, std::string& error);
    // {"name":...,"payload":...,"uuid":...} without white space; no payload member when
    // `payload` is empty. The payload is inserted as it stands: callers hand in JSON.
    static std::string Serialize(std::string_view name, std::string_view payload,
                                 std::string_view uuid);
};

// `prefix`, "-" and the wall clock in Unix milliseconds, in decimal; nothing else. Envelopes
// built in the same millisecond share an identifier: the desktop application reads this form,
// and nothing on either side relies on identifiers being unique.
std::string MakeEnvelopeUuid(std::string_view prefix);

// The first message of every connection; it carries the session token.
std::string BuildPluginConnectedEnvelope(const PluginBridgeConfig& config);
std::string BuildHeartbeatEnvelope();
std::string BuildPluginDisconnectedEnvelope();

}  // namespace vorelix::bridge
