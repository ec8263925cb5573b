// Any bytes as a chat number and as a localized reply. No crash; a parsed index is at most the
// maximum and is the text's digits without sign and leading zeros, and the number written back
// parses to itself; a reply whose key (without braces) no bundle has is its fallback (as written by
// FormatLocalizedText, filled by FormatLocalizedTemplate), one whose key a bundle has is the
// same text from both, and a fallback without braces comes back unchanged.
//
// The first byte chooses the maximum; the rest is split at '|' into the number or key, the
// fallback template and its arguments.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "i18n/text_placeholders.h"
#include "training/drills/bounded_index.h"
#include "training/drills/localized_text.h"

namespace {

namespace t = vorelix::training;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckIndex(std::string_view text, std::uint64_t maximum) {
    const auto value = t::ParseBoundedIndex(text, maximum);
    if (!value) {
        return;
    }
    Check(*value <= maximum);
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') {
        digits.remove_prefix(1);
    }
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    const std::string written = std::to_string(*value);
    Check(digits == written);
    Check(t::ParseBoundedIndex(written, maximum) == value);
}

vorelix::i18n::Localizer& FuzzLocalizer() {
    static vorelix::i18n::Localizer localizer;
    static const bool stored = [] {
        std::string error;
        return localizer.StoreBundle("en", R"json({"k": "K {0} {1}", "k.same": "k.same"})json",
                                     error);
    }();
    Check(stored);
    return localizer;
}

void CheckReply(std::string_view key, std::string_view fallback,
                const std::vector<std::string_view>& args) {
    vorelix::i18n::Localizer& localizer = FuzzLocalizer();
    const std::string text = t::FormatLocalizedText(&localizer, "en", key, args, fallback);
    const std::string filled = t::FormatLocalizedTemplate(&localizer, "en", key, args, fallback);
    Check(t::FormatLocalizedText(nullptr, "en", key, args, fallback) == fallback);
    const std::string bare = t::FormatLocalizedTemplate(nullptr, "en", key, args, fallback);
    Check(bare == vorelix::i18n::FormatPlaceholders(fallback, args));
    if (localizer.HasKey("en", key) && key != "k.same") {
        Check(text == filled && text != key);
    } else if (key.find_first_of("{}") == std::string_view::npos) {
        // A missing key comes back as itself; one with braces would come back formatted, but
        // keys are the code's literals and hold none.
        Check(text == fallback && filled == bare);
    }
    if (fallback.find_first_of("{}") == std::string_view::npos) {
        Check(bare == fallback);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr std::array<std::uint64_t, 4> kMaximums = {0, 3, 4096,
                                                        std::numeric_limits<std::uint64_t>::max()};
    const std::uint64_t maximum = kMaximums[data[0] % kMaximums.size()];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t bar = input.find('|', at);
        parts.push_back(input.substr(at, bar == std::string_view::npos ? bar : bar - at));
        if (bar == std::string_view::npos) {
            break;
        }
        at = bar + 1;
    }
    CheckIndex(input, maximum);
    CheckIndex(parts[0], maximum);

    const std::string_view fallback = parts.size() > 1 ? parts[1] : input;
    const std::vector<std::string_view> args(parts.begin() + (parts.size() > 1 ? 2 : 1),
                                             parts.end());
    CheckReply(parts[0], fallback, args);
    return 0;
}
