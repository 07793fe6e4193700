// The conversion's body, engine, drivetrain and spring sections on five synthetic core specs
// made by the core-spec writer from the test cars, with the conversion data of the table-set
// builder: each image is the same over two runs and pinned by SHA-256 over the bytes these
// sections write, and python3's struct reads the engine and gearbox fields back.

#include "game/sim/forelap/convert.h"
#include "game/sim/forelap/core_spec.h"

#include "engine/base/sha256.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kelv::sim::forelap {
namespace {

std::uint32_t get32(const Image& m, std::size_t at) {
    return m[at] | m[at + 1] << 8 | m[at + 2] << 16 | std::uint32_t{m[at + 3]} << 24;
}
std::uint32_t get16(const Image& m, std::size_t at) { return m[at] | m[at + 1] << 8; }

const ConvertData& table_data() {
    static const ConvertData data = convert_data(test::forelap_program(test::forelap_table_bytes()));
    return data;
}

struct Synthetic {
    const char* name;
    std::function<CoreSpec()> core;
    ConvertIn in;
    // What shows that the sections ran on this spec, checked before the pin.
    std::function<void(const Image&)> progress;
    const char* pin;
};

CoreSpec made(const Spec& spec) {
    CoreSpec core{};
    core_spec(spec, "plain_car", 2, table_data(), core);
    return core;
}

ConvertIn capped(std::uint8_t tens_of_hp) {
    ConvertIn in;
    in.rules[3] = tens_of_hp;
    return in;
}

const std::uint32_t kBase = 0x01A00000u;

// The bytes the body, engine, drivetrain and spring sections write (the tyre, aerodynamic and
// top-speed sections own the rest).
std::vector<std::uint8_t> section_bytes(const Image& m) {
    std::vector<std::uint8_t> out;
    for (const auto& [from, to] : {std::pair{0, 92}, std::pair{272, 832}, std::pair{3636, 3640}, std::pair{3688, 3700}})
        out.insert(out.end(), m.begin() + from, m.begin() + to);
    return out;
}

std::vector<Synthetic> synthetic_specs() {
    return {
        {"rear drive, six gears", [] { return made(test::turbo_car()); }, {},
         [](const Image& m) {
             EXPECT_EQ(m[504], 0) << "rear drive";
             EXPECT_EQ(m[506], 6);
             EXPECT_NE(get32(m, 72), 0u) << "a mass";
             EXPECT_GT(static_cast<std::int16_t>(get16(m, 312)), 1) << "torque points";
             EXPECT_NE(get32(m, 696 + 20), 0u) << "a front spring rate";
         },
         "680270688cbddba37bf75841fd948fb10c8deaa5d2ff8bc06fc23c25c98a2530"},
        {"four-wheel drive, two boost stages, a power cap",
         [] {
             CoreSpec c = made(test::awd_car());
             c[167] = 18; // boost limit 1.8
             c[168] = 0;
             c[169] = 1;
             c[170] = 35;
             c[171] = 55;
             c[172] = 6;
             c[173] = 9;
             c[174] = 4;
             c[175] = 7;
             return c;
         },
         capped(28),
         [](const Image& m) {
             EXPECT_TRUE(m[504] >= 2 && m[504] <= 10 && m[504] != 7) << "both axles driven: " << int(m[504]);
             EXPECT_NE(get32(m, 480), 0u) << "a second boost stage";
             EXPECT_EQ(get16(m, 462), 5500u);
             EXPECT_EQ(m[467], 1) << "the power cap";
             EXPECT_NE(get32(m, 468), 0u);
         },
         "212a6a2bc67401ade5cbeabc2f47c15a24662ad4fa72cdd9145e9b0c7c1cfc56"},
        {"single-track layout",
         [] {
             CoreSpec c = made(test::shifter_car());
             c[17] = 3;
             return c;
         },
         {},
         [](const Image& m) {
             EXPECT_EQ(m[50], 3);
             EXPECT_EQ(m[48], 0);
             const std::uint32_t k = m[51] < 3 ? m[51] : 0;
             const auto& rows = table_data().rows;
             const std::size_t at = 336 + 120 * k + 116;
             EXPECT_EQ(get32(m, 24), rows[at] | rows[at + 1] << 8 | rows[at + 2] << 16 | std::uint32_t{rows[at + 3]} << 24)
                 << "the wheelbase of the body record";
         },
         "4ed58e55b331a53b2c1bb113feff1d4a6879786c69c77dbd61e2338b40213cce"},
        {"all zero", [] { return CoreSpec{}; }, {},
         [](const Image& m) {
             EXPECT_EQ(get32(m, 280), 0x45BB8000u) << "the default yaw rate";
             EXPECT_EQ(get32(m, 316), kBase + 324);
         },
         "d81b4954806c600c566601892ae64fcbdee63adf41e6a6bbed885dfcf0a7c546"},
        {"all 0xFF",
         [] {
             CoreSpec c;
             c.fill(0xFF);
             return c;
         },
         {},
         [](const Image& m) {
             EXPECT_EQ(m[506], 7);
             EXPECT_EQ(get16(m, 312), 16u);
             EXPECT_NE(get32(m, 72), 0u);
         },
         "13c95c8c96f732b936304e671351ae290b5f5f3970f63a01eafae0bae389eb73"},
    };
}

struct Converted {
    CoreSpec core;
    Image image{};
};

Converted convert_once(const Synthetic& s) {
    Converted r{s.core()};
    convert(r.core, table_data(), s.in, kBase, r.image);
    return r;
}

TEST(ForelapConvertSpecs, SyntheticSpecsGiveTheSameImageTwiceAndTheirPins) {
    for (const auto& s : synthetic_specs()) {
        const Converted first = convert_once(s);
        const Converted second = convert_once(s);
        EXPECT_EQ(first.image, second.image) << s.name;
        EXPECT_EQ(first.core, second.core) << s.name;
        // A pin stands only for a run that did its work.
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int parts = result->total_part_count();
        s.progress(first.image);
        if (result->total_part_count() != parts) continue;
        EXPECT_EQ(torv::sha256_hex(section_bytes(first.image)), s.pin) << s.name;
    }
}

TEST(ForelapConvertSpecs, PythonReadsTheEngineAndGearboxFieldsAtTheirOffsets) {
    ASSERT_TRUE(test::require_program("python3"));
    test::TempDir dir;
    for (const auto& s : synthetic_specs()) {
        const Converted r = convert_once(s);
        const auto spec_path = dir / "spec.bin";
        const auto image_path = dir / "image.bin";
        test::write_file(spec_path, std::string(r.core.begin(), r.core.end()));
        test::write_file(image_path, std::string(r.image.begin(), r.image.end()));
        const auto out = test::command_output(std::string("python3 ") + KELV_IMAGE_FIELDS + " " + spec_path.string() + " " +
                                              image_path.string() + " " + std::to_string(kBase) + " 2>&1");
        EXPECT_EQ(out.status, 0) << s.name << ": " << out.out;
        EXPECT_EQ(out.out, "ok\n") << s.name;
    }
}

} // namespace
} // namespace kelv::sim::forelap
