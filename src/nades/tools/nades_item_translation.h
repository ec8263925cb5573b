#pragma once
// One entry of a lineup's "translations" object: the locale key it is stored under (the member
// name, such as "en" or "zh-CN") and the lineup's texts in that locale. A plain value.

#include <string>

namespace vorelix::nades {

struct NadesItemTranslation {
    std::string locale;
    std::string name;
    std::string description;
    std::string instruction;
    std::string menuName;

    bool operator==(const NadesItemTranslation&) const = default;
};

}  // namespace vorelix::nades
