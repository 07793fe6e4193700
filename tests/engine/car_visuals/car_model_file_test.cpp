/*
 * Checks how a car model file is split into its info, model, tyre and wheel blocks, how spark
 * points are read from the info block, and how a node's distinct levels are counted. The support
 * builders make a valid input, and a test then changes single words or the length and looks at
 * what is still accepted. Expected offsets come from the layout filled in while the file was
 * built. Rejected car files are told apart by their exact error text: one for bytes that are no
 * car file, another for blocks out of order.
 */
#include "engine/car_visuals/car_model_file.h"

#include "tests/support/car_model_files.h"
#include "tests/support/format_error.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/vxm1_builder.h"
#include "tests/support/vxm1_model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace torv;
using kelv::test::Bytes;
using kelv::test::error_of;
using kelv::test::poke_u32;

// The layout describes the bytes as built, so it stays right only while a test overwrites bytes in
// place or appends to the end.
struct Built {
    Bytes file;
    kelv::test::CarModelLayout layout;
};

Built sample(bool end_word = true) {
    Built b;
    kelv::test::CarInfoSpec info;
    b.file = kelv::test::car_model_file(kelv::test::vxci_block(info), kelv::test::strip_model({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}}}),
                                        kelv::test::vxtr_block(2, 0, 8), kelv::test::vxtw_file(Bytes(64, 0)), end_word, &b.layout);
    return b;
}

// A pointer difference, so `part` must view the buffer of `file` itself and not a copy.
std::size_t offset_in(const Bytes& file, std::span<const std::uint8_t> part) {
    return static_cast<std::size_t>(part.data() - file.data());
}

TEST(CarModelFile, BlocksRunFromTheirOffsetToTheNext) {
    const Built b = sample();
    const CarFile car = CarFile::parse(b.file);
    EXPECT_EQ(offset_in(b.file, car.info), b.layout.info);
    EXPECT_EQ(car.info.size(), b.layout.model - b.layout.info);
    EXPECT_EQ(offset_in(b.file, car.model), b.layout.model);
    EXPECT_EQ(car.model.size(), b.layout.tyre - b.layout.model);
    EXPECT_EQ(offset_in(b.file, car.tyre), b.layout.tyre);
    EXPECT_EQ(car.tyre.size(), b.layout.wheel - b.layout.tyre);
    EXPECT_EQ(offset_in(b.file, car.wheel), b.layout.wheel);
    EXPECT_EQ(car.wheel.size(), b.file.size() - b.layout.wheel);
}

TEST(CarModelFile, EndWordZeroOrPastTheFileRunsTheWheelBlockToTheEnd) {
    Built b = sample();
    b.file.resize(b.file.size() + 24, 0xAB);  // bytes after the stored end
    const std::size_t stored_end = b.layout.end;
    EXPECT_EQ(CarFile::parse(b.file).wheel.size(), stored_end - b.layout.wheel);
    // No end, an end one byte past the file and the largest 32-bit value. Each is ignored, so the
    // 24 appended bytes now count as wheel data.
    for (std::uint32_t end : {0u, static_cast<std::uint32_t>(b.file.size() + 1), 0xFFFFFFFFu}) {
        poke_u32(b.file, 20, end);
        const CarFile car = CarFile::parse(b.file);
        EXPECT_EQ(car.wheel.size(), b.file.size() - b.layout.wheel) << end;
    }
}

TEST(CarModelFile, OutOfOrderBlocksAreNotMistakenForOtherFiles) {
    Built b = sample();
    // The tyre offset below the model's while every magic stays in place: "VXTR" copied into
    // the info block's unread words.
    const std::uint32_t fake_tyre = b.layout.info + 96;
    std::memcpy(b.file.data() + fake_tyre, "VXTR", 4);
    poke_u32(b.file, 12, fake_tyre);
    // Without this the parse could fail with the other message, and the order of the blocks would
    // go untested.
    ASSERT_TRUE(CarFile::is_car(b.file));
    EXPECT_EQ(error_of([&] { CarFile::parse(b.file); }), "car model sections out of order");

    Built end_first = sample();
    // This end lies inside the file, so it is not ignored like one past it.
    poke_u32(end_first.file, 20, end_first.layout.wheel - 4);
    EXPECT_EQ(error_of([&] { CarFile::parse(end_first.file); }), "car model sections out of order");
}

TEST(CarModelFile, IsCarTestsEverySizeZeroWordMagicAndOffset) {
    const Built good = sample();
    ASSERT_TRUE(CarFile::is_car(good.file));
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    };
    // Each case spoils one word of a good file. Byte 16 holds the wheel block's offset: 0xFFFFFFFE
    // plus a four-byte magic wraps to 2 in 32 bits, and an offset of size - 3 leaves only three
    // bytes for the magic.
    const Case cases[] = {
        {"zero_word", 0, 1},
        {"info_magic", good.layout.info, 0},
        {"model_magic", good.layout.model, 0},
        {"tyre_magic", good.layout.tyre, 0},
        {"wheel_magic", good.layout.wheel, 0},
        {"offset_near_2_32", 16, 0xFFFFFFFEu},
        {"offset_at_end", 16, static_cast<std::uint32_t>(good.file.size() - 3)},
    };
    for (const Case& c : cases) {
        Bytes file = good.file;
        poke_u32(file, c.at, c.value);
        EXPECT_FALSE(CarFile::is_car(file)) << c.name;
        EXPECT_EQ(error_of([&] { CarFile::parse(file); }), "not a car model file") << c.name;
    }
}

TEST(CarModelFile, SixtyThreeBytesAreNoCarFileEvenWithMagics) {
    Bytes file(64, 0);
    const char* magics[] = {"VXCI", "VXM1", "VXTR", "VXTW"};
    for (int i = 0; i < 4; ++i) {
        poke_u32(file, 4 + 4 * static_cast<std::size_t>(i), 24 + 8 * static_cast<std::uint32_t>(i));
        std::memcpy(file.data() + 24 + 8 * i, magics[i], 4);
    }
    // The last magic ends at byte 52, so dropping byte 63 damages none of them and only the
    // minimum size of 64 decides.
    EXPECT_TRUE(CarFile::is_car(file));
    file.pop_back();
    EXPECT_FALSE(CarFile::is_car(file));
    EXPECT_EQ(error_of([&] { CarFile::parse(file); }), "not a car model file");
}

TEST(CarSparkPoints, CountOffsetAndSizeBounds) {
    kelv::test::CarInfoSpec spec;
    for (int i = 0; i < 64; ++i) spec.sparks.push_back({float(i), float(i) * 0.5f, -float(i)});
    const Bytes full = kelv::test::vxci_block(spec);
    const auto points = car_spark_points(full);
    ASSERT_EQ(points.size(), 64u);
    EXPECT_EQ(points[63], (std::array<float, 3>{63, 31.5f, -63}));

    // One entry over the limit gives an empty result, not the first 64.
    spec.sparks.push_back({1, 2, 3});
    EXPECT_TRUE(car_spark_points(kelv::test::vxci_block(spec)).empty());  // 65

    Bytes cut = full;
    cut.pop_back();  // the last entry's unread word no longer fits
    EXPECT_TRUE(car_spark_points(cut).empty());

    Bytes near_wrap = full;
    // The value lies 16 below 2^32, so an end summed in 32 bits would wrap to a small number and
    // seem to fit.
    poke_u32(near_wrap, 92, 0xFFFFFFF0u);
    EXPECT_TRUE(car_spark_points(near_wrap).empty());

    Bytes wrong_magic = full;
    wrong_magic[0] = 'W';
    EXPECT_TRUE(car_spark_points(wrong_magic).empty());

    // The block's size decides, whatever it holds: entry 0 at offset 0 needs 96 bytes.
    kelv::test::CarInfoSpec short_spec;
    short_spec.sparks = {{1, 2, 3}};
    short_spec.spark_offset = 0;
    Bytes block = kelv::test::vxci_block(short_spec);
    block.resize(95);
    EXPECT_TRUE(car_spark_points(block).empty());
    block.resize(96);
    EXPECT_EQ(car_spark_points(block).size(), 1u);
}

// A node that draws chunk `chunks[level]` at each of the eight levels of a level switch.
Bytes lod_model(const std::vector<std::uint8_t>& chunks) {
    kelv::test::Vxm1Builder b;
    for (int i = 0; i < 8; ++i) b.chunk(kelv::test::vxm1_packet(kelv::test::quad(float(i))));
    kelv::test::NodeProgram p;
    p.lod(8);
    for (std::uint32_t i = 0; i < 8; ++i) {
        // The level's target is set to the current position, so this has to come before the draw
        // it should lead to.
        p.aim(18 + 2 * i, p.at());
        p.draw(chunks[i]);
        p.end();
    }
    b.node(p);
    return b.build();
}

TEST(Vxm1LodCount, FirstRepeatedLevelEndsTheCount) {
    const Bytes same = lod_model({0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(vxm1_lod_count(vxm1::Vxm1::parse(same), 0), 1);
    // Level 3 draws chunk 2 again, which ends the count at 3; the new chunks 5 and 6 after it no
    // longer matter.
    const Bytes three = lod_model({0, 1, 2, 2, 5, 6, 7, 7});
    EXPECT_EQ(vxm1_lod_count(vxm1::Vxm1::parse(three), 0), 3);
    const Bytes all = lod_model({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(vxm1_lod_count(vxm1::Vxm1::parse(all), 0), 8);
}

} // namespace
