/*
 * Joins strings into three candidate labels; region "jp" makes the last two equal.
 */
#include "game/db/race_labels.h"

namespace kelv::db {

std::array<std::string, 3> race_labels(std::string_view label, std::string_view region) {
    const std::string text(label);
    return {text, std::string(region.empty() ? "us" : region) + text, "jp" + text};
}

} // namespace kelv::db
