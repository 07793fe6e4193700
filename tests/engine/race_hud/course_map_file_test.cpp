/*
 * Builds course map sections in memory and reads them back through read_course_map_file. A section
 * is a 48-byte header followed by a picture, which starts at an offset stored in the header and
 * runs to the end of the file. Only a short file or a wrong magic gives no map; a bad offset gives
 * an empty picture.
 */
#include "engine/race_hud/course_map_file.h"

#include "tests/support/tex1_builder.h"
#include "tests/support/vxcm_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::test {
namespace {

using torv::race::read_course_map_file;
using Bytes = std::vector<std::uint8_t>;

TEST(CourseMapFile, HeaderFieldsAndThePictureToTheEnd) {
    const Bytes set(40, 7);
    const Bytes file = vxcm_section({10, -20, 0.5f, 90, set, 64});
    const auto map = read_course_map_file(file);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->origin_x, 10.0f);
    EXPECT_EQ(map->origin_y, -20.0f);
    EXPECT_EQ(map->scale, 0.5f);
    EXPECT_EQ(map->rotation, 90.0f);
    EXPECT_EQ(map->picture_offset, 64u);
    // The picture is a view into the caller's bytes, not a copy, so the file buffer must outlive
    // the map.
    EXPECT_EQ(map->picture.data(), file.data() + 64);
    EXPECT_EQ(Bytes(map->picture.begin(), map->picture.end()), set);
}

// The file is 48 + 16 = 64 bytes, and the picture gets what is left after the offset: 47 leaves
// 17, its first byte still in the header. From 64 on nothing is left; a plain unsigned 64 - 65
// would wrap to a huge size. The offset is reported as stored, not clamped.
TEST(CourseMapFile, PictureOffsets) {
    const Bytes file = vxcm_section({1, 2, 3, 4, Bytes(16, 1), 48});
    const struct {
        std::uint32_t offset;
        std::size_t picture; // bytes
    } cases[] = {{0, 64}, {47, 17}, {63, 1}, {64, 0}, {65, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) {
        Bytes bytes = file;
        // The offset field sits at byte 40 of the header.
        poke_u32(bytes, 40, c.offset);
        const auto map = read_course_map_file(bytes);
        ASSERT_TRUE(map) << c.offset;
        EXPECT_EQ(map->picture_offset, c.offset);
        EXPECT_EQ(map->picture.size(), c.picture) << c.offset;
    }
}

TEST(CourseMapFile, TooShortOrAnotherMagicIsNoMap) {
    const Bytes file = vxcm_section({1, 2, 3, 4, {}, 48});
    // A bare header with no picture is the smallest accepted file; one byte less is refused.
    ASSERT_EQ(file.size(), 48u);
    EXPECT_TRUE(read_course_map_file(file));
    EXPECT_FALSE(read_course_map_file(Bytes(file.begin(), file.end() - 1)));
    EXPECT_FALSE(read_course_map_file({}));
    for (std::size_t at = 0; at < 4; ++at) {
        Bytes other = file;
        // Flips one bit in one magic byte at a time, so all four bytes must be compared, and
        // exactly: for an ASCII letter this changes only its case.
        other[at] ^= 0x20;
        EXPECT_FALSE(read_course_map_file(other)) << at;
    }
}

} // namespace
} // namespace kelv::test
