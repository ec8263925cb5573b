// Any bytes: the reader must answer with a result, never crash, leak or overrun; and a tree it
// accepts must survive being written back with the escaping rule and read again unchanged. The
// document, whose tree lives in its arena, must give the same answer and the same tree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json_document.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace {

using vorelix::json::JsonType;
using vorelix::json::JsonValue;

void Write(const JsonValue& value, std::string& out) {
    switch (value.type) {
        case JsonType::Null:
            out += "null";
            return;
        case JsonType::Boolean:
            out += value.boolean ? "true" : "false";
            return;
        case JsonType::Number: {
            // Integers only: their text is exact, so the second reading must agree.
            if (const auto integer = value.AsInteger(); integer && *integer >= 0) {
                vorelix::json::AppendUnsignedDecimal(static_cast<std::uint64_t>(*integer), out);
            } else {
                out += "0";
            }
            return;
        }
        case JsonType::String:
            vorelix::json::AppendQuotedJsonString(value.text, out);
            return;
        case JsonType::Array:
            out += '[';
            for (std::size_t i = 0; i < value.items.size(); ++i) {
                if (i != 0) {
                    out += ',';
                }
                Write(value.items[i], out);
            }
            out += ']';
            return;
        case JsonType::Object:
            out += '{';
            for (std::size_t i = 0; i < value.members.size(); ++i) {
                if (i != 0) {
                    out += ',';
                }
                out += '"';
                vorelix::json::AppendJsonEscaped(out, value.members[i].key);
                out += "\":";
                Write(value.members[i].value, out);
            }
            out += '}';
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonValue value;
    std::string error;
    const bool ok = JsonValue::Parse(text, value, error);
    if (ok != error.empty()) {
        std::abort();
    }
    vorelix::json::JsonDocument document;
    std::string document_error;
    if (document.Parse(text, document_error) != ok || document_error != error) {
        std::abort();
    }
    if (!ok) {
        return 0;
    }
    (void)vorelix::json::IsBlankText(text);
    if (value.type == JsonType::Object) {
        (void)value.FindMemberAnyCase("Name");
    }
    std::string first;
    Write(value, first);
    std::string from_document;
    Write(document.Root(), from_document);
    if (from_document != first) {
        std::abort();
    }
    JsonValue again;
    if (!JsonValue::Parse(first, again, error)) {
        std::abort();
    }
    std::string second;
    Write(again, second);
    if (first != second) {
        std::abort();
    }
    return 0;
}
