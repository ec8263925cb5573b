#pragma once
// EntityKeyValue: one spawn key value as a creator hands it to
// EntityLifecycleService::DispatchSpawnWithKeyValues. Both views must stay valid for the call.

#include <string_view>

namespace vorelix::entities {

struct EntityKeyValue {
    std::string_view key;
    std::string_view value;
};

}  // namespace vorelix::entities
