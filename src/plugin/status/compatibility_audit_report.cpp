/*
 * Assembles the audit's JSON text in memory, in two layers. The report builder walks the
 * interfaces, resolvers and capabilities of its input and appends them to one string; the snapshot
 * builder then embeds that finished report, unparsed, beside the map and fixture data. Both write
 * through CompactObject, which appends to a string it does not own as soon as a member is added,
 * so the order of the calls is the order of the members in the output. A nested array element
 * writes into the same string as its parent and has to be closed before the parent goes on.
 */
#include "plugin/status/compatibility_audit_report.h"

#include "json/json_writer.h"

namespace vorelix::plugin {
namespace {

// Starting capacity, not a limit: a longer report still comes out whole, at the price of a
// reallocation.
constexpr std::size_t kReportReserve = 4096;
// Room for what the snapshot writes around the report. A long map name may exceed it, which again
// costs a reallocation and no text.
constexpr std::size_t kSnapshotSlack = 256;

std::string_view KindName(AuditResolverKind kind) noexcept {
    // A value outside the three enumerators leaves the switch and is reported as "unknown", so a
    // new kind needs its own case here.
    switch (kind) {
        case AuditResolverKind::kExport:
            return "export";
        case AuditResolverKind::kVtable:
            return "vtable";
        case AuditResolverKind::kPattern:
            return "pattern";
    }
    return "unknown";
}

// One JSON object written without whitespace, its members in the order they are added. Keys are
// written here (never outside text); text values through the report's JSON string writer.
class CompactObject {
  public:
    // The opening brace is written on construction, but no destructor writes the closing one:
    // Close has to be called once, after the last member. The string must outlive the object.
    explicit CompactObject(std::string& out) : out_(out) { out_ += '{'; }

    CompactObject& Text(std::string_view key, std::string_view value) {
        Key(key);
        json::AppendQuotedJsonString(value, out_);
        return *this;
    }
    // A number written as a string, so that a value above 2^53 keeps every digit in any reader.
    CompactObject& NumberText(std::string_view key, std::uint64_t value) {
        // Used for the 64-bit capability id: 9007199254740993 (2^53 + 1) is written in quotes,
        // where a reader that keeps numbers as doubles would round it.
        Key(key);
        out_ += '"';
        json::AppendUnsignedDecimal(value, out_);
        out_ += '"';
        return *this;
    }
    CompactObject& Number(std::string_view key, std::uint64_t value) {
        Key(key);
        json::AppendUnsignedDecimal(value, out_);
        return *this;
    }
    CompactObject& Bool(std::string_view key, bool value) {
        Key(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    // `json`: a value already written as JSON.
    CompactObject& Raw(std::string_view key, std::string_view json) {
        Key(key);
        // Nothing is checked or escaped here. An empty or incomplete value would make the whole
        // document invalid JSON.
        out_ += json;
        return *this;
    }
    // Starts an array member; its elements follow, each opened with NextElement.
    CompactObject& BeginArray(std::string_view key) {
        Key(key);
        out_ += '[';
        // Reset for every array, or the second array of the same object would begin with a comma.
        firstElement_ = true;
        return *this;
    }
    std::string& NextElement() {
        // Writes the separator and hands back the shared string, so the caller must finish one
        // element before asking for the next.
        if (!firstElement_) {
            out_ += ',';
        }
        firstElement_ = false;
        return out_;
    }
    CompactObject& EndArray() {
        out_ += ']';
        return *this;
    }
    void Close() { out_ += '}'; }

  private:
    void Key(std::string_view key) {
        // The comma goes before a member, not after it, so Close never has to remove one.
        // Number("a", 1) and then Bool("b", true) give {"a":1,"b":true}. The key is not escaped.
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
        out_ += '"';
        out_ += key;
        out_ += "\":";
    }

    std::string& out_;
    bool first_ = true;
    // Kept apart from first_, because elements and members are separated independently: an array's
    // first element takes no comma even when the array is the object's fifth member.
    bool firstElement_ = true;
};

bool RequiredCapabilitiesAvailable(std::span<const CapabilityRecord> records) noexcept {
    // Capabilities of any other criticality are passed over whatever their state. An empty list
    // counts as available.
    for (const CapabilityRecord& record : records) {
        if (record.criticality == Criticality::kRequired &&
            record.state != CapabilityState::kAvailable) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view AuditResolverStatus(const AuditResolverState& state) noexcept {
    // The order of the tests matters: a validated target with error code 5 is "resolved", and the
    // same code without validation is "failed".
    if (state.targetValidated) {
        return "resolved";
    }
    if (state.errorCode != 0) {
        return "failed";
    }
    return state.verifiedBuildMatched ? "pending" : "unknown";
}

std::string BuildCompatibilityAuditReport(const CompatibilityAuditInput& input) {
    std::string out;
    out.reserve(kReportReserve);
    // Computed once and used for both the load decision and the flag, so the two cannot contradict
    // each other.
    const bool required = RequiredCapabilitiesAvailable(input.capabilities);

    CompactObject report(out);
    report.Number("schemaVersion", 1)
        .Text("buildId", input.buildId)
        .Number("runtimeAbi", 1)
        .Raw("compatPack", "{\"mode\":\"bootstrap-registry\",\"verified\":false}")
        .Text("loadDecision", required ? "allow" : "reject")
        .Bool("requiredCapabilitiesAvailable", required);

    report.BeginArray("interfaces");
    for (const engine::EngineInterfaceEntry& entry : input.interfaces) {
        // The temporary lives until the end of the full expression, so the chain through Close
        // works on one object.
        CompactObject(report.NextElement())
            .Text("name", entry.typeName)
            .Text("version", entry.version)
            .Text("factory", entry.module)
            .Bool("required", entry.required)
            .Bool("resolved", entry.resolved)
            .Close();
    }
    report.EndArray();

    report.BeginArray("resolvers");
    for (std::size_t i = 0; i < kAuditResolverCount; ++i) {
        const AuditResolverDefinition& row = kAuditResolvers[i];
        // Definition and state are paired by index alone, so the input has to be filled in the
        // order of kAuditResolvers. Inserting a row there shifts the meaning of every state after
        // it.
        const AuditResolverState& state = input.resolvers[i];
        CompactObject(report.NextElement())
            .Text("id", row.id)
            .Text("kind", KindName(row.kind))
            .Text("status", AuditResolverStatus(state))
            .Number("matchCount", state.matchCount)
            .Bool("verifiedBuildMatched", state.verifiedBuildMatched)
            .Bool("targetValidated", state.targetValidated)
            .Number("errorCode", state.errorCode)
            .Close();
    }
    report.EndArray();

    report.BeginArray("capabilities");
    for (const CapabilityRecord& record : input.capabilities) {
        CompactObject(report.NextElement())
            .NumberText("id", record.id)
            .Text("name", record.name)
            .Text("criticality", CriticalityName(record.criticality))
            .Text("status", CapabilityStateName(record.state))
            .Number("errorCode", record.errorCode)
            .Close();
    }
    // Ends the array and then the root object; the text is not valid JSON before this.
    report.EndArray().Close();
    return out;
}

std::string BuildCompatibilityAuditSnapshot(std::string_view map_name, std::uint64_t generation,
                                            const CompatibilityAuditFixture& fixture,
                                            std::string_view report) {
    std::string out;
    out.reserve(report.size() + kSnapshotSlack);
    // The map's name as the engine gave it, escaped by the snapshot's own rule.
    std::string map = "\"";
    // The quotes around the map's name are added by hand, before and after the escaped text, so
    // that Raw receives a complete JSON string.
    json::AppendJsonEscaped(map, map_name);
    map += '"';
    std::string auditFixture;
    // Built in a string of its own because Raw takes a finished value. A probe count of 3 gives
    // livePlayerObserved true, a count of 0 gives false.
    CompactObject(auditFixture)
        .Bool("botCommandAccepted", fixture.botCommandAccepted)
        .Bool("livePlayerObserved", fixture.playerProbeSuccesses != 0)
        .Number("playerProbeSuccesses", fixture.playerProbeSuccesses)
        .Close();
    CompactObject(out)
        .Number("schemaVersion", 1)
        .Text("auditType", "native-compatibility-runtime-snapshot")
        .Raw("map", map)
        .Number("mapGeneration", generation)
        .Raw("auditFixture", auditFixture)
        .Raw("compat", report)
        .Close();
    return out;
}

}  // namespace vorelix::plugin
