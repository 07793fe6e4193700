/*
 * Pins the map from bytes of the car image to bytes of the work area or the parameter block.
 * place() answers for one image byte, and rows() lists the runs behind it. Fixed cases and counts
 * come first; then the runs are laid over byte counters to show that none overlap, and place() has
 * to cover the same number of bytes. The last test takes the exact car's slots and requires that a
 * run never splits one.
 */
#include "game/sim/layout.h"

#include "engine/sim/exact/car_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace kelv::sim::layout;

struct PlaceCase {
    std::uint32_t image_offset;
    Kind kind;
    std::uint32_t offset;
};

class LayoutPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(LayoutPlace, GivesTheMappedByte) {
    const PlaceCase& c = GetParam();
    EXPECT_EQ(place(c.image_offset), (Place{c.kind, c.offset}));
}

// The cases sit on the edges of runs. Image byte 4067 goes to 355, 4068 to nothing, and 4080
// carries on at 356, so the gap exists only in the image. 5831 is the last mapped byte here, and
// the largest 32-bit offset must give none. The offset names the test, so a repeated one would
// clash.
INSTANTIATE_TEST_SUITE_P(
    Bytes, LayoutPlace,
    testing::Values(PlaceCase{3972, Kind::work_area, 260}, PlaceCase{4067, Kind::work_area, 355},
                    PlaceCase{4068, Kind::none, 0}, PlaceCase{4080, Kind::work_area, 356},
                    PlaceCase{4244, Kind::work_area, 592}, PlaceCase{4408, Kind::work_area, 828},
                    PlaceCase{4572, Kind::work_area, 1064}, PlaceCase{4724, Kind::work_area, 476},
                    PlaceCase{4832, Kind::work_area, 1184}, PlaceCase{15, Kind::none, 0},
                    PlaceCase{16, Kind::params, 0}, PlaceCase{47, Kind::params, 31}, PlaceCase{48, Kind::params, 32},
                    PlaceCase{482, Kind::params, 526}, PlaceCase{5516, Kind::work_area, 2184},
                    PlaceCase{5831, Kind::work_area, 1823}, PlaceCase{5832, Kind::none, 0},
                    PlaceCase{5851, Kind::none, 0}, PlaceCase{5852, Kind::none, 0},
                    PlaceCase{4294967295u, Kind::none, 0}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return "image_" + std::to_string(info.param.image_offset); });

TEST(LayoutRows, CountsAndDescriptions) {
    const auto table = rows();
    ASSERT_EQ(table.size(), 296u);
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const Row& r) { return r.kind == Kind::work_area; }), 255);
    // 255 and 41 add up to the 296 rows, which leaves no row of another kind.
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const Row& r) { return r.kind == Kind::params; }), 41);
    EXPECT_EQ(table.front().description, "position, body axes, the ground under the car and its axes");
    EXPECT_EQ(table.back().description,
              "the drawn car's body and ground points, the steering view, their last steps' (0x344040)");
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const Row& r) { return r.description == "camber"; }), 5);
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const Row& r) { return r.description == "ground record"; }), 4);
    // The wheel rows run wheel by wheel: the steer angle of wheels 0 to 3 are rows 77 to 80.
    for (std::uint32_t w = 0; w < 4; ++w) {
        // Wheels lie 164 bytes apart in the image and 236 in the work area. For wheel 2 that gives
        // 4068 + 328 + 12 = 4408 and 356 + 472 = 828, the same pair as in the cases above.
        EXPECT_EQ(table[76 + w].vx3_offset, 4068 + 164 * w + 12);
        EXPECT_EQ(table[76 + w].vx4_offset, 356 + 236 * w);
    }
}

TEST(LayoutRows, RunsNeverShareABytesAndStayInTheirRanges) {
    std::vector<int> image(kImageSize), work(4256), block(4358);
    int work_bytes = 0, block_bytes = 0;
    for (const Row& r : rows()) {
        ASSERT_NE(r.kind, Kind::none);
        // The sum is widened to 64 bits so that a huge offset cannot wrap round and pass.
        ASSERT_LE(std::uint64_t{r.vx3_offset} + r.size, 5832u) << r.description;
        if (r.kind == Kind::work_area) {
            ASSERT_GE(r.vx4_offset, 260u);
            ASSERT_LE(r.vx4_offset + r.size, 2464u) << r.description;
        } else {
            ASSERT_LE(r.vx4_offset + r.size, 4300u) << r.description;
        }
        auto& target = r.kind == Kind::work_area ? work : block;
        for (std::uint32_t i = 0; i < r.size; ++i) {
            // The old count is compared before the increment takes effect, so the second run to
            // claim a byte fails here.
            ASSERT_EQ(image[r.vx3_offset + i]++, 0) << "image byte " << r.vx3_offset + i;
            ASSERT_EQ(target[r.vx4_offset + i]++, 0) << r.description;
        }
        (r.kind == Kind::work_area ? work_bytes : block_bytes) += static_cast<int>(r.size);
    }
    EXPECT_EQ(work_bytes, 1654);
    EXPECT_EQ(block_bytes, 807);
    int placed = 0;
    for (std::uint32_t b = 0; b < kImageSize; ++b) placed += place(b).kind != Kind::none;
    // 1654 + 807 = 2461: place() maps as many bytes as the runs hold.
    EXPECT_EQ(placed, 2461);
}

TEST(LayoutRows, EveryPlacedElementLiesInOneRun) {
    int in_work = 0, in_block = 0;
    for (const auto& slot : torv::sim::exact::detail::slots()) {
        const Place first = place(slot.image_offset);
        if (first.kind == Kind::none) {
            // An element whose first byte is unmapped must be unmapped throughout; a half-mapped
            // one would lose part of its value.
            for (std::uint32_t k = 1; k < slot.width; ++k) EXPECT_EQ(place(slot.image_offset + k).kind, Kind::none);
            continue;
        }
        // The target bytes must follow on from the first: a four-byte element that starts at 260
        // has to end at 263.
        for (std::uint32_t k = 1; k < slot.width; ++k)
            ASSERT_EQ(place(slot.image_offset + k), (Place{first.kind, first.offset + k})) << slot.name << " " << slot.index;
        (first.kind == Kind::work_area ? in_work : in_block) += 1;
    }
    EXPECT_EQ(in_work, 478);
    EXPECT_EQ(in_block, 223);
}

} // namespace
