#pragma once
// ParseBoundedIndex: a chat or menu number such as the difficulty of ".sniper ai 2" or the
// "ai:" items. The whole text must be one decimal integer of signed 64-bit range: an optional
// '-' and then at least one digit; no '+', no spaces, nothing after the digits, no overflow.
// Leading zeros are allowed ("007" is 7, "-0" is 0). A value below 0 or above `maximum`, and
// the empty text, give no value.
//
// Pure; any thread. Never throws, never allocates.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorelix::training {

std::optional<std::uint64_t> ParseBoundedIndex(std::string_view text,
                                               std::uint64_t maximum) noexcept;

}  // namespace vorelix::training
