#include "plugin/usage/training_usage_report.h"

#include <cstdint>
#include <string_view>

#include "json/json_writer.h"

namespace vorelix::plugin {
namespace {

void AppendText(std::string& out, std::string_view name, std::string_view value) {
    out += '"';
    out += name;
    out += "\":\"";
    json::AppendJsonEscaped(out, value);
    out += '"';
}

void AppendNumber(std::string& out, std::string_view name, std::uint64_t value) {
    out += '"';
    out += name;
    out += "\":";
    json::AppendUnsignedDecimal(value, out);
}

std::uint64_t NotNegative(std::int64_t value) noexcept {
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace

std::string WriteTrainingUsageJson(const training::TrainingUsageRecord& record) {
    std::string out;
    out.reserve(256 + record.days.size() * 40);
    out += '{';
    AppendNumber(out, "schemaVersion", kTrainingUsageSchemaVersion);
    out += ',';
    AppendText(out, "id", record.id);
    out += ',';
    AppendText(out, "accountScope", record.accountScope);
    out += ',';
    AppendNumber(out, "revision", NotNegative(record.revision));
    out += ',';
    AppendText(out, "module", record.module);
    out += ',';
    AppendText(out, "map", record.map);
    out += ',';
    AppendNumber(out, "startedAtUnixMs", NotNegative(record.startedAtUnixMs));
    out += ',';
    AppendNumber(out, "durationMs", record.durationMs);
    out += ",\"days\":[";
    bool first = true;
    for (const training::TrainingUsageDay& day : record.days) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += '{';
        AppendText(out, "date", day.date);
        out += ',';
        AppendNumber(out, "durationMs", day.durationMs);
        out += '}';
    }
    out += "],\"ended\":";
    out += record.ended ? "true" : "false";
    if (record.ended) {
        out += ',';
        AppendNumber(out, "endedAtUnixMs", NotNegative(record.endedAtUnixMs));
        out += ',';
        AppendText(out, "endReason", record.endReason);
    }
    out += '}';
    return out;
}

}  // namespace vorelix::plugin
