#pragma once

// The rule both games' mod car readers promise for a label, written apart from either reader:
// 1 to 40 characters of a-z, 0-9 and '_'.

#include <string_view>

namespace kelv::fuzz {

inline bool mod_car_label_ok(std::string_view label) {
    if (label.empty() || label.size() > 40) return false;
    for (char c : label)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

} // namespace kelv::fuzz
