/*
 * Builds a car's Forelap core spec in place: the earlier model's conversion writes the array, then
 * fixed bytes, label and mode overrides and fallback values are laid over it. The order matters,
 * because the fallbacks test for zeros that the earlier steps leave or write, and tyre block 0 has
 * to be completed before the other five borrow from it. A label that matches nothing still goes
 * through all the general rules.
 */
#include "game/sim/forelap/core_spec.h"

#include "engine/base/bytes.h"
#include "game/sim/gears.h"

#include <algorithm>

namespace kelv::sim::forelap {

namespace {

struct ModelBytes {
    const char* label;
    std::uint8_t bytes[4];
};
constexpr ModelBytes kModelBytes[] = {
    {"r35_gtr_tmv_01", {1, 60, 80, 20}},   {"crossfire_04", {1, 104, 112, 20}}, {"crossfire_dmv_02", {1, 104, 112, 20}},
    {"cien_dmv_02", {2, 56, 80, 5}},       {"w12_tmv_01", {1, 80, 120, 20}},    {"hsr2_concept_89", {4, 1, 80, 10}},
};

std::int16_t get16(const CoreSpec& c, std::size_t at) { return torv::ByteView(c).i16(at); }
void put16(CoreSpec& c, std::size_t at, std::int32_t v) {
    c[at] = static_cast<std::uint8_t>(v);
    c[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 8);
}

} // namespace

void core_spec(const Spec& spec, const std::string& label, int mode, const ConvertData& data, CoreSpec& c) {
    kelv::sim::core_spec(spec, c);
    // Block t starts at 322 + 112 t, so block 5 starts at 882 and ends at 994, exactly the size of
    // the core spec.
    const auto block = [&](std::uint32_t t) { return c.begin() + kCoreTireAt + kCoreTireSize * t; };

    c[15] = 0;
    c[47] = spec.u8(spec_at::chassis_29_a);
    c[48] = spec.u8(spec_at::chassis_29_b);
    c[225] = spec.u8(kSpecSteerByte);
    c[274] = c[275] = 0;
    for (std::uint32_t t = 0; t < 6; ++t) {
        auto b = block(t);
        b[85] = b[86] = 0;
        b[90] = 0;
        for (std::uint32_t j = 0; j < 3; ++j) b[108 + j] = spec.u8(Spec::tire(t, 3 + j));
    }
    c[16] = 2;
    c[45] = 0;

    if (label == "sl500_02" || label == "sl55_amg_02") {
        c[17] = 7;
    } else if (label == "pod_tmv_01") {
        c[17] = 1;
    } else if (label == "r35_gtr_tmv_01") {
        c[17] = 2;
    } else if (label == "mtr_gmv_04") {
        c[17] = 8;
        c[53] = 38;
        if (mode == 2) {
            c[92] = static_cast<std::uint8_t>(c[92] + 100);
            c[93] = static_cast<std::uint8_t>(c[93] + 100);
            c[58] = 60;
            c[74] = 50;
            c[102] = c[103] = 100;
        }
    }
    // A car outside the table keeps 0 here; a listed one gets its four bytes in 10 to 13.
    c[10] = 0;
    for (const ModelBytes& m : kModelBytes)
        if (label == m.label) {
            std::copy_n(m.bytes, 4, c.begin() + 10);
            c[14] = 0;
            break;
        }

    if (get16(c, 28) == 0) put16(c, 28, get16(c, 26) / 2);
    if (get16(c, 30) == 0) put16(c, 30, get16(c, 26) / 2);

    // A nonzero g is a percentage change: -20 gives f = 80 and turns 50 into 40. At -100 or below
    // f is 100, so the byte stays as it was.
    if (const int g = static_cast<std::int8_t>(data.globals[9]); g != 0) {
        const int f = g > -100 ? g + 100 : 100;
        c[47] = static_cast<std::uint8_t>(f * c[47] / 100);
    }

    if (c[252] == 0) {
        c[252] = 6;
        std::copy_n(data.default_curve_x.begin(), 6, c.begin() + 253);
        std::copy_n(data.default_curve_y.begin(), 6, c.begin() + 259);
    }
    if (c[245] == 0) {
        c[239] = 6;
        std::copy_n(data.default_curve_x.begin(), 6, c.begin() + 240);
        std::copy_n(data.default_curve_y.begin(), 6, c.begin() + 246);
    }
    c[274] = 100;
    c[275] = 50;
    if (c[279] == 100) c[272] = 0;
    c[18] = 1;
    std::copy_n(data.core_bytes.begin(), 16, c.begin() + 306);

    // These three fallbacks come before the loop because bytes 75 to 90 of block 0 fill the zeros
    // of the other blocks.
    auto b0 = block(0);
    if (b0[87] == 0) b0[87] = b0[75];
    if (b0[88] == 0) b0[88] = b0[76];
    if (b0[89] == 0) b0[89] = b0[84];
    for (std::uint32_t t = 0; t < 6; ++t) {
        auto b = block(t);
        if (b[1] == 0) b[1] = 45;
        if (b[94] == 0) {
            b[94] = 6;
            std::copy_n(data.tire_curve_x.begin(), 6, b + 95);
            std::copy_n(data.tire_curve_y.begin(), 6, b + 101);
        }
        for (std::uint32_t j = 75; j <= 90; ++j)
            if (b[j] == 0) b[j] = b0[j];
    }
}

} // namespace kelv::sim::forelap
