#include "plugin/status/compatibility_audit_report.h"

#include "json/json_writer.h"

namespace vorelix::plugin {
namespace {

constexpr std::size_t kReportReserve = 4096;
constexpr std::size_t kSnapshotSlack = 256;

std::string_view KindName(AuditResolverKind kind) noexcept {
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

void AppendBool(bool value, std::string& out) {
    out += value ? "true" : "false";
}

// Appends `"key":` for a key written here (never outside text).
void AppendKey(std::string_view key, std::string& out) {
    out += '"';
    out += key;
    out += "\":";
}

bool RequiredCapabilitiesAvailable(std::span<const CapabilityRecord> records) noexcept {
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
    const bool required = RequiredCapabilitiesAvailable(input.capabilities);

    out += "{\"schemaVersion\":1,";
    AppendKey("buildId", out);
    json::AppendQuotedJsonString(input.buildId, out);
    out += ",\"runtimeAbi\":1,\"compatPack\":{\"mode\":\"bootstrap-registry\",\"verified\":false},";
    AppendKey("loadDecision", out);
    out += required ? "\"allow\"," : "\"reject\",";
    AppendKey("requiredCapabilitiesAvailable", out);
    AppendBool(required, out);

    out += ",\"interfaces\":[";
    bool first = true;
    for (const engine::EngineInterfaceEntry& entry : input.interfaces) {
        out += first ? "{" : ",{";
        first = false;
        AppendKey("name", out);
        json::AppendQuotedJsonString(entry.typeName, out);
        out += ',';
        AppendKey("version", out);
        json::AppendQuotedJsonString(entry.version, out);
        out += ',';
        AppendKey("factory", out);
        json::AppendQuotedJsonString(entry.module, out);
        out += ',';
        AppendKey("required", out);
        AppendBool(entry.required, out);
        out += ',';
        AppendKey("resolved", out);
        AppendBool(entry.resolved, out);
        out += '}';
    }

    out += "],\"resolvers\":[";
    for (std::size_t i = 0; i < kAuditResolverCount; ++i) {
        const AuditResolverDefinition& row = kAuditResolvers[i];
        const AuditResolverState& state = input.resolvers[i];
        out += i == 0 ? "{" : ",{";
        AppendKey("id", out);
        json::AppendQuotedJsonString(row.id, out);
        out += ',';
        AppendKey("kind", out);
        json::AppendQuotedJsonString(KindName(row.kind), out);
        out += ',';
        AppendKey("status", out);
        json::AppendQuotedJsonString(AuditResolverStatus(state), out);
        out += ',';
        AppendKey("matchCount", out);
        json::AppendUnsignedDecimal(state.matchCount, out);
        out += ',';
        AppendKey("verifiedBuildMatched", out);
        AppendBool(state.verifiedBuildMatched, out);
        out += ',';
        AppendKey("targetValidated", out);
        AppendBool(state.targetValidated, out);
        out += ',';
        AppendKey("errorCode", out);
        json::AppendUnsignedDecimal(state.errorCode, out);
        out += '}';
    }

    out += "],\"capabilities\":[";
    first = true;
    for (const CapabilityRecord& record : input.capabilities) {
        out += first ? "{" : ",{";
        first = false;
        // A string, so that an id above 2^53 keeps every digit in any JSON reader.
        AppendKey("id", out);
        out += '"';
        json::AppendUnsignedDecimal(record.id, out);
        out += "\",";
        AppendKey("name", out);
        json::AppendQuotedJsonString(record.name, out);
        out += ',';
        AppendKey("criticality", out);
        json::AppendQuotedJsonString(CriticalityName(record.criticality), out);
        out += ',';
        AppendKey("status", out);
        json::AppendQuotedJsonString(CapabilityStateName(record.state), out);
        out += ',';
        AppendKey("errorCode", out);
        json::AppendUnsignedDecimal(record.errorCode, out);
        out += '}';
    }
    out += "]}";
    return out;
}

std::string BuildCompatibilityAuditSnapshot(std::string_view map_name, std::uint64_t generation,
                                            const CompatibilityAuditFixture& fixture,
                                            std::string_view report) {
    std::string out;
    out.reserve(report.size() + kSnapshotSlack);
    out += "{\"schemaVersion\":1,\"auditType\":\"native-compatibility-runtime-snapshot\",";
    AppendKey("map", out);
    out += '"';
    json::AppendJsonEscaped(out, map_name);
    out += "\",";
    AppendKey("mapGeneration", out);
    json::AppendUnsignedDecimal(generation, out);
    out += ",\"auditFixture\":{";
    AppendKey("botCommandAccepted", out);
    AppendBool(fixture.botCommandAccepted, out);
    out += ',';
    AppendKey("livePlayerObserved", out);
    AppendBool(fixture.playerProbeSuccesses != 0, out);
    out += ',';
    AppendKey("playerProbeSuccesses", out);
    json::AppendUnsignedDecimal(fixture.playerProbeSuccesses, out);
    out += "},";
    AppendKey("compat", out);
    out += report;
    out += '}';
    return out;
}

}  // namespace vorelix::plugin
