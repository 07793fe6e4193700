#pragma once

// REP4 replay camera scripts built in code: a header, the record table, then each record's
// curves, then the spot and value tables. The offsets of the parts are kept so tests can
// damage single fields. Plain code without GoogleTest: the benchmarks and fuzz seeds use it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

using Rep4Curve = std::vector<std::pair<float, float>>; // (time, value)

struct Rep4Record {
    std::uint32_t kind = 0;
    float start = 0, end = 0;
    float haze = 0, depth_of_field = 0;
    float transition = 0;
    float f_number = 8;
    float min_fov = 0, max_fov = 100;
    // By record offset: eye x, y, z (52, 56, 60), target x, y, z (64, 68, 72), lens (76),
    // shift x, y (80, 84), follow pitch, yaw (100, 104), tilt (108); empty: offset 0.
    Rep4Curve eye_x, eye_y, eye_z, target_x, target_y, target_z, lens, shift_x, shift_y, follow_pitch, follow_yaw, tilt;
};

struct Rep4Spot {
    std::uint32_t word = 0;
    float x = 0, y = 0, z = 0, from = 0, to = 0, extra = 0;
};

struct Rep4Script {
    float lap = 0, end = 0;
    std::uint32_t variants = 1;
    std::vector<Rep4Record> records;
    std::vector<Rep4Spot> spots;
    std::vector<float> values;
};

struct Rep4File {
    std::string bytes;
    std::uint32_t record_table = 0;
    std::uint32_t first_curve = 0; // offset of the first curve written (0: none)
};

Rep4File rep4_file(const Rep4Script& script);

// Little-endian stores into built bytes, growing them when needed.
void rep4_put32(std::string& bytes, std::size_t at, std::uint32_t value);
void rep4_put_float(std::string& bytes, std::size_t at, float value);

} // namespace kelv::test
