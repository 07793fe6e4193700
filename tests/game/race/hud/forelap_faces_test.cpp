/*
 * Writes tachometer and speedometer face tables into a made-up program image and checks what the
 * reader makes of them. The image starts from the routine fixture, is enlarged to hold tables and
 * names, and is then wrapped as a program with or without its routines. The same bytes therefore
 * serve both the recognised and the unrecognised case.
 */
#include "game/race/hud/forelap_faces.h"

#include "engine/base/program_image.h"
#include "game/program/program.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>

namespace kelv::test {
namespace {

using namespace kelv::race;

constexpr std::uint32_t kNames = 0x560000;

struct FaceImage {
    ForelapRoutineImage code = forelap_routine_image(kForelapPlaces);

    // Reaches past the last table and name used here. The helpers below write at address minus
    // base, and the copy in text has no bounds check, so a new address must lie below 0x572000.
    FaceImage() { code.image.resize(0x572000 - kForelapBase, 0); }
    void word(std::uint32_t address, std::uint32_t w) { code.put_word(address, w); }
    // Copies exactly the characters given and adds no end mark; callers append a zero byte where
    // the name needs one.
    void text(std::uint32_t address, const std::string& s) {
        std::memcpy(code.image.data() + (address - kForelapBase), s.data(), s.size());
    }
    sim::Program program(bool own_routines = true) const {
        auto image = std::make_shared<torv::CoreImage>();
        image->load = image->entry = kForelapBase;
        image->memory = code.image;
        image->size = static_cast<std::uint32_t>(code.image.size());
        // Without the routine table the image holds the same faces but nothing says where its
        // routines are.
        if (!own_routines) return sim::Program::from_core(image, true);
        return sim::Program::from_core(image, true, sim::shipped_tables(), code.routines);
    }
};

// Eight tachometer faces of limits 6,000 up by 1,000, the last stored as 0x7FFFFFFF; three
// speedometer faces; names in a block of their own, one of them 70 bytes without an end.
FaceImage faces_image() {
    FaceImage f;
    f.text(kForelapFacePrefix, "VX4_meter_texture_");
    for (std::uint32_t j = 0; j < 8; ++j) {
        const std::uint32_t at = kForelapRevFaces + 16 * j;
        // Entries are 16 bytes: limit, top, an unread word, name address. The bits 0x7FFFFFFF are
        // a NaN to the host, yet the reader must return a usable limit, 1,000,000,000.
        f.word(at, j == 7 ? 0x7FFFFFFFu : std::bit_cast<std::uint32_t>(6000.0f + 1000.0f * static_cast<float>(j)));
        f.word(at + 4, std::bit_cast<std::uint32_t>(8000.0f + 1000.0f * static_cast<float>(j)));
        f.word(at + 8, 0xDEADBEEFu); // not read
        f.word(at + 12, kNames + 0x100 * j);
        f.text(kNames + 0x100 * j, "rev" + std::to_string(j) + std::string(1, '\0'));
    }
    const float speed_limits[] = {160, 240, 320};
    for (std::uint32_t k = 0; k < 3; ++k) {
        // These entries are 12 bytes, with no unread word between top and name.
        const std::uint32_t at = kForelapSpeedFaces + 12 * k;
        f.word(at, std::bit_cast<std::uint32_t>(speed_limits[k]));
        f.word(at + 4, std::bit_cast<std::uint32_t>(speed_limits[k] + 20));
        f.word(at + 8, kNames + 0x1000 + 0x100 * k);
    }
    f.text(kNames + 0x1000, std::string("speed_a") + '\0');
    // Longer than the 64 characters the reader accepts, so the expected name is cut there.
    f.text(kNames + 0x1100, std::string(70, 'x'));
    f.text(kNames + 0x1200, std::string("speed_c") + '\0');
    return f;
}

TEST(ForelapFaces, AreReadFromARecognisedProgram) {
    const ForelapFaces faces = read_forelap_faces(faces_image().program());
    ASSERT_EQ(faces.rev.size(), 8u);
    ASSERT_EQ(faces.speed.size(), 3u);
    EXPECT_EQ(faces.rev[0].limit, 6000.0f);
    EXPECT_EQ(faces.rev[0].top, 8000.0f);
    EXPECT_EQ(faces.rev[0].picture, "VX4_meter_texture_rev0");
    EXPECT_EQ(faces.rev[6].limit, 12000.0f);
    EXPECT_EQ(faces.rev[7].limit, 1'000'000'000.0f);
    EXPECT_EQ(faces.rev[7].top, 15000.0f);
    EXPECT_EQ(faces.rev[7].picture, "VX4_meter_texture_rev7");
    EXPECT_EQ(faces.speed[0].picture, "speed_a"); // no prefix on the speedometer
    EXPECT_EQ(faces.speed[1].limit, 240.0f);
    EXPECT_EQ(faces.speed[1].top, 260.0f);
    EXPECT_EQ(faces.speed[1].picture, std::string(64, 'x'));
    EXPECT_EQ(faces.speed[2].picture, "speed_c");
}

TEST(ForelapFaces, AProgramWithoutTheRoutinesHasNone) {
    const ForelapFaces faces = read_forelap_faces(faces_image().program(false));
    EXPECT_TRUE(faces.rev.empty());
    EXPECT_TRUE(faces.speed.empty());
}

} // namespace
} // namespace kelv::test
