#pragma once

// One save of an earlier game found or read for a transfer of credits and licences. A plain
// value; the readers and finders of earlier saves fill it.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::save {

struct EarlierGame {
    std::int32_t kind = 0; // 0 the third game's save, 1 a Forelap save
    std::string name;
    std::string source;
    std::string path;
    std::int64_t time = 0; // Unix seconds, 0 when unknown
    bool current = false;
    std::int64_t credits = 0;
    std::vector<std::int8_t> licenses;
};

} // namespace kelv::save
