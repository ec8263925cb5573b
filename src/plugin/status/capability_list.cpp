/*
 * Keeps one record per capability in table order and answers whether the core may become ready.
 * Build seeds the records as unknown with code 0, SetState then changes them by id, and
 * AllRequiredReady judges the result. Lookups are linear scans, and Build's uniqueness test makes
 * an id name a single record.
 */
#include "plugin/status/capability_list.h"

#include <algorithm>
#include <new>

namespace vorelix::plugin {

std::string_view CriticalityName(Criticality criticality) noexcept {
    switch (criticality) {
        case Criticality::kRequired:
            return "required";
        case Criticality::kBusiness:
            return "business";
        case Criticality::kOptional:
            return "optional";
    }
    return "invalid";
}

std::string_view CapabilityStateName(CapabilityState state) noexcept {
    switch (state) {
        case CapabilityState::kUnknown:
            return "unknown";
        case CapabilityState::kAvailable:
            return "available";
        case CapabilityState::kUnavailable:
            return "unavailable";
    }
    return "invalid";
}

bool CapabilityList::Build(std::span<const CapabilityDefinition> table) {
    gameThread_.Check("CapabilityList");
    // A repeated Build keeps the states found so far. Only sizes are compared: against the 21-row
    // table, 21 records succeed, while 5 left by a build that stopped at a bad row fail.
    if (!records_.empty()) {
        return records_.size() == table.size();
    }
    for (const auto& row : table) {
        if (row.id == 0 || row.name.empty()) {
            return false;
        }
        const bool duplicate = std::any_of(records_.begin(), records_.end(), [&](const auto& r) {
            return r.id == row.id || r.name == row.name;
        });
        if (duplicate) {
            return false;
        }
        try {
            records_.push_back({row.id, row.name, row.criticality, CapabilityState::kUnknown, 0});
        } catch (const std::bad_alloc&) {
            // Out of memory is a failed build, not an exception through Load; an empty list is
            // built afresh by the next Load.
            records_.clear();
            return false;
        }
    }
    return true;
}

bool CapabilityList::SetState(std::uint64_t id, CapabilityState state,
                              std::uint64_t code) noexcept {
    gameThread_.Check("CapabilityList");
    auto it =
        std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.id == id; });
    if (it == records_.end()) {
        return false;
    }
    it->state = state;
    // With code 1401, unavailable stores 1401 and available stores 0, so an old error does not
    // outlive a recovery.
    it->errorCode = state == CapabilityState::kAvailable ? 0 : code;
    return true;
}

bool CapabilityList::AllRequiredReady() const noexcept {
    gameThread_.Check("CapabilityList");
    // Business and optional records pass in any state; a required one passes only when available.
    return std::all_of(records_.begin(), records_.end(), [](const auto& r) {
        return r.criticality != Criticality::kRequired || r.state == CapabilityState::kAvailable;
    });
}

const CapabilityRecord* CapabilityList::Find(std::uint64_t id) const noexcept {
    gameThread_.Check("CapabilityList");
    auto it =
        std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.id == id; });
    // The pointer goes into the vector. A filled list is not refilled, so the pointer stays good
    // and shows later SetState changes.
    return it == records_.end() ? nullptr : &*it;
}

}  // namespace vorelix::plugin
