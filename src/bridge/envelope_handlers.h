#pragma once
// The inbound dispatch table: an ordered list of {name, handler} rows beside the catalogue of
// names (envelope_names.h). The owner keeps its table; a message it handles is one row, and a
// name without a row is the owner's to report. Rows follow the catalogue's inbound order, each
// name at most once, which the owner checks at compile time with FollowsInboundCatalogue.

#include <span>
#include <string_view>

#include "bridge/envelope.h"
#include "bridge/envelope_names.h"

namespace vorelix::bridge {

template <class Owner>
struct EnvelopeHandler {
    std::string_view name;
    void (Owner::*handle)(const Envelope& envelope);
};

// The row for `name` (compared byte for byte), or null.
template <class Owner>
const EnvelopeHandler<Owner>* FindEnvelopeHandler(std::span<const EnvelopeHandler<Owner>> table,
                                                  std::string_view name) noexcept {
    for (const EnvelopeHandler<Owner>& row : table) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// True when every row names an inbound message of the catalogue, in the catalogue's order, and
// no name has two rows.
template <class Owner>
constexpr bool FollowsInboundCatalogue(std::span<const EnvelopeHandler<Owner>> table) noexcept {
    std::size_t next = 0;  // the first catalogue position a row may still take
    for (const EnvelopeHandler<Owner>& row : table) {
        while (next < envelope_name::kInbound.size() && envelope_name::kInbound[next] != row.name) {
            ++next;
        }
        if (next == envelope_name::kInbound.size()) {
            return false;
        }
        ++next;
    }
    return true;
}

}  // namespace vorelix::bridge
