// Any bytes as the desktop app's key assignment. No crash. A taken assignment holds exactly the
// nine binding names, each a key text of at most 24 bytes 0x21..0x7E, shown empty only when
// unbound and with a crouch form only for "[" and "]"; a refused one leaves the bindings as they
// were and says which of the two refusals it is; an assignment over 4096 bytes is never taken.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dev/kit/editor_hotkeys.h"

namespace {

namespace d = vorelix::dev;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    d::HotkeyBindings bindings{{"menuKey", "held"}};
    std::string error = "stale";
    if (!d::ParseHotkeyBindings(payload, bindings, error)) {
        Check(error == d::kHotkeySnapshotInvalidText || error == d::kHotkeyBindingInvalidText);
        Check(bindings.size() == 1 && bindings.at("menuKey") == "held");
        return 0;
    }
    Check(error.empty());
    Check(size <= d::kHotkeyPayloadMaxBytes);
    Check(bindings.size() == d::kHotkeyBindingNames.size());
    for (const std::string_view name : d::kHotkeyBindingNames) {
        const auto found = bindings.find(std::string(name));
        Check(found != bindings.end());
        const std::string& key = found->second;
        Check(key.size() <= d::kHotkeyKeyMaxBytes);
        for (const char c : key) {
            Check(static_cast<unsigned char>(c) >= 0x21 && static_cast<unsigned char>(c) <= 0x7E);
        }
        Check(d::FormatHotkeyKeyName(bindings, name, false).empty() == key.empty());
        const std::string crouch = d::FormatHotkeyKeyName(bindings, name, true);
        Check(crouch.empty() == (key != "[" && key != "]"));
    }
    return 0;
}
