// The whole conversion on synthetic core specs made by the core-spec writer from the test
// cars, with the conversion data of the table-set builder: each image and its packed form are
// the same over two runs and pinned by SHA-256, the packed image drops the Forelap-only bytes
// and points only inside itself, python3's struct reads the engine and gearbox fields back,
// and a python3 field list finds nothing written outside the named fields.

#include "game/sim/forelap/convert.h"
#include "game/sim/forelap/core_spec.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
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

std::uint32_t get32(const Image& m, std::size_t at) { return torv::ByteView(m).u32(at); }
std::uint32_t get16(const Image& m, std::size_t at) { return torv::ByteView(m).u16(at); }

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
    const char* packed_pin;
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

F I(const Image& m, std::size_t at) { return F{get32(m, at)}; }
// Signs that the later sections ran: a tyre block, the tyre compounds, the event factors and
// a swept top speed below the rev-limit speed of the top gear.
void later_sections_ran(const Image& m) {
    EXPECT_NE(get32(m, 920 + 72 + 4), 0u) << "tyre block 0";
    EXPECT_NE(get32(m, 920), 0u) << "a block force";
    EXPECT_NE(get32(m, 3592), 0u) << "an event factor";
    EXPECT_EQ(m[3576], m[3560] + 3) << "the rear block of tyre kind 0";
    EXPECT_NE(get32(m, 3704), 0u) << "drag";
    const F rev = torv::ee::div(torv::ee::mul(torv::ee::from_int(static_cast<std::int32_t>(get16(m, 452))), F{0x3DD6774Eu}),
                                I(m, 596 + 4 * m[506]));
    if (m[522] != 3) { EXPECT_LT(torv::ee::to_host(I(m, 3600)), torv::ee::to_host(rev)) << "a swept top speed"; }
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
             later_sections_ran(m);
         },
         "130009bcf9b78cf71ee67210af774e17439f9face48d8ea923177549fd93432b",
         "3c5b642e993a5862dd2642631d9c096efe03b6fb13b04ce4d5f51b52bd4ccdf3"},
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
             later_sections_ran(m);
         },
         "a6f0c226d55ffc5bcdc775b5b6f55032e27fb4a918b44d6d8fce9971fc71798f",
         "da1a525e04c38334470fb242f2af91046c157a9d4cbf8eb7d72c287a4b1666c9"},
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
         "16424c7ea65cbfb00aa49424d8aee3e1f039bbae255ee2ba759912559cbf8da5",
         "4184d162cc4bb354789af5809792dd95a352349cad71abd9f3de36ec4c87135e"},
        {"a speed-dependent aerodynamic part with lift",
         [] {
             CoreSpec c = made(test::turbo_car());
             c[10] = 1, c[11] = 80, c[12] = 200, c[13] = 5, c[14] = 40;
             c[51] = 30, c[52] = 45;
             return c;
         },
         {},
         [](const Image& m) {
             EXPECT_EQ(m[3716], 1);
             for (std::size_t at : {3708u, 3712u, 3720u, 3724u, 3728u, 3732u}) EXPECT_NE(get32(m, at), 0u) << at;
             later_sections_ran(m);
         },
         "2723aecde20764f7a80425e4ea1b003e7098070fa3ad6d5f05981c1ca5e3f087",
         "d928b81d3313965fce184ce02713a6daed2602e42ecaa20132612ae7f49c8e58"},
        {"a tyre set per axle with load curves",
         [] {
             CoreSpec c = made(test::awd_car());
             c[18] = 1;
             for (std::size_t t = 0; t < 16; ++t) c[306 + t] = static_cast<std::uint8_t>(t % 3);
             c[288] = 3, c[289] = 2;
             const std::uint8_t loads[] = {120, 128, 136, 0, 124, 140};
             for (std::size_t k = 0; k < 3; ++k) c[290 + k] = loads[k], c[298 + k] = static_cast<std::uint8_t>(150 + 20 * k);
             for (std::size_t k = 0; k < 2; ++k) c[294 + k] = loads[4 + k], c[302 + k] = static_cast<std::uint8_t>(180 - 10 * k);
             for (std::size_t r = 0; r < 6; ++r) {
                 const std::size_t x = 322 + 112 * r;
                 c[x + 57] = 3;
                 for (std::size_t k = 0; k < 3; ++k)
                     c[x + 58 + k] = static_cast<std::uint8_t>(10 + 30 * k + r), c[x + 62 + k] = static_cast<std::uint8_t>(200 - 25 * k);
             }
             return c;
         },
         {},
         [](const Image& m) {
             for (std::size_t b = 0; b < 6; ++b) {
                 EXPECT_EQ(m[920 + 440 * b + 392], 3) << "block " << b << " load curve";
                 EXPECT_NE(get32(m, 920 + 440 * b), 0u) << "block " << b << " force";
             }
             EXPECT_EQ(m[832], 3);
             EXPECT_EQ(m[844], 2);
             later_sections_ran(m);
         },
         "b9ab7f4bc06cf47c525054f55f67e8ad1f48e8ba9e0d5a51a066137a6d91ce12",
         "e0b4495eefc76a463f665413b2d25417cbebc286fbf2d636b08bb1da252470f7"},
        {"gearbox mode 1",
         [] {
             CoreSpec c = made(test::turbo_car());
             c[225] = 1;
             return c;
         },
         {},
         [](const Image& m) {
             EXPECT_EQ(m[522], 1);
             EXPECT_NE(get16(m, 552), 0u) << "the first upshift speed from the power sweep";
             later_sections_ran(m);
         },
         "c84fc433a635751a064b5aae13142f6aef88bf9845bbfa4cbbbfb65fd8fa1239",
         "0ec49f705f47cb3539073eec9a94d0353f41bb0ad18bdcdf09523b54d258c44b"},
        {"gearbox mode 3",
         [] {
             CoreSpec c = made(test::turbo_car());
             c[225] = 3;
             return c;
         },
         {},
         [](const Image& m) {
             EXPECT_EQ(m[522], 3);
             EXPECT_EQ(get32(m, 3600), 0x4247FFFFu);
             later_sections_ran(m);
         },
         "dbbe47fa6cb3f281e8b67a97dd12da305567962350999eca90cee29562942c21",
         "90492d126d57391219d964693adbbc129b1ed11c6debb797b3f37b9973b671fa"},
        {"all zero", [] { return CoreSpec{}; }, {},
         [](const Image& m) {
             EXPECT_EQ(get32(m, 280), 0x45BB8000u) << "the default yaw rate";
             EXPECT_EQ(get32(m, 316), kBase + 324);
         },
         "df03f80d283378fef6e184ed3b0d4290f25b76ab1879c76869276d187809d11b",
         "1611894a6753fd1ae3ed213997820025e65bc4f6b759d314156efcc7c11f3ed9"},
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
         "8104cf7bd9b5aed80b265e565179d196d3c2cc743ab18a0c243a8880d63c4200",
         "0415980e0980f433a677bd810f5c1315b41b29fbca1c9b3cad311ed3120dcdee"},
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
        EXPECT_EQ(torv::sha256_hex(first.image), s.pin) << s.name;
        EXPECT_EQ(torv::sha256_hex(engine_image(first.image, kBase)), s.packed_pin) << s.name;
        EXPECT_EQ(engine_image(first.image, kBase), engine_image(second.image, kBase)) << s.name;
    }
}

TEST(ForelapConvertSpecs, ThePackedImageDropsTheForelapOnlyBytesAndPointsInsideItself) {
    for (const auto& s : synthetic_specs()) {
        const Converted r = convert_once(s);
        const auto packed = engine_image(r.image, kBase);
        // Every packed byte but the pointer words is the image byte the offset map names, and
        // no map target is a Forelap-only byte.
        std::vector<bool> pointer(kEngineImageSize);
        std::vector<std::uint32_t> words = {316, 320};
        for (std::uint32_t at : {92u, 152u, 212u, 832u, 844u}) words.insert(words.end(), {at + 4, at + 8});
        for (std::uint32_t b = 0; b < 6; ++b)
            for (std::uint32_t t : {72u, 152u, 212u, 332u, 392u}) words.insert(words.end(), {920 + 436 * b + t + 4, 920 + 436 * b + t + 8});
        for (std::uint32_t w : words) {
            for (std::uint32_t k = 0; k < 4; ++k) pointer[w + k] = true;
            const std::uint32_t v = packed[w] | packed[w + 1] << 8 | packed[w + 2] << 16 | std::uint32_t{packed[w + 3]} << 24;
            if (v == 0) continue; // a record of an unused tyre block
            EXPECT_GE(v, kBase) << s.name << " word " << w;
            EXPECT_LT(v, kBase + kEngineImageSize) << s.name << " word " << w;
        }
        for (std::uint32_t j = 0; j < kEngineImageSize; ++j) {
            const std::uint32_t o = block_offset(j);
            const bool forelap_only = (o >= 3716 && o < 3736) || (o >= 920 && o < 3560 && (o - 920) % 440 >= 436);
            ASSERT_FALSE(forelap_only) << j;
            if (!pointer[j]) { ASSERT_EQ(packed[j], r.image[o]) << s.name << " packed byte " << j; }
        }
        // The bytes that vanish held something in the aerodynamic-part spec.
        if (r.image[3716] != 0) { EXPECT_NE(get32(r.image, 3720), 0u) << s.name; }
    }
}

TEST(ForelapConvertSpecs, PythonFindsNothingOutsideTheNamedFields) {
    ASSERT_TRUE(test::require_program("python3"));
    test::TempDir dir;
    for (const auto& s : synthetic_specs()) {
        const Converted r = convert_once(s);
        const auto image_path = dir / "image.bin";
        test::write_file(image_path, std::string(r.image.begin(), r.image.end()));
        const auto out = test::command_output(std::string("python3 ") + KELV_IMAGE_LAYOUT + " " + image_path.string() + " " +
                                              std::to_string(kBase) + " 2>&1");
        EXPECT_EQ(out.status, 0) << s.name << ": " << out.out;
        EXPECT_EQ(out.out, "ok\n") << s.name;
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
